/*
 * Places items in rows by their size hints and starts a new row when the next one does not fit.
 * arrange serves both questions a parent asks: heightForWidth runs it without moving anything to
 * learn the height, and setGeometry runs it to place the items. Empty items, such as hidden
 * widgets, take no room and no gap.
 */
#include "shared/widgets/flow_layout.h"

#include <QWidget>

namespace widgets {

FlowLayout::FlowLayout(int horizontalSpacing, int verticalSpacing, QWidget* parent)
    : QLayout(parent), hSpacing_(horizontalSpacing), vSpacing_(verticalSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, but not the widgets they hold.
FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::itemAt(int index) const {
  return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
  if (index < 0 || index >= items_.size()) return nullptr;
  QLayoutItem* item = items_.takeAt(index);
  invalidate();
  return item;
}

void FlowLayout::moveWidget(QWidget* widget, int index) {
  const int from = indexOf(widget);
  if (from < 0 || from == index || index < 0 || index >= items_.size()) return;
  items_.move(from, index);
  invalidate();
}

// The height of 0 plays no part, as arrange uses only the left, top and right edges.
int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowLayout::sizeHint() const {
  // Prefers one row; heightForWidth gives the height once the width is known.
  int width = 0;
  int height = 0;
  int visible = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize s = item->sizeHint();
    // The first visible item brings no gap: widths 50 and 30 with a gap of 8 give 88.
    width += s.width() + (visible++ ? hSpacing_ : 0);
    height = qMax(height, s.height());
  }
  const QMargins m = contentsMargins();
  return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

QSize FlowLayout::minimumSize() const {
  QSize size;
  for (QLayoutItem* item : items_) {
    if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
  }
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
  const QMargins m = contentsMargins();
  const QRect area = rect.marginsRemoved(m);
  int x = area.x();
  int y = area.y();
  int rowHeight = 0;
  bool rowEmpty = true;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize s = item->sizeHint();
    // QRect::right() is the last pixel inside, hence the + 1: in an area 100 wide from 0, an item
    // ending at 100 still fits. An item wider than the area is placed all the same, since an empty
    // row does not wrap.
    if (!rowEmpty && x + s.width() > area.right() + 1) {
      x = area.x();
      y += rowHeight + vSpacing_;
      rowHeight = 0;
      rowEmpty = true;
    }
    if (apply) item->setGeometry(QRect(QPoint(x, y), s));
    x += s.width() + hSpacing_;
    rowHeight = qMax(rowHeight, s.height());
    rowEmpty = false;
  }
  // y starts below the top margin, so the sum includes it: two rows of 20 with a gap of 6 and no
  // margins give 26 + 20 = 46.
  return (rowEmpty && y == area.y() ? 0 : y + rowHeight - rect.y()) + m.bottom();
}

}  // namespace widgets
