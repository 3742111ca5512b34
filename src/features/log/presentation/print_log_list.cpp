/*
 * Shows the print log as a scrolling list whose rows are painted, not built from widgets. The
 * model turns each new list into row removals, insertions and updates, the delegate computes a
 * row's geometry and paints it, and the view turns mouse and keyboard input into reprint requests.
 * Painting, hit testing and tooltips share one layout function, while a cheaper function gives the
 * row height and must agree with it. One record at a time can be busy: its button shows a spinner
 * driven by the view's timer and refuses requests.
 */
#include "features/log/presentation/print_log_list.h"

#include <algorithm>
#include <cmath>

#include <QHash>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QToolTip>

#include "core/date_text.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"

// ---- model ----

PrintLogModel::PrintLogModel(QObject* parent) : QAbstractListModel(parent) {}

int PrintLogModel::rowCount(const QModelIndex& parent) const {
  // A list has no children, so a valid parent has no rows.
  return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant PrintLogModel::data(const QModelIndex& index, int role) const {
  // A stale index past the end gets an empty value instead of reading outside the list.
  if (!index.isValid() || index.row() >= items_.size()) return {};
  const PrintLogListItem& item = items_.at(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return item.fichelaName.value_or(QStringLiteral("Fichela"));
    case RecordIdRole:
      return item.record.id;
    case BusyRole:
      return busyId_ == item.record.id;
    default:
      return {};
  }
}

// Changes the rows in place so that the scroll position, the current row and the persistent hover
// and press indexes survive an update. Going from a, b, c to n, a, c removes b, finds a and c
// still in order, and inserts n at row 0. Records are matched by id, so an id must occur once in
// the list.
void PrintLogModel::setItems(const QList<PrintLogListItem>& items) {
  QHash<QString, int> position;
  position.reserve(items.size());
  for (int i = 0; i < items.size(); ++i) position.insert(items[i].record.id, i);

  // Rows whose record left the list, bottom up, a block at a time.
  for (int r = static_cast<int>(items_.size()) - 1; r >= 0;) {
    if (position.contains(items_[r].record.id)) {
      --r;
      continue;
    }
    // Going bottom up keeps the row numbers still to be visited valid. If rows 2 and 3 of five are
    // gone, last is 3, r stops at 1, and two rows are removed starting at row 2.
    const int last = r;
    while (r >= 0 && !position.contains(items_[r].record.id)) --r;
    beginRemoveRows({}, r + 1, last);
    items_.remove(r + 1, last - r);
    endRemoveRows();
  }
  // The rows kept are in the list's order (newest first) unless a record's time changed: then start over.
  int previous = -1;
  for (const PrintLogListItem& kept : items_) {
    const int at = position.value(kept.record.id);
    // Kept rows at new positions 0, 2, 3 are in order; 0, 3, 2 are not, and the merge below, which
    // never moves a row, could not produce that list.
    if (at < previous) {
      beginResetModel();
      items_ = items;
      endResetModel();
      return;
    }
    previous = at;
  }
  // New records where they belong; kept rows repainted when their names changed.
  int r = 0;
  for (int i = 0; i < items.size();) {
    // r walks the rows held and i the new list. Both rows up to here already agree, and an equal
    // id means that only the content can differ.
    if (r < items_.size() && items_[r].record.id == items[i].record.id) {
      if (!(items_[r] == items[i])) {
        items_[r] = items[i];
        Q_EMIT dataChanged(index(r), index(r));
      }
      ++r;
      ++i;
      continue;
    }
    int j = i;
    while (j < items.size() && !(r < items_.size() && items_[r].record.id == items[j].record.id)) ++j;
    // The announced range includes its last row: with r at 1, i at 1 and j at 3, rows 1 and 2 are
    // announced. The comparison above failed for i, so j has moved by at least one and the range
    // is not empty.
    beginInsertRows({}, r, r + (j - i) - 1);
    for (int k = i; k < j; ++k) items_.insert(r + (k - i), items[k]);
    endInsertRows();
    r += j - i;
    i = j;
  }
}

QModelIndex PrintLogModel::indexOf(const QString& recordId) const {
  for (int r = 0; r < items_.size(); ++r) {
    if (items_[r].record.id == recordId) return index(r);
  }
  return {};
}

void PrintLogModel::setBusyId(std::optional<QString> id) {
  if (id == busyId_) return;
  // The old row is looked up before the id is replaced, and both signals go out afterwards, so a
  // listener that reads the busy id already sees the new one. An id that is not in the list emits
  // nothing.
  const QModelIndex before = busyId_ ? indexOf(*busyId_) : QModelIndex();
  busyId_ = std::move(id);
  const QModelIndex after = busyId_ ? indexOf(*busyId_) : QModelIndex();
  const QList<int> roles{BusyRole};
  if (before.isValid()) Q_EMIT dataChanged(before, before, roles);
  if (after.isValid()) Q_EMIT dataChanged(after, after, roles);
}

// ---- geometry and painting ----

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
constexpr int kSpinner = 16;
constexpr qreal kCardRadius = 12;

const QString kReprint = QStringLiteral("Reimprimir");

// Fonts and colours of a row, made once.
struct RowStyle {
  QFont badge = AppTypography::sansFont(std::nullopt, 11, 600).font();
  QFont time = AppTypography::monoFont(std::nullopt, 12).font();
  QFont fichela = AppTypography::textTheme().titleMedium.font();
  QFont details = AppTypography::sansFont(std::nullopt, 13).font();
  QFont user = AppTypography::textTheme().bodySmall.font();
  QFont origin = AppTypography::monoFont(std::nullopt, 11).font();
  QFont reason = AppTypography::sansFont(std::nullopt, 12).font();
  QFont button = AppTypography::sansFont(std::nullopt, 12, 500).font();
  QColor ink = AppTheme::color(AppTheme::ink);
  QColor muted = AppTheme::color(AppTheme::muted);
  QColor line = AppTheme::color(AppTheme::line);
  QColor paper = AppTheme::color(AppTheme::paper);
  QColor error = AppTheme::color(AppTheme::error);
  QColor success = AppTheme::color(AppTheme::success);

  // Created on first use, since fonts need the running application, and deliberately never
  // deleted, so nothing is torn down at exit. Fonts and colours stay as they were at that first
  // use.
  static const RowStyle& get() {
    static const RowStyle* const style = new RowStyle;
    return *style;
  }
};

QColor withAlpha(QColor c, double opacity) {
  c.setAlphaF(static_cast<float>(opacity));
  return c;
}

// A reason may be one long word (a device path): it wraps at word boundaries, else anywhere.
QTextOption wrapping() {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  return option;
}

// Adds up the wrapped lines and rounds up, so that a fractional height does not cut the last line.
// The wrap option must be the one used for painting, or the measured height would not fit the
// drawn text.
int measureWrapped(const QFont& font, const QString& text, int width) {
  QTextLayout layout(text, font);
  layout.setTextOption(wrapping());
  layout.beginLayout();
  qreal height = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max(width, 1));
    height += line.height();
  }
  layout.endLayout();
  return static_cast<int>(std::ceil(height));
}

