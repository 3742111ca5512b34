/*
 * Turns what the user typed and picked into a copy count and a printer id. The count is parsed
 * from text by hand. The printer list joins the workspace's readable printers with the connected
 * USB devices; it then feeds resolveImpressoraId and, when that gives none, the sentence telling
 * the user what to do. An explicit or remembered id counts only while the list holds it.
 */
#include "features/print/application/printer_choice.h"

#include <algorithm>
#include <limits>

#include "features/impressoras/application/impressora_providers.h"
#include "features/impressoras/application/usb_device_providers.h"
#include "features/print/domain/print_exception.h"
#include "platform/text/text.h"

namespace print {

namespace {

const QString kInvalidQuantity = QStringLiteral("Informe uma quantidade válida");

// The character is read as a hexadecimal digit first and then held against the base: 'f' gives 15
// in base 16 and -1 in base 10.
int digitValue(QChar c, int base) {
  const char16_t u = c.unicode();
  int v = -1;
  if (u >= u'0' && u <= u'9')
    v = u - u'0';
  else if (u >= u'a' && u <= u'f')
    v = u - u'a' + 10;
  else if (u >= u'A' && u <= u'F')
    v = u - u'A' + 10;
  return v < base ? v : -1;
}

// The whole number the text spells, or none (no digits, a stray character, or outside the 64-bit range).
std::optional<std::int64_t> parseWholeNumber(const QString& text) {
  qsizetype i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  int base = 10;
  // The prefix is looked for after the sign, so "-0x1f" reads as -31; a bare "0x" leaves no digits
  // and gives none.
  if (i + 1 < text.size() && text[i] == u'0' && text[i + 1] == u'x') {
    base = 16;
    i += 2;
  }
  if (i >= text.size()) return std::nullopt;
  // Accumulated as a negative number, whose range reaches one further than the positive one.
  std::int64_t value = 0;
  // For "42" the value goes 0, -4, -42, and the sign is turned at the end.
  for (; i < text.size(); ++i) {
    const int d = digitValue(text[i], base);
    if (d < 0) return std::nullopt;
    if (__builtin_mul_overflow(value, static_cast<std::int64_t>(base), &value) ||
        __builtin_sub_overflow(value, static_cast<std::int64_t>(d), &value))
      return std::nullopt;
  }
  if (negative) return value;
  // 9223372036854775808 without a minus gets this far, but its positive form does not fit in 64
  // bits.
  if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
  return -value;
}

bool listed(const QList<impressoras::ImpressoraListItem>& items, const std::optional<QString>& id) {
  if (!id || id->isEmpty()) return false;
  return std::any_of(items.begin(), items.end(),
                     [&](const impressoras::ImpressoraListItem& item) { return item.impressora.id == *id; });
}

}  // namespace

const cells::NotifierCell<SessionImpressoraIdNotifier> sessionImpressoraIdProvider;

// The printer service's int limit is not applied here: 3000000000 passes and is refused later by
// PrintLabelUseCase with the same sentence.
std::int64_t parsePrintQuantity(const QString& text) {
  const std::optional<std::int64_t> value = parseWholeNumber(text::trim(text));
  if (!value || *value < 1) throw PrintException(kInvalidQuantity);
  return *value;
}

QCoro::Task<QList<impressoras::ImpressoraListItem>> loadImpressoraListItems(cells::Container& container) {
  QList<impressoras::LabelImpressora> impressoras =
      co_await container.future(impressoras::workspaceImpressorasProvider);
  // A printer whose document cannot be read cannot be printed to, nor be the workspace's only choice.
  impressoras.removeIf([](const impressoras::LabelImpressora& p) { return p.unreadable; });
  const usb::UsbDeviceList devices = co_await impressoras::connectedUsbDevicesForPrint(container);
  co_return impressoras::buildImpressoraListItems(impressoras, devices);
}

std::optional<QString> resolveImpressoraId(const QList<impressoras::ImpressoraListItem>& items,
                                           const std::optional<QString>& sessionId,
                                           const std::optional<QString>& explicitId) {
  if (listed(items, explicitId)) return explicitId;
  if (listed(items, sessionId)) return sessionId;
  if (items.size() == 1) return items.front().impressora.id;
  const impressoras::ImpressoraListItem* online = nullptr;
  for (const impressoras::ImpressoraListItem& item : items) {
    if (!item.isOnline) continue;
    // A second online printer makes the choice ambiguous: one online among three is taken, two
    // online are not.
    if (online) return std::nullopt;
    online = &item;
  }
  if (online) return online->impressora.id;
  return std::nullopt;
}

QString impressoraSelectionMessage(const QList<impressoras::ImpressoraListItem>& items) {
  if (items.isEmpty()) return QStringLiteral("Cadastre uma impressora em Impressoras antes de imprimir.");
  return QStringLiteral("Selecione uma impressora no campo Impressora.");
}

}  // namespace print
