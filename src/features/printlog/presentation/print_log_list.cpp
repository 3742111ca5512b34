/*
 * Turns mouse and keyboard input on the log's rows into reprint requests and keeps the busy row's
 * spinner turning. The button is no widget: buttonAt works out the row's layout again and tests
 * the point against it, for hover, press and release alike. A press is only remembered; a release
 * on the same button leads to request, which the keys reach directly. Hover and press are held as
 * persistent indexes, which follow their rows through insertions, and are copied to the delegate
 * along with a repaint.
 */
#include "features/printlog/presentation/print_log_list.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include "shared/theme/app_theme.h"

namespace printlog {

// The view is the parent of both objects and thereby owns them, as neither setModel nor
// setItemDelegate takes ownership.
PrintLogListView::PrintLogListView(QWidget* parent)
    : QListView(parent), model_(new PrintLogModel(this)), delegate_(new PrintLogDelegate(this)) {
  setObjectName(QStringLiteral("logEntries"));
  // The rows paint their own card; the list itself is only where they scroll.
  theme::AppTheme::setRole(this, "clear");
  setModel(model_);
  setItemDelegate(delegate_);
  // Rows differ in height by their reason and origin lines, so the view must ask for each size
  // instead of reusing the first.
  setUniformItemSizes(false);
  setResizeMode(QListView::Adjust);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  verticalScrollBar()->setSingleStep(24);
  // Names are cut to the width; the list never scrolls sideways.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Nothing can be selected, but the current row still moves, and the keyboard acts on that.
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Without tracking, move events arrive only while a button is held down, and hovering would go
  // unnoticed.
  setMouseTracking(true);
  setAccessibleName(QStringLiteral("Log"));
  spinner_.setInterval(16);
  connect(&spinner_, &QTimer::timeout, this, [this] {
    const std::optional<QString>& busy = model_->busyId();
    const QModelIndex index = busy ? model_->indexOf(*busy) : QModelIndex();
    if (!index.isValid()) {
      spinner_.stop();
      return;
    }
    // One turn takes 720 ms: at 900 ms the angle is 450 % 360 = 90 degrees. It comes from the
    // clock and not from a count of ticks, so late ticks don't slow the spinner.
    delegate_->setSpinnerAngle(static_cast<int>(spinClock_.elapsed() / 2 % 360));
    viewport()->update(visualRect(index));
  });
  // A busy id can be set before its record is listed, so insertions and resets are watched as well
  // as data changes. Removal needs no connection: the next tick finds no index and stops the
  // timer.
  connect(model_, &QAbstractItemModel::dataChanged, this, [this] { spinWhileBusy(); });
  connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { spinWhileBusy(); });
  connect(model_, &QAbstractItemModel::modelReset, this, [this] { spinWhileBusy(); });
}

void PrintLogListView::spinWhileBusy() {
  const std::optional<QString>& busy = model_->busyId();
  if (busy && model_->indexOf(*busy).isValid()) {
    // A timer already running is left alone, because restarting the clock would make the spinner
    // jump back to its first angle.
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
  // A row without a visible area is laid out from the top at the viewport's width. The zero height
  // does no harm, since the layout works out its own.
  if (rect.isEmpty()) rect = QRect(0, 0, viewport()->width(), 0);
  return PrintLogDelegate::layout(model_->item(index.row()), index.data(PrintLogModel::BusyRole).toBool(),
                                  rect);
}

// The button of a busy row is found too; setHovered and request check for busy themselves.
QModelIndex PrintLogListView::buttonAt(const QPoint& point) const {
  const QModelIndex index = indexAt(point);
  if (!index.isValid()) return {};
  const PrintLogRowLayout l = PrintLogDelegate::layout(model_->item(index.row()), false, visualRect(index));
  return l.button.contains(point) ? index : QModelIndex();
}

void PrintLogListView::setHovered(const QModelIndex& index) {
  if (QModelIndex(hovered_) == index) return;
  if (hovered_.isValid()) viewport()->update(visualRect(hovered_));
  hovered_ = index;
  delegate_->setHovered(hovered_);
  if (index.isValid()) viewport()->update(visualRect(index));
  const bool clickable = index.isValid() && !index.data(PrintLogModel::BusyRole).toBool();
  viewport()->setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void PrintLogListView::request(const QModelIndex& index) {
  if (!index.isValid() || index.data(PrintLogModel::BusyRole).toBool()) return;
  // The callback is called through a copy, so a handler that sets another one doesn't destroy the
  // function it is running in.
  if (auto onReprint = onReprint_) onReprint(index.data(PrintLogModel::RecordIdRole).toString());
}

void PrintLogListView::mousePressEvent(QMouseEvent* event) {
  QListView::mousePressEvent(event);  // focus and the current row follow the click
  // A press with another mouse button, or beside the button, clears the remembered press.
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
  // The index has followed its record if rows were inserted above since the press, and is invalid
  // if the row was removed, in which case nothing is requested. The press is cleared before
  // request, so the handler runs with none pending.
  const QModelIndex pressed = pressed_;
  pressed_ = QPersistentModelIndex();
  delegate_->setPressed(pressed_);
  if (pressed.isValid()) viewport()->update(visualRect(pressed));
  if (event->button() == Qt::LeftButton && pressed.isValid() &&
      buttonAt(event->position().toPoint()) == pressed)
    request(pressed);
}

// pressed_ was cleared by the first release and isn't set here, so the second release finds
// nothing to request.
void PrintLogListView::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second click of a double click reprints nothing: it belongs to the first, even when the entry the
  // first added on top has moved another entry's button under the pointer. The focus still follows it.
  QListView::mousePressEvent(event);
}

void PrintLogListView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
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
  setHovered({});
  QListView::leaveEvent(event);
}

void PrintLogListView::resizeEvent(QResizeEvent* event) {
  QListView::resizeEvent(event);
  // Row heights follow the width (wrapped reasons): lay the rows out again.
  scheduleDelayedItemsLayout();
}

}  // namespace printlog