// Every row's height needs its reason wrapped at the list's width, and a log repeats the same few reasons:
// each (reason, width) is measured once.
int reasonHeight(const QFont& font, const QString& text, int width) {
  // The font is not part of the key. That holds because both callers pass the style's reason font;
  // a second font would need its own key.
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
  // When nothing was cut the stored text is put back, so a replaced line break alone does not make
  // the shown text differ from the full one. The single-line flag used in painting still draws
  // such a break as a space.
  if (t.shown == single) t.shown = text;
  t.rect = QRect(x, y, std::max(width, 0), fm.height());
  return t;
}

int buttonWidth() {
  // Fixed at first use, so the text column ends at the same distance from the right edge in each
  // row, busy or not.
  static const int width =
      std::max(kButtonMinWidth, QFontMetrics(RowStyle::get().button).horizontalAdvance(kReprint) + 28);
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
  // The room for both names is what the separator and the quantity leave. With a width of 300, a
  // separator of 15 and a quantity of 45, 240 remain: a printer name of 120 is cut to 80 at most,
  // and the template gets at least 160.
  const int names = width - fm.horizontalAdvance(dot) - fm.horizontalAdvance(quantity);
  // Too narrow for any name: the plain cut from the right stays.
  if (names <= 0) return t;
  // The printer keeps up to a third of the room (all it needs when less); the template takes the rest.
  const int printerRoom = std::min(fm.horizontalAdvance(printerName), names / 3);
  const QString printer = fm.elidedText(printerName, Qt::ElideRight, printerRoom);
  // The printer's text is measured again after its cut, so the pixels it did not use go to the
  // template.
  const QString tmpl = fm.elidedText(templateName, Qt::ElideRight, names - fm.horizontalAdvance(printer));
  t.shown = tmpl + dot + printer + quantity;
  return t;
}

