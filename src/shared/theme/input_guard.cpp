#include "shared/theme/input_guard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QGuiApplication>
#include <QStyleHints>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>

namespace inputguard {

namespace {

// Widgets whose value the wheel changes. Scroll bars are left alone: scrolling is what they are for.
bool takesValueFromWheel(const QObject* object) {
  if (qobject_cast<const QComboBox*>(object) || qobject_cast<const QAbstractSpinBox*>(object)) return true;
  return qobject_cast<const QAbstractSlider*>(object) && !qobject_cast<const QScrollBar*>(object);
}

bool holdsFocus(const QWidget* widget) {
  const QWidget* focus = QApplication::focusWidget();
  return focus && (focus == widget || widget->isAncestorOf(focus) || widget->hasFocus());
}

class InputGuard : public QObject {
 public:
  explicit InputGuard(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("InputGuard")); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Polish:
        if (takesValueFromWheel(watched)) {
          auto* widget = static_cast<QWidget*>(watched);
          // Qt gives a widget with WheelFocus the focus on a wheel turn, before any filter sees the event.
          if ((widget->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
            widget->setFocusPolicy(Qt::StrongFocus);
        }
        break;
      case QEvent::Wheel:
        if (takesValueFromWheel(watched) && !holdsFocus(static_cast<QWidget*>(watched))) {
          // Ignored and filtered: Qt offers the wheel to the parents, as if the widget had not wanted it.
          event->ignore();
          return true;
        }
        break;
      case QEvent::FocusOut:
        handOffFrom(watched, static_cast<QFocusEvent*>(event));
        break;
      case QEvent::FocusIn:
        // The user (or a screen) has chosen where the focus goes: nothing is given back any more.
        if (watched->isWidgetType() && watched != parked_) parked_ = nullptr;
        break;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseButtonRelease:
        return dropsClick(watched, static_cast<QMouseEvent*>(event));
      case QEvent::EnabledChange:
      case QEvent::Show:
        if (parked_ && watched == parked_) giveBack();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  // A double click whose first click went to another control (the first click closed a page or a dialog,
  // and the second lands on what is now under the pointer) is dropped with its release: one press does one
  // thing. A double click on the control that took the first click reaches it as usual.
  bool dropsClick(QObject* watched, QMouseEvent* event) {
    const ulong time = event->timestamp();
    // Events made by hand carry no time: they are no part of a double click.
    auto* widget = qobject_cast<QWidget*>(watched);
    // The window's own copy of the event comes first; the widgets' deliveries decide.
    if (time == 0 || !widget) return false;
    // A press nobody takes is offered to the parents as the same event (same time, an ancestor of the
    // widget it was offered to before): only its first receiver counts.
    Delivery& last = event->type() == QEvent::MouseButtonPress      ? lastPress_
                     : event->type() == QEvent::MouseButtonDblClick ? lastDouble_
                                                                    : lastRelease_;
    const bool offeredOn =
        last.time == time && last.receiver && widget && widget != last.receiver && widget->isAncestorOf(last.receiver);
    last.time = time;
    last.receiver = widget;

    switch (event->type()) {
      case QEvent::MouseButtonPress:
        if (!offeredOn) {
          const QStyleHints* hints = QGuiApplication::styleHints();
          const bool second = pressSeen_ && time >= pressTime_ &&
                              time - pressTime_ < ulong(hints->mouseDoubleClickInterval()) &&
                              (event->globalPosition().toPoint() - pressPoint_).manhattanLength() <=
                                  hints->mouseDoubleClickDistance();
          pressWasSecond_ = second;
          pressDropped_ = second && pressTarget_ != widget;
          if (pressDropped_) dropRelease_ = true;
          pressSeen_ = true;
          pressTime_ = time;
          pressPoint_ = event->globalPosition().toPoint();
          // A dropped click is no first click of the next double click.
          pressTarget_ = pressDropped_ ? nullptr : widget;
        }
        return pressDropped_;
      case QEvent::MouseButtonDblClick:
        if (!offeredOn) {
          // When the second click also came as a press, that press has decided; else the double click is
          // the second click and goes only to the first click's control.
          doubleDropped_ = pressWasSecond_ && time == pressTime_ ? pressDropped_
                                                                 : (!pressTarget_ || pressTarget_ != widget);
          if (doubleDropped_) dropRelease_ = true;
        }
        return doubleDropped_;
      case QEvent::MouseButtonRelease:
        if (!offeredOn) {
          releaseDropped_ = dropRelease_;
          dropRelease_ = false;
        }
        return releaseDropped_;
      default:
        return false;
    }
  }

  // Qt hands the focus on with a tab reason while it takes it from a widget that was just disabled or
  // hidden; it is the only way a disabled or hidden widget loses the focus by tab.
  void handOffFrom(QObject* watched, QFocusEvent* event) {
    if (event->reason() != Qt::TabFocusReason && event->reason() != Qt::BacktabFocusReason) return;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || (widget->isEnabled() && widget->isVisible())) return;
    QWidget* next = QApplication::focusWidget();
    if (!next || next == widget) return;
    parked_ = widget;
    // Taken back before the next widget is told it has the focus (Qt then skips telling it): no text is
    // selected and no key reaches it.
    next->clearFocus();
  }

  void giveBack() {
    QWidget* widget = parked_;
    if (!widget->isEnabled() || !widget->isVisible()) return;
    parked_ = nullptr;
    const QWidget* focus = QApplication::focusWidget();
    if (focus && focus != widget->window()) return;
    widget->setFocus(Qt::OtherFocusReason);
  }

  QPointer<QWidget> parked_;
  struct Delivery {
    ulong time = 0;
    QPointer<QWidget> receiver;
  };
  Delivery lastPress_;
  Delivery lastDouble_;
  Delivery lastRelease_;
  QPointer<QWidget> pressTarget_;
  QPoint pressPoint_;
  ulong pressTime_ = 0;
  bool pressSeen_ = false;
  bool pressWasSecond_ = false;
  bool pressDropped_ = false;
  bool doubleDropped_ = false;
  bool dropRelease_ = false;
  bool releaseDropped_ = false;
};

}  // namespace

void install(QApplication& app) {
  if (app.findChild<QObject*>(QStringLiteral("InputGuard"), Qt::FindDirectChildrenOnly)) return;
  app.installEventFilter(new InputGuard(&app));
}

}  // namespace inputguard
