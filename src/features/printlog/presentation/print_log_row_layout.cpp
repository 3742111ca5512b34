/*
 * Works out where the texts, badge and button of a log row go and how tall the row is, without
 * painting anything. layoutPrintLogRow stacks the lines downwards with a running y, cuts each to
 * the room left of the button, and then centres the button in the resulting height.
 * printLogRowHeight adds up the same lines from font heights alone, so a change to one must be
 * made in the other, or rows get a height that doesn't fit their content. Fonts, colours and
 * several measurements are taken once and kept, so they don't follow a later change of theme.
 */
#include "features/printlog/presentation/print_log_row_layout.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QFontMetrics>
#include <QHash>
#include <QTextLayout>

#include "features/printlog/presentation/print_log_model.h"
#include "shared/core/date_text.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"

namespace printlog {

using theme::AppTheme;
using theme::AppTypography;

namespace {

constexpr int kTop = 12;
constexpr int kBottom = 12;
constexpr int kLeft = 20;
constexpr int kReprintLeft = 52;  // a reprint is indented
constexpr int kRight = 20;
constexpr int kButtonGap = 16;
constexpr int kLineGap = 3;
constexpr int kButtonHeight = 30;
constexpr int kButtonMinWidth = 104;

const QString kReprint = QStringLiteral("Reimprimir");

// Breaks the text with the same wrapping option that the delegate paints with, so the measured
// height matches the drawn lines. createLine returns an invalid line once the text is used up.
int measureWrapped(const QFont& font, const QString& text, int width) {
  QTextLayout layout(text, font);
  layout.setTextOption(printLogReasonWrapping());
  layout.beginLayout();
  qreal height = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max(width, 1));
    height += line.height();
  }
  layout.endLayout();
  // Rounded up, so a fractional height can't cut off the last line.
  return static_cast<int>(std::ceil(height));
}

// Every row's height needs its reason wrapped at the list's width, and a log repeats the same few reasons:
// each (reason, width) is measured once.
int reasonHeight(const QFont& font, const QString& text, int width) {
  // The font isn't part of the key, so every caller has to pass the same one; both pass the
  // style's reason font.
  static QHash<std::pair<QString, int>, int> measured;
  const std::pair<QString, int> key{text, width};
  if (const auto it = measured.constFind(key); it != measured.cend()) return *it;
  if (measured.size() > 1024) measured.clear();  // resized many times: start over
  const int height = measureWrapped(font, text, width);
  measured.insert(key, height);
  return height;
}

PrintLogRowLayout::Text fitted(const QFont& font, const QString& text, int x, int y, int width) {
  const QFontMetrics fm(font);
  PrintLogRowLayout::Text t;
  t.full = text;
  // Line breaks in a stored name would make the line taller than measured: shown as spaces.
  QString single = text;
  single.replace(QLatin1Char('\n'), QLatin1Char(' '));
  t.shown = fm.elidedText(single, Qt::ElideRight, std::max(width, 0));
  // If nothing was cut, the original text is put back, so that shown and full differ only after a
  // real cut and not merely because a line break became a space.
  if (t.shown == single) t.shown = text;
  t.rect = QRect(x, y, std::max(width, 0), fm.height());
  return t;
}

// Measured once from the label and used for busy rows too, so the button keeps its size when the
// spinner replaces the text.
int buttonWidth() {
  static const int width = std::max(
      kButtonMinWidth, QFontMetrics(PrintLogRowStyle::get().button).horizontalAdvance(kReprint) + 28);
  return width;
}

QString detailsText(const PrintLogListItem& item) {
  return item.templateName.value_or(QStringLiteral("Template")) + QStringLiteral(" · ") +
         item.impressoraName.value_or(QStringLiteral("Impressora")) + QStringLiteral(" · qtd ") +
         QString::number(item.record.quantidade);
}