// A reason stored on a successful record is not shown, and a failure without one simply has no
// reason line.
std::optional<QString> reasonOf(const PrintLogRecord& r) {
  if (r.status == PrintLogStatus::sucesso || !r.motivoFalha) return std::nullopt;
  return r.motivoFalha;
}

}  // namespace

PrintLogDelegate::PrintLogDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// Stacks the lines from the top of the given rectangle and works out the height itself: only the
// position and width of the input count. Callers can therefore pass a rectangle of height 0. A
// line added here must be added to rowHeight() too, or the view would reserve the wrong space.
PrintLogRowLayout PrintLogDelegate::layout(const PrintLogListItem& item, bool busy, const QRect& row) {
  const RowStyle& s = RowStyle::get();
  const PrintLogRecord& r = item.record;
  const bool ok = r.status == PrintLogStatus::sucesso;
  PrintLogRowLayout l;
  l.row = row;
  l.busy = busy;
  l.buttonText = busy ? QString() : kReprint;

  const int left = row.left() + (r.reimpressaoDe ? kReprintLeft : kLeft);
  const int bw = buttonWidth();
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
  // The badge and the time differ in height, so each is centred in the taller of the two.
  l.badgeRect = QRect(left, y + (firstLine - badgeHeight) / 2, badgeMetrics.horizontalAdvance(l.badge) + 16,
                      badgeHeight);
  // QRect's right() is the last pixel inside, hence the 1 before the gap of 10. The same holds for
  // bottom() in the lines below.
  const int timeX = l.badgeRect.right() + 1 + 10;
  l.time = fitted(s.time, formatLocalDateTime(r.timestamp), timeX, y + (firstLine - timeMetrics.height()) / 2,
                  std::max(textRight - timeX, 0));
  y += firstLine + 2 + kLineGap;

  l.fichela = fitted(s.fichela, item.fichelaName.value_or(QStringLiteral("Fichela")), left, y, width);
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
    t.rect = QRect(left, y, width, reasonHeight(s.reason, *reason, width));
    l.reason = t;
    l.reasonColor = s.error;
    y = t.rect.bottom() + 1;
  }
  // The button needs 30 pixels plus both margins, so a row is never lower than 54.
  const int height = std::max(y + kBottom - row.top(), kButtonHeight + kTop + kBottom);
  l.row.setHeight(height);
  // In a row 400 wide starting at 0 with a button of 104, x is 399 - 20 - 104 + 1 = 276. The
  // button covers pixels 276 to 379 and leaves 20 free on the right.
  l.button =
      QRect(row.right() - kRight - bw + 1, row.top() + (height - kButtonHeight) / 2, bw, kButtonHeight);
  return l;
}

int PrintLogDelegate::rowHeight(const PrintLogListItem& item, int width) {
  // What layout() stacks, without cutting or formatting any text: the lines' heights are the fonts'.
  const RowStyle& s = RowStyle::get();
  const PrintLogRecord& r = item.record;
  // The lines present in each row are summed once and kept, as their heights depend only on fonts
  // that do not change. The view asks for the height of many rows, so this avoids measuring them
  // again.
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
    // Must equal the text width in layout(), where right() is the width minus 1. For a width of
    // 400, a button of 104 and no indent, both give 399 - 20 - 104 - 16 - 20 = 239. A different
    // width could wrap the reason into another number of lines.
    const int textWidth = std::max(width - 1 - kRight - buttonWidth() - kButtonGap - left, 0);
    height += kLineGap + reasonHeight(s.reason, *reason, textWidth);
  }
  return std::max(height + kBottom, kButtonHeight + kTop + kBottom);
}

