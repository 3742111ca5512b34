#include "shared/widgets/modal_overlay.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "shared/theme/app_theme.h"

#include <coroutine>
#include <optional>

namespace widgets {

struct ModalOverlay::Outcome {
  std::optional<int> code;
  std::coroutine_handle<> waiter;
};

ModalOverlay::ModalOverlay(QWidget* anchor, Placement placement, int panelWidth)
    : QWidget(anchor->window()),
      outcome_(std::make_shared<Outcome>()),
      placement_(placement),
      panelWidth_(panelWidth) {
  setObjectName(QStringLiteral("ModalOverlay"));
  setFocusPolicy(Qt::StrongFocus);
  // Taken now: content that chooses its field before the overlay is shown clears the focus on the way.
  focusBefore_ = QApplication::focusWidget();
  panel_ = new QFrame(this);
  panel_->setObjectName(QStringLiteral("modalPanel"));
  panel_->setAttribute(Qt::WA_StyledBackground, true);
  const QString radius = placement == Placement::Center ? QStringLiteral("border-radius: 16px;")
                                                        : QStringLiteral(
                                                              "border-top-left-radius: 16px; "
                                                              "border-top-right-radius: 16px;");
  panel_->setStyleSheet(QStringLiteral("#modalPanel { background: %1; %2 }")
                            .arg(theme::AppTheme::color(theme::AppTheme::paper).name(), radius));
  auto* shadow = new QGraphicsDropShadowEffect(panel_);
  shadow->setBlurRadius(32);
  shadow->setOffset(0, 8);
  shadow->setColor(QColor(0, 0, 0, 70));
  panel_->setGraphicsEffect(shadow);
  parentWidget()->installEventFilter(this);
  panel_->installEventFilter(this);
}

void ModalOverlay::open() {
  if (opened_ || finished_) return;
  opened_ = true;
  place();
  show();
  raise();
  // The widget the content chose gets the focus, else the first one that takes it by Tab (the first field
  // of a form). A choice made before the content was put in the panel is lost on the way, so the choice
  // is read again here, now that everything is shown.
  QWidget* chosen = panel_->focusWidget();
  if (!chosen || !chosen->isVisible() || !chosen->isEnabled()) chosen = firstInPanel();
  if (chosen) {
    chosen->setFocus(Qt::OtherFocusReason);
  } else {
    panel_->setFocus();
  }
  // Keyboard focus stays inside the panel while the overlay is open.
  QCoreApplication::instance()->installEventFilter(this);
}

ModalOverlay::~ModalOverlay() {
  // An awaiting caller always resumes, also when the window takes the overlay with it.
  if (!finished_) {
    finished_ = true;
    complete(Rejected);
  }
}

void ModalOverlay::complete(int code) {
  outcome_->code = code;
  if (auto onFinished = onFinished_) onFinished(code);
  // Resumed from the event loop: never inside this object's own handlers or destructor.
  if (auto waiter = std::exchange(outcome_->waiter, {})) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
  }
}

void ModalOverlay::finish(int code) {
  if (finished_) return;
  finished_ = true;
  hide();
  // Back where the user was before the dialog (the button that opened it), not the next field in line.
  if (focusBefore_ && focusBefore_->isVisible() && focusBefore_->isEnabled() && !isAncestorOf(focusBefore_)) {
    focusBefore_->setFocus(Qt::OtherFocusReason);
  }
  complete(code);
  deleteLater();
}

QCoro::Task<int> ModalOverlay::exec() {
  open();
  struct Awaiter {
    std::shared_ptr<Outcome> outcome;
    bool await_ready() const { return outcome->code.has_value(); }
    void await_suspend(std::coroutine_handle<> h) { outcome->waiter = h; }
    int await_resume() const { return *outcome->code; }
  };
  // Named first: g++ 12 destroys a temporary awaiter with a non-trivial member twice.
  Awaiter awaiter{outcome_};
  const int code = co_await awaiter;
  co_return code;
}

ModalOverlay* ModalOverlay::current(QWidget* widget) {
  QWidget* window = widget->window();
  ModalOverlay* top = nullptr;
  for (QObject* child : window->children()) {
    auto* overlay = qobject_cast<ModalOverlay*>(child);
    if (overlay && !overlay->isFinished()) top = overlay;
  }
  return top;
}

