/*
 * Paints and measures the rows of the log and shows tooltips for texts that were cut. Painting and
 * tooltips take their rectangles from the same layout function, so a tooltip belongs to the text
 * drawn there, while sizeHint uses the cheaper height calculation. Hover, press and spinner angle
 * are set from outside, and setting them repaints nothing: the caller has to update the rows
 * concerned. An index from a model other than PrintLogModel gets no height and no painting, and
 * its tooltip is left to the base class.
 */
#include "features/printlog/presentation/print_log_delegate.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include "features/printlog/presentation/print_log_model.h"

namespace printlog {

namespace {

constexpr int kSpinner = 16;
constexpr qreal kCardRadius = 12;

QColor withAlpha(QColor c, double opacity) {
  c.setAlphaF(static_cast<float>(opacity));
  return c;
}

// Row height depends on the width at which reasons wrap, so the viewport's width is asked first;
// the option's rectangle serves only when the widget isn't an item view.
int viewWidth(const QStyleOptionViewItem& option) {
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

PrintLogDelegate::PrintLogDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QSize PrintLogDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = qobject_cast<const PrintLogModel*>(index.model());
  const int width = viewWidth(option);
  if (!model) return {width, 0};
  return {width, rowHeight(model->item(index.row()), width)};
}

void PrintLogDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  const auto* model = qobject_cast<const PrintLogModel*>(index.model());
  if (!model) return;
  const PrintLogRowStyle& s = PrintLogRowStyle::get();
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
  QRectF card = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
  // Moving an edge 24 pixels outside the row, twice the corner radius, puts the rounded corners
  // beyond the clip, so only straight sides remain visible there. A single row is both first and
  // last and keeps all four corners.
  if (!first) card.setTop(card.top() - kCardRadius * 2);
  if (!last) card.setBottom(card.bottom() + kCardRadius * 2);
  // Without this clip the enlarged card would paint over the neighbouring rows.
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
  // The first row needs no separator, as the card's own outline runs along its top.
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
    p->drawText(QRectF(l.reason->rect), l.reason->shown, printLogReasonWrapping());
  }

  // The compact outlined "Reimprimir", or the spinner in the disabled button while it runs.
  const QRectF button = QRectF(l.button).adjusted(0.5, 0.5, -0.5, -0.5);
  // hovered_ and pressed_ may still point at a row that has become busy, so busy overrides both.
  const bool hovered = !busy && hovered_ == index;
  const bool pressed = !busy && pressed_ == index;
  QColor border = focused && !busy ? s.ink : s.line;
  if (busy) border = withAlpha(s.ink, 0.12);
  p->setPen(QPen(border, 1));
  p->setBrush(pressed ? withAlpha(s.ink, 0.12) : hovered ? withAlpha(s.ink, 0.06) : QColor(Qt::transparent));
  p->drawRoundedRect(button, l.button.height() / 2.0, l.button.height() / 2.0);
  if (busy) {
    QPen pen(s.ink, 2);
    pen.setCapStyle(Qt::RoundCap);
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    const QPointF c = button.center();
    // The ring is 13 pixels wide; with its 2 pixel pen it covers 15 and stays inside the 16 of
    // kSpinner.
    const QRectF ring(c.x() - kSpinner / 2.0 + 1.5, c.y() - kSpinner / 2.0 + 1.5, kSpinner - 3, kSpinner - 3);
    // drawArc counts in sixteenths of a degree and anticlockwise, so the minus sign makes a
    // growing angle turn clockwise. The span of 270 degrees leaves a quarter of the ring open.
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
  // The busy flag can be false here, since it changes the button's text and not the rectangles of
  // the names.
  const PrintLogRowLayout l = layout(model->item(index.row()), false, option.rect);
  // A name cut with an ellipsis shows whole in its tooltip.
  for (const PrintLogRowLayout::Text* t :
       {&l.fichela, &l.details, &l.user, l.origin ? &*l.origin : nullptr}) {
    if (t && t->elided() && t->rect.contains(event->pos())) {
      QToolTip::showText(event->globalPos(), t->full, view, t->rect);
      return true;
    }
  }
  // Nothing cut lies under the pointer, so a tooltip still open from another text is closed.
  // Returning true without calling the base class means that no other tooltip takes its place.
  QToolTip::hideText();
  event->ignore();
  return true;
}

}  // namespace printlog