namespace {

int viewWidth(const QStyleOptionViewItem& option) {
  // While sizes are being asked for, the option's rectangle need not be the row's final one, so
  // the viewport's width is preferred.
  if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
    return view->viewport()->width();
  return option.rect.width();
}

void drawText(QPainter* p, const QFont& font, const QColor& color, const PrintLogRowLayout::Text& t) {
  p->setFont(font);
  p->setPen(color);
  p->drawText(t.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, t.shown);
}

}  // namespace

QSize PrintLogDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = qobject_cast<const PrintLogModel*>(index.model());
  const int width = viewWidth(option);
  // Another model's items cannot be read here, so its rows take no height, and paint() skips them
  // as well.
  if (!model) return {width, 0};
  return {width, rowHeight(model->item(index.row()), width)};
}

void PrintLogDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  const auto* model = qobject_cast<const PrintLogModel*>(index.model());
  if (!model) return;
  const RowStyle& s = RowStyle::get();
  const PrintLogListItem& item = model->item(index.row());
  const bool busy = index.data(PrintLogModel::BusyRole).toBool();
  const PrintLogRowLayout l = layout(item, busy, option.rect);
  const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
  const bool focused = view && view->hasFocus() && view->currentIndex() == index;

  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  p->setRenderHint(QPainter::TextAntialiasing);
  // The rows together make one card: rounded above the first row and below the last, thin lines between.
  const bool first = index.row() == 0;
  const bool last = index.row() == model->rowCount() - 1;
  // The half pixel puts the one-pixel pen on pixel centres, which keeps the straight edges sharp
  // under antialiasing.
  QRectF card = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
  // Pushing an edge out by 24, twice the radius, moves its rounded corners outside the clip, so
  // only straight sides remain visible. A middle row 60 high draws a shape 59 + 48 = 107 high and
  // shows the part inside its own rectangle.
  if (!first) card.setTop(card.top() - kCardRadius * 2);
  if (!last) card.setBottom(card.bottom() + kCardRadius * 2);
  p->setClipRect(option.rect);
  p->setPen(QPen(s.line, 1));
  p->setBrush(s.paper);
  p->drawRoundedRect(card, kCardRadius, kCardRadius);
  if (focused) {
    p->setPen(Qt::NoPen);
    p->setBrush(withAlpha(s.ink, 0.04));
    p->drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
  }
  p->setClipping(false);
  if (!first) p->fillRect(QRect(option.rect.left(), option.rect.top(), option.rect.width(), 1), s.line);

  // Status badge: the status colour on the same colour at 12 %.
  p->setPen(Qt::NoPen);
  p->setBrush(withAlpha(l.badgeColor, 31 / 255.0));
  p->drawRoundedRect(QRectF(l.badgeRect), 4, 4);
  p->setFont(s.badge);
  p->setPen(l.badgeColor);
  p->drawText(l.badgeRect, Qt::AlignCenter, l.badge);

  drawText(p, s.time, s.muted, l.time);
  drawText(p, s.fichela, s.ink, l.fichela);
  drawText(p, s.details, s.ink, l.details);
  drawText(p, s.user, s.muted, l.user);
  if (l.origin) drawText(p, s.origin, s.muted, *l.origin);
  if (l.reason) {
    p->setFont(s.reason);
    p->setPen(l.reasonColor);
    // Uses the wrap option that measured the rectangle, so the lines break at the same places.
    p->drawText(QRectF(l.reason->rect), l.reason->shown, wrapping());
  }

  // The compact outlined "Reimprimir", or the spinner in the disabled button while it runs.
  const QRectF button = QRectF(l.button).adjusted(0.5, 0.5, -0.5, -0.5);
  // A busy row shows neither hover nor press, even when the pointer is on its button.
  const bool hovered = !busy && hovered_ == index;
  const bool pressed = !busy && pressed_ == index;
  QColor border = focused && !busy ? s.ink : s.line;
  if (busy) border = withAlpha(s.ink, 0.12);
  p->setPen(QPen(border, 1));
  p->setBrush(pressed ? withAlpha(s.ink, 0.12) : hovered ? withAlpha(s.ink, 0.06) : QColor(Qt::transparent));
  p->drawRoundedRect(button, kButtonHeight / 2.0, kButtonHeight / 2.0);
  if (busy) {
    QPen pen(s.ink, 2);
    pen.setCapStyle(Qt::RoundCap);
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    const QPointF c = button.center();
    // The ring is 13 across and centred in the 16 pixel square; half of the 2 pixel pen lies
    // outside it, making 15 in all.
    const QRectF ring(c.x() - kSpinner / 2.0 + 1.5, c.y() - kSpinner / 2.0 + 1.5, kSpinner - 3, kSpinner - 3);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise. The negative start makes
    // the ring turn clockwise, and the 270 degrees leave a quarter open.
    p->drawArc(ring, -angle_ * 16, 270 * 16);
  } else {
    p->setFont(s.button);
    p->setPen(s.ink);
    p->drawText(l.button, Qt::AlignCenter, l.buttonText);
  }
  p->restore();
}