// "template · printer · qtd N" cut to the width: the names give way, the quantity stays whole.
PrintLogRowLayout::Text fittedDetails(const QFont& font, const PrintLogListItem& item, int x, int y,
                                      int width) {
  PrintLogRowLayout::Text t = fitted(font, detailsText(item), x, y, width);
  if (!t.elided()) return t;
  const QFontMetrics fm(font);
  const QString dot = QStringLiteral(" · ");
  const QString quantity = QStringLiteral(" · qtd ") + QString::number(item.record.quantidade);
  const QString templateName = item.templateName.value_or(QStringLiteral("Template"));
  const QString printerName = item.impressoraName.value_or(QStringLiteral("Impressora"));
  // With a width of 300, 12 for the dot and 48 for the quantity, 240 remain for the names: the
  // printer gets at most 80 and the template at least 160.
  const int names = width - fm.horizontalAdvance(dot) - fm.horizontalAdvance(quantity);
  // Not even the separators fit, so the plainly cut line stays.
  if (names <= 0) return t;
  // The printer keeps up to a third of the room (all it needs when less); the template takes the rest.
  const int printerRoom = std::min(fm.horizontalAdvance(printerName), names / 3);
  const QString printer = fm.elidedText(printerName, Qt::ElideRight, printerRoom);
  // This subtracts what the cut printer name really takes, not the room it was offered, so the
  // pixels it leaves over go to the template.
  const QString tmpl = fm.elidedText(templateName, Qt::ElideRight, names - fm.horizontalAdvance(printer));
  t.shown = tmpl + dot + printer + quantity;
  return t;
}

// An unreadable record gets its fixed message whatever its status; a successful one shows no
// reason even if one is stored.
std::optional<QString> reasonOf(const PrintLogRecord& r) {
  if (r.unreadable) return QStringLiteral("Não foi possível ler este registro; ele não pode ser reimpresso.");
  if (r.status == PrintLogStatus::sucesso || !r.motivoFalha) return std::nullopt;
  return r.motivoFalha;
}

}  // namespace

PrintLogRowStyle::PrintLogRowStyle()
    : badge(AppTypography::sansFont(std::nullopt, 11, 600).font()),
      time(AppTypography::monoFont(std::nullopt, 12).font()),
      fichela(AppTypography::textTheme().titleMedium.font()),
      details(AppTypography::sansFont(std::nullopt, 13).font()),
      user(AppTypography::textTheme().bodySmall.font()),
      origin(AppTypography::monoFont(std::nullopt, 11).font()),
      reason(AppTypography::sansFont(std::nullopt, 12).font()),
      button(AppTypography::sansFont(std::nullopt, 12, 500).font()),
      ink(AppTheme::color(AppTheme::ink)),
      muted(AppTheme::color(AppTheme::muted)),
      line(AppTheme::color(AppTheme::line)),
      paper(AppTheme::color(AppTheme::paper)),
      error(AppTheme::color(AppTheme::error)),
      success(AppTheme::color(AppTheme::success)) {}

const PrintLogRowStyle& PrintLogRowStyle::get() {
  // Created on first use, which must come after the application object exists because fonts need
  // it. It is never deleted, so no font is destroyed during shutdown after the application has
  // gone.
  static const PrintLogRowStyle* const style = new PrintLogRowStyle;
  return *style;
}

// A reason may be one long word (a device path): it wraps at word boundaries, else anywhere.
QTextOption printLogReasonWrapping() {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  return option;
}