void ModalOverlay::place() {
  QWidget* window = parentWidget();
  setGeometry(window->rect());
  panel_->adjustSize();
  const int width = qMin(panelWidth_, qMax(200, window->width() - 48));
  const int height =
      qMin(panel_->heightForWidth(width) > 0 ? panel_->heightForWidth(width) : panel_->sizeHint().height(),
           window->height() - 48);
  if (placement_ == Placement::Center) {
    panel_->setGeometry((window->width() - width) / 2, (window->height() - height) / 2, width, height);
  } else {
    panel_->setGeometry((window->width() - width) / 2, window->height() - height, width, height);
  }
}

void ModalOverlay::mousePressEvent(QMouseEvent* event) {
  if (!panel_->geometry().contains(event->position().toPoint())) finish(Rejected);
}

void ModalOverlay::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second half of the double click that opened the overlay (on the control now under the barrier) is
  // no press outside it: the overlay stays, its focus where it was.
  event->accept();
}

void ModalOverlay::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // A press on the barrier gives the overlay itself the focus, where no key acts: the panel's control
  // takes it back.
  if (finished_) return;
  QWidget* inside = panel_->focusWidget();
  if (!inside || inside == this || !inside->isVisible() || !inside->isEnabled()) inside = firstInPanel();
  if (inside) inside->setFocus(Qt::OtherFocusReason);
}

QWidget* ModalOverlay::firstInPanel() const {
  for (QWidget* w = panel_->nextInFocusChain(); w && w != panel_; w = w->nextInFocusChain()) {
    if (panel_->isAncestorOf(w) && w->isVisible() && w->isEnabled() &&
        (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus)
      return w;
  }
  return nullptr;
}

void ModalOverlay::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    finish(Rejected);
    return;
  }
  QWidget::keyPressEvent(event);
}

bool ModalOverlay::focusNextInPanel(QWidget* from, bool forward) {
  // Widgets that use Tab themselves (a text editor) keep it.
  if (from->inherits("QPlainTextEdit") || from->inherits("QTextEdit")) {
    const QVariant changes = from->property("tabChangesFocus");
    if (!changes.toBool()) return false;
  }
  QList<QWidget*> chain;
  for (QWidget* w = panel_->nextInFocusChain(); w && w != panel_; w = w->nextInFocusChain()) {
    if (panel_->isAncestorOf(w) && w->isVisible() && w->isEnabled() &&
        (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !chain.contains(w)) {
      chain.append(w);
    }
  }
  if (chain.isEmpty()) return false;
  // The focus may sit on an inner part of a composed control (a spin box's editor): start from its owner.
  qsizetype at = -1;
  for (QWidget* w = from; w && at < 0 && w != panel_; w = w->parentWidget()) at = chain.indexOf(w);
  const qsizetype count = chain.size();
  const qsizetype next = at < 0 ? (forward ? 0 : count - 1) : (at + (forward ? 1 : count - 1)) % count;
  chain.at(next)->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void ModalOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0x18, 0x1A, 0x17, 110));
}

bool ModalOverlay::eventFilter(QObject* watched, QEvent* event) {
  // Tab and Shift+Tab go round the panel's controls. Left to the toolkit, Tab from the panel's last control
  // leaves the panel and is sent back to that same control, so the keyboard never reaches the first one.
  if (event->type() == QEvent::KeyPress && !finished_ && isVisible()) {
    auto* key = static_cast<QKeyEvent*>(event);
    auto* widget = qobject_cast<QWidget*>(watched);
    const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
    if (tab && widget && widget == QApplication::focusWidget() && panel_->isAncestorOf(widget) &&
        !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
      const bool forward =
          key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
      if (focusNextInPanel(widget, forward)) return true;
    }
  }
  if (event->type() == QEvent::FocusIn && !finished_) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && widget->window() == window() && widget != this && !panel_->isAncestorOf(widget) &&
        widget != panel_) {
      QWidget* inside = panel_->focusWidget() ? panel_->focusWidget() : panel_;
      QMetaObject::invokeMethod(
          this,
          [inside = QPointer<QWidget>(inside)] {
            if (inside) inside->setFocus(Qt::TabFocusReason);
          },
          Qt::QueuedConnection);
    }
  }
  // The window's size and the panel's content (a field message appearing) both move the panel.
  if ((watched == parentWidget() && event->type() == QEvent::Resize) ||
      (watched == panel_ && event->type() == QEvent::LayoutRequest)) {
    place();
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace widgets
