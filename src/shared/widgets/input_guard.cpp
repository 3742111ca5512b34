#include "shared/widgets/input_guard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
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
};

}  // namespace

void install(QApplication& app) {
  if (app.findChild<QObject*>(QStringLiteral("InputGuard"), Qt::FindDirectChildrenOnly)) return;
  app.installEventFilter(new InputGuard(&app));
}

}  // namespace inputguard