// Only the position and width of the given row are used; its height is replaced by the one the
// content needs, so callers may pass zero.
PrintLogRowLayout layoutPrintLogRow(const PrintLogListItem& item, bool busy, const QRect& row) {
  const PrintLogRowStyle& s = PrintLogRowStyle::get();
  const PrintLogRecord& r = item.record;
  const bool ok = r.status == PrintLogStatus::sucesso;
  PrintLogRowLayout l;
  l.row = row;
  l.busy = busy;
  l.buttonText = busy ? QString() : kReprint;

  const int left = row.left() + (r.reimpressaoDe ? kReprintLeft : kLeft);
  const int bw = buttonWidth();
  // QRect::right() is the last pixel inside, one less than left plus width. For a row of 600
  // starting at 0 with a button of 104, this is 599 - 20 - 104 - 16 = 459, which leaves 439 for
  // the text of an entry that isn't a reprint.
  const int textRight = row.right() - kRight - bw - kButtonGap;
  const int width = std::max(textRight - left, 0);
  int y = row.top() + kTop;

  // First line: the status badge and the time.
  l.badge = ok ? QStringLiteral("Sucesso") : QStringLiteral("Falha");
  l.badgeColor = ok ? s.success : s.error;
  const QFontMetrics badgeMetrics(s.badge);
  const QFontMetrics timeMetrics(s.time);
  const int badgeHeight = badgeMetrics.height() + 2;
  const int firstLine = std::max(badgeHeight, timeMetrics.height());
  // The badge and the time can differ in height, so each is centred in the taller one. The extra
  // 16 pixels give 8 on either side of the label.
  l.badgeRect = QRect(left, y + (firstLine - badgeHeight) / 2, badgeMetrics.horizontalAdvance(l.badge) + 16,
                      badgeHeight);
  const int timeX = l.badgeRect.right() + 1 + 10;
  l.time = fitted(s.time, r.timestamp.isValid() ? core::formatLocalDateTime(r.timestamp) : QStringLiteral("—"), timeX,
                  y + (firstLine - timeMetrics.height()) / 2, std::max(textRight - timeX, 0));
  y += firstLine + 2 + kLineGap;

  l.fichela = fitted(s.fichela, printLogFichelaText(item), left, y, width);
  // bottom() is the last pixel inside the line, so adding 1 gives the first free one below it.
  y = l.fichela.rect.bottom() + 1 + kLineGap;
  l.details = fittedDetails(s.details, item, left, y, width);
  y = l.details.rect.bottom() + 1 + kLineGap;
  l.user = fitted(s.user, QStringLiteral("Por ") + item.userName.value_or(r.userId), left, y, width);
  y = l.user.rect.bottom() + 1;
  if (r.reimpressaoDe) {
    y += kLineGap;
    l.origin =
        fitted(s.origin, QStringLiteral("↳ reimpressão de ") + item.reprintRef.value_or(*r.reimpressaoDe),
               left, y, width);
    y = l.origin->rect.bottom() + 1;
  }
  if (const std::optional<QString> reason = reasonOf(r)) {
    y += kLineGap;
    PrintLogRowLayout::Text t;
    t.full = t.shown = *reason;
    // The height comes from the same cache and width that printLogRowHeight uses, which keeps both
    // results equal.
    t.rect = QRect(left, y, width, reasonHeight(s.reason, *reason, width));
    l.reason = t;
    l.reasonColor = s.error;
    y = t.rect.bottom() + 1;
  }
  // A row is never lower than the button with its margins, 30 + 12 + 12 = 54 pixels.
  const int height = std::max(y + kBottom - row.top(), kButtonHeight + kTop + kBottom);
  l.row.setHeight(height);
  l.button =
      QRect(row.right() - kRight - bw + 1, row.top() + (height - kButtonHeight) / 2, bw, kButtonHeight);
  return l;
}

int printLogRowHeight(const PrintLogListItem& item, int width) {
  // What layout() stacks, without cutting or formatting any text: the lines' heights are the fonts'.
  const PrintLogRowStyle& s = PrintLogRowStyle::get();
  const PrintLogRecord& r = item.record;
  // These four lines are in every row and their heights depend on the fonts alone, so the sum is
  // worked out once for all rows.
  static const int fixedLines = [&s] {
    const int badgeHeight = QFontMetrics(s.badge).height() + 2;
    const int firstLine = std::max(badgeHeight, QFontMetrics(s.time).height());
    return firstLine + 2 + kLineGap + QFontMetrics(s.fichela).height() + kLineGap +
           QFontMetrics(s.details).height() + kLineGap + QFontMetrics(s.user).height();
  }();
  static const int originLine = kLineGap + QFontMetrics(s.origin).height();
  int height = kTop + fixedLines;
  if (r.reimpressaoDe) height += originLine;
  if (const std::optional<QString> reason = reasonOf(r)) {
    const int left = r.reimpressaoDe ? kReprintLeft : kLeft;
    // The 1 stands for the pixel by which right() falls short of the width: 600 - 1 - 20 - 104 -
    // 16 - 20 = 439, as in the layout. Another width here could wrap the reason into a different
    // number of lines than is painted.
    const int textWidth = std::max(width - 1 - kRight - buttonWidth() - kButtonGap - left, 0);
    height += kLineGap + reasonHeight(s.reason, *reason, textWidth);
  }
  return std::max(height + kBottom, kButtonHeight + kTop + kBottom);
}

}  // namespace printlog