bool PrintLogDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                 const QStyleOptionViewItem& option, const QModelIndex& index) {
  const auto* model = qobject_cast<const PrintLogModel*>(index.model());
  if (!model || event->type() != QEvent::ToolTip)
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  // Passing false for busy is harmless here, because that flag changes only the button's text and
  // no rectangle. The reason is absent from the list below since it wraps and is not cut.
  const PrintLogRowLayout l = layout(model->item(index.row()), false, option.rect);
  // A name cut with an ellipsis shows whole in its tooltip.
  for (const PrintLogRowLayout::Text* t :
       {&l.fichela, &l.details, &l.user, l.origin ? &*l.origin : nullptr}) {
    if (t && t->elided() && t->rect.contains(event->pos())) {
      QToolTip::showText(event->globalPos(), t->full, view, t->rect);
      return true;
    }
  }
  // Hides a tooltip still open from another line once the pointer rests where nothing is cut.
  QToolTip::hideText();
  event->ignore();
  return true;
}

// ---- view ----

PrintLogListView::PrintLogListView(QWidget* parent)
    : QListView(parent), model_(new PrintLogModel(this)), delegate_(new PrintLogDelegate(this)) {
  setObjectName(QStringLiteral("logEntries"));
  // The rows paint their own card; the list itself is only where they scroll.
  AppTheme::setRole(this, "clear");
  setModel(model_);
  setItemDelegate(delegate_);
  // Heights differ between rows, as the reprint line and the wrapped reason are optional, so each
  // row has to be asked for its own.
  setUniformItemSizes(false);
  setResizeMode(QListView::Adjust);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  verticalScrollBar()->setSingleStep(24);
  // Names are cut to the width; the list never scrolls sideways.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Without tracking, moves arrive only while a button is held and the hover would not follow the
  // pointer.
  setMouseTracking(true);
  setAccessibleName(QStringLiteral("Log"));
  spinner_.setInterval(16);
  connect(&spinner_, &QTimer::timeout, this, [this] {
    const std::optional<QString>& busy = model_->busyId();
    const QModelIndex index = busy ? model_->indexOf(*busy) : QModelIndex();
    // Removing the busy row triggers none of the signals connected below, so the timer notices it
    // here and stops itself.
    if (!index.isValid()) {
      spinner_.stop();
      return;
    }
    // One degree for each 2 ms, so a full turn takes 720 ms: after 900 ms the angle is 450 % 360 =
    // 90. Reading the clock instead of counting ticks keeps the speed steady when ticks come late.
    delegate_->setSpinnerAngle(static_cast<int>(spinClock_.elapsed() / 2 % 360));
    viewport()->update(visualRect(index));
  });
  // A change of busy id arrives as dataChanged. The other two signals cover a busy record that
  // enters the list after its id was set.
  connect(model_, &QAbstractItemModel::dataChanged, this, [this] { spinWhileBusy(); });
  connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { spinWhileBusy(); });
  connect(model_, &QAbstractItemModel::modelReset, this, [this] { spinWhileBusy(); });
}

void PrintLogListView::spinWhileBusy() {
  const std::optional<QString>& busy = model_->busyId();
  if (busy && model_->indexOf(*busy).isValid()) {
    // A running spinner is left alone: restarting the clock on each model change would throw the
    // ring back to its start.
    if (!spinner_.isActive()) {
      spinClock_.start();
      spinner_.start();
    }
  } else {
    spinner_.stop();
  }
}

