#pragma once

#include <cstdint>
#include <optional>

#include <QCoroTask>
#include <QList>
#include <QString>

#include "features/impressoras/domain/impressora_records.h"
#include "platform/cells/cells.h"

namespace print {

// The printer id chosen last in a fichela panel's printer selector since the application started; set only
// by the panel, kept in memory, never cleared (a stale id simply matches no printer of the list).
class SessionImpressoraIdNotifier : public cells::Notifier<std::optional<QString>> {
 public:
  std::optional<QString> build() override { return std::nullopt; }
};

extern const cells::NotifierCell<SessionImpressoraIdNotifier> sessionImpressoraIdProvider;

// The number of copies typed: trimmed, an optional sign and decimal digits, or "0x" and hexadecimal digits;
// a whole number of at least 1 within the 64-bit range. Otherwise PrintException
// "Informe uma quantidade válida".
std::int64_t parsePrintQuantity(const QString& text);

// The active workspace's printers with their online flags: the printer list's current value (or its first
// one while it loads; its error fails this) against the latest connected devices, or, on a fresh start, the
// first device list once it arrives (within the discovery's bound). Reading the device cell starts the
// polling.
QCoro::Task<QList<impressoras::ImpressoraListItem>> loadImpressoraListItems(cells::Container& container);

// The printer to print on, first rule that gives one: the explicit id when listed, the session id when
// listed, the only printer (online or not), the only online printer; else none.
std::optional<QString> resolveImpressoraId(const QList<impressoras::ImpressoraListItem>& items,
                                           const std::optional<QString>& sessionId,
                                           const std::optional<QString>& explicitId = std::nullopt);

// Why resolveImpressoraId gave none for these items.
QString impressoraSelectionMessage(const QList<impressoras::ImpressoraListItem>& items);

}  // namespace print
