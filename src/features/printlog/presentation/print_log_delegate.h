#pragma once

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

#include "features/printlog/domain/print_log_items.h"
#include "features/printlog/presentation/print_log_row_layout.h"

namespace printlog {

// Paints each row by its layout (print_log_row_layout.h); the row's height follows its lines and the width
// the list gives it.
class PrintLogDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit PrintLogDelegate(QObject* parent = nullptr);

  // A row as it is painted, and its height at a width (print_log_row_layout.h).
  static PrintLogRowLayout layout(const PrintLogListItem& item, bool busy, const QRect& row) {
    return layoutPrintLogRow(item, busy, row);
  }
  static int rowHeight(const PrintLogListItem& item, int width) { return printLogRowHeight(item, width); }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

  // The row whose button the mouse is over or presses (painted hovered or pressed).
  void setHovered(const QPersistentModelIndex& index) { hovered_ = index; }
  void setPressed(const QPersistentModelIndex& index) { pressed_ = index; }
  // The spinner's turn, in degrees.
  void setSpinnerAngle(int degrees) { angle_ = degrees; }

 private:
  QPersistentModelIndex hovered_;
  QPersistentModelIndex pressed_;
  int angle_ = 0;
};

}  // namespace printlog
