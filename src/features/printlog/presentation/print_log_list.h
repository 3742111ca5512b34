#pragma once

// The print log's entry list: the model holds the listed items (print_log_model.h, updated by record id, so
// scroll position, the current row and the keyboard focus survive live updates), the delegate paints each row
// by its layout (print_log_delegate.h, print_log_row_layout.h; no widget per row), and this view turns clicks
// and keys on a row's "Reimprimir" into reprint requests.
#include <functional>
#include <optional>

#include <QElapsedTimer>
#include <QListView>
#include <QPersistentModelIndex>
#include <QTimer>

#include "features/printlog/domain/print_log_items.h"
#include "features/printlog/presentation/print_log_delegate.h"
#include "features/printlog/presentation/print_log_model.h"
#include "features/printlog/presentation/print_log_row_layout.h"

namespace printlog {

class PrintLogListView : public QListView {
  Q_OBJECT

 public:
  explicit PrintLogListView(QWidget* parent = nullptr);

  PrintLogModel* logModel() const { return model_; }
  // The row of a record as painted now, in viewport coordinates; none when the record is not listed.
  std::optional<PrintLogRowLayout> rowLayout(const QString& recordId) const;
  // Called on "Reimprimir" of a row that is not busy (mouse, or Enter / Space on the current row).
  void setOnReprint(std::function<void(const QString& recordId)> onReprint) {
    onReprint_ = std::move(onReprint);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QModelIndex buttonAt(const QPoint& point) const;
  void setHovered(const QModelIndex& index);
  void request(const QModelIndex& index);
  void spinWhileBusy();

  PrintLogModel* model_;
  PrintLogDelegate* delegate_;
  QPersistentModelIndex hovered_;
  QPersistentModelIndex pressed_;
  QTimer spinner_;
  QElapsedTimer spinClock_;
  std::function<void(const QString& recordId)> onReprint_;
};

}  // namespace printlog