std::optional<PrintLogRowLayout> PrintLogListView::rowLayout(const QString& recordId) const {
  const QModelIndex index = model_->indexOf(recordId);
  if (!index.isValid()) return std::nullopt;
  QRect rect = visualRect(index);
  // A row without a visible rectangle still gets a layout, placed at the origin with the
  // viewport's width.
  if (rect.isEmpty()) rect = QRect(0, 0, viewport()->width(), 0);
  return PrintLogDelegate::layout(model_->item(index.row()), index.data(PrintLogModel::BusyRole).toBool(),
                                  rect);
}

QModelIndex PrintLogListView::buttonAt(const QPoint& point) const {
  const QModelIndex index = indexAt(point);
  if (!index.isValid()) return {};
  // The button's rectangle is the same in both states, so a busy row's button is found too;
  // request() is what turns it down.
  const PrintLogRowLayout l = PrintLogDelegate::layout(model_->item(index.row()), false, visualRect(index));
  return l.button.contains(point) ? index : QModelIndex();
}

void PrintLogListView::setHovered(const QModelIndex& index) {
  // Moves inside the same button end here, without a repaint. Otherwise the row left behind is
  // repainted as well as the new one, or it would keep its hover fill.
  if (QModelIndex(hovered_) == index) return;
  if (hovered_.isValid()) viewport()->update(visualRect(hovered_));
  hovered_ = index;
  delegate_->setHovered(hovered_);
  if (index.isValid()) viewport()->update(visualRect(index));
  const bool clickable = index.isValid() && !index.data(PrintLogModel::BusyRole).toBool();
  viewport()->setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void PrintLogListView::request(const QModelIndex& index) {
  // Mouse and keyboard both come through here, so this one check keeps a busy record from being
  // requested again.
  if (!index.isValid() || index.data(PrintLogModel::BusyRole).toBool()) return;
  Q_EMIT reprintRequested(index.data(PrintLogModel::RecordIdRole).toString());
}

void PrintLogListView::mousePressEvent(QMouseEvent* event) {
  QListView::mousePressEvent(event);  // focus and the current row follow the click
  // Another mouse button, or a press beside the button, stores an invalid index, which also clears
  // an earlier press.
  const QModelIndex button =
      event->button() == Qt::LeftButton ? buttonAt(event->position().toPoint()) : QModelIndex();
  pressed_ = button;
  delegate_->setPressed(pressed_);
  if (button.isValid()) viewport()->update(visualRect(button));
}

void PrintLogListView::mouseMoveEvent(QMouseEvent* event) {
  setHovered(buttonAt(event->position().toPoint()));
  // No drag selection: the rows are not selectable.
  if (!(event->buttons() & Qt::LeftButton)) QListView::mouseMoveEvent(event);
}

void PrintLogListView::mouseReleaseEvent(QMouseEvent* event) {
  QListView::mouseReleaseEvent(event);
  // The press is copied and cleared before anything is emitted, so a listener that changes the
  // model finds no press left over, and the repaint shows the button released.
  const QModelIndex pressed = pressed_;
  pressed_ = QPersistentModelIndex();
  delegate_->setPressed(pressed_);
  if (pressed.isValid()) viewport()->update(visualRect(pressed));
  // As with an ordinary button, the click counts only when the release lands on the button where
  // the press began; dragging off it cancels.
  if (event->button() == Qt::LeftButton && pressed.isValid() &&
      buttonAt(event->position().toPoint()) == pressed)
    request(pressed);
}

// Qt sends this event in place of the second press, and a release follows it. Without the
// forwarding, that release would find no pressed row.
void PrintLogListView::mouseDoubleClickEvent(QMouseEvent* event) {
  // A quick second click on the button is a second press, nothing more.
  mousePressEvent(event);
}

void PrintLogListView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      // The keys act on the row the keyboard has reached, wherever the pointer is. With no current
      // row the base class gets the key.
      if (currentIndex().isValid()) {
        request(currentIndex());
        event->accept();
        return;
      }
      break;
    default:
      break;
  }
  QListView::keyPressEvent(event);
}

void PrintLogListView::leaveEvent(QEvent* event) {
  // No move event follows once the pointer is outside, so the hover has to be cleared here.
  setHovered({});
  QListView::leaveEvent(event);
}

void PrintLogListView::resizeEvent(QResizeEvent* event) {
  QListView::resizeEvent(event);
  // Row heights follow the width (wrapped reasons): lay the rows out again.
  scheduleDelayedItemsLayout();
}
