#pragma once

// The print log's entry list as model and view: the model holds the listed items (updated by record id, so
// scroll position, the current row and the keyboard focus survive live updates), the delegate paints each
// row (no widget per row), and the view turns clicks and keys on a row's "Reimprimir" into reprint requests.
#include <optional>

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QListView>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>
#include <QTimer>

#include "features/log/domain/print_log_items.h"

class PrintLogModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { RecordIdRole = Qt::UserRole + 1, BusyRole };

  explicit PrintLogModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  // Replaces the items: rows whose record left are removed, new ones inserted where they belong, the others
  // kept (and repainted when their names changed).
  void setItems(const QList<PrintLogListItem>& items);
  const PrintLogListItem& item(int row) const { return items_.at(row); }
  const QList<PrintLogListItem>& items() const { return items_; }
  QModelIndex indexOf(const QString& recordId) const;

  // The record whose reprint runs (its row shows a spinner in place of "Reimprimir").
  void setBusyId(std::optional<QString> id);
  const std::optional<QString>& busyId() const { return busyId_; }

 private:
  QList<PrintLogListItem> items_;
  std::optional<QString> busyId_;
};

// One row as painted: the texts (cut with an ellipsis where they do not fit, with the whole text beside) and
// where each goes, in the coordinates of the row's rectangle.
struct PrintLogRowLayout {
  struct Text {
    QString shown;
    QString full;
    QRect rect;
    bool elided() const { return shown != full; }
  };
  QRect row;
  QString badge;
  QRect badgeRect;
  QColor badgeColor;
  Text time;
  Text fichela;
  Text details;
  Text user;
  std::optional<Text> origin;  // only for a reprint
  std::optional<Text> reason;  // only for a failure with a reason (wrapped, never cut)
  QColor reasonColor;
  QRect button;
  bool busy = false;
  QString buttonText;  // "Reimprimir", or nothing while the spinner turns
};

// Row geometry and painting; the row's height follows its lines and the width the list gives it.
class PrintLogDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit PrintLogDelegate(QObject* parent = nullptr);

  static PrintLogRowLayout layout(const PrintLogListItem& item, bool busy, const QRect& row);
  static int rowHeight(const PrintLogListItem& item, int width);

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

class PrintLogListView : public QListView {
  Q_OBJECT

 public:
  explicit PrintLogListView(QWidget* parent = nullptr);

  PrintLogModel* logModel() const { return model_; }
  // The row of a record as painted now, in viewport coordinates; none when the record is not listed.
  std::optional<PrintLogRowLayout> rowLayout(const QString& recordId) const;

 Q_SIGNALS:
  // "Reimprimir" of a row that is not busy was pressed (mouse, or Enter / Space on the current row).
  void reprintRequested(const QString& recordId);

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
};
