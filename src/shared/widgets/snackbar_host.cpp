#include "shared/widgets/snackbar_host.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>

#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"
#include "shared/widgets/modal_overlay.h"
#include "shared/widgets/shell_page.h"

namespace widgets {

using theme::AppTheme;

namespace {

const char* const hostName = "SnackbarHost";
constexpr int kMargin = 24;
constexpr int kMinWidth = 288;
constexpr int kMaxWidth = 568;
constexpr int kGap = 8;

// `word` in pieces no wider than `width`: the last resort for a word that no line can hold.
QStringList splitLongWord(const QString& word, const QFontMetrics& metrics, int width) {
  QStringList pieces;
  QString piece;
  for (const QChar c : word) {
    if (!piece.isEmpty() && metrics.horizontalAdvance(piece + c) > width && !c.isLowSurrogate()) {
      pieces << piece;
      piece.clear();
    }
    piece += c;
  }
  if (!piece.isEmpty()) pieces << piece;
  return pieces;
}

// `text` in lines no wider than `width`, broken at spaces only (the toolkit's own wrapping also breaks
// after ":" or "-", which splits identifiers).
QString breakAtSpaces(const QString& text, const QFontMetrics& metrics, int width) {
  QStringList lines;
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    QString line;
    for (const QString& word : paragraph.split(QLatin1Char(' '))) {
      const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
      if (metrics.horizontalAdvance(candidate) <= width) {
        line = candidate;
        continue;
      }
      if (!line.isEmpty()) lines << line;
      line = word;
      if (metrics.horizontalAdvance(word) > width) {
        QStringList pieces = splitLongWord(word, metrics, width);
        line = pieces.takeLast();
        lines << pieces;
      }
    }
    lines << line;
  }
  return lines.join(QLatin1Char('\n'));
}

// Set on what messages keep clear of besides controls (see keepClearOfMessages).
constexpr char kKeepClear[] = "keepClearOfMessages";

// Whether `widget` is a control a user presses or types into (a button, a field, a drop-down). Lists and
// scroll areas are not: a message may lie over their content.
bool isSmallControl(const QWidget* widget) {
  if (!widget->isEnabled()) return false;
  if (qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
      qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget))
    return true;
  return false;
}

// The part of `widget` inside all of its parents, in the window's coordinates (a field scrolled out of its
// list has none). Worked out by hand: under a drop shadow (the fichela overlay's card) the toolkit reports
// no visible region at all.
QRect inWindow(QWidget* window, QWidget* widget) {
  QRect r = widget->rect();
  for (QWidget* w = widget; w && w != window; w = w->parentWidget()) {
    QWidget* parent = w->parentWidget();
    if (!parent) return {};
    r = r.translated(w->pos()).intersected(parent->rect());
    if (r.isEmpty()) return {};
  }
  return r;
}

// The part of the window a page uses: right of the side navigation and below the page's top bar, so a
// message never covers the navigation or the page's title.
QRect pageArea(QWidget* window) {
  QRect area = window->rect();
  // The shell's side navigation, found by its object name: the shell is built above the shared widgets.
  for (QWidget* nav : window->findChildren<QWidget*>(QStringLiteral("SidebarNav"))) {
    if (!nav->isVisible()) continue;
    const QRect r = inWindow(window, nav);
    if (!r.isEmpty() && r.left() <= area.left() + 1) area.setLeft(qMax(area.left(), r.right() + 1));
  }
  int topbarBottom = area.top();
  for (AppTopbar* bar : window->findChildren<AppTopbar*>()) {
    if (!bar->isVisible()) continue;
    const QRect r = inWindow(window, bar);
    if (!r.isEmpty() && r.intersects(area)) topbarBottom = qMax(topbarBottom, r.bottom() + 1);
  }
  area.setTop(topbarBottom);
  return area;
}

}  // namespace

SnackbarHost* SnackbarHost::install(QWidget* window, timekit::Scheduler& scheduler) {
  window = window->window();
  if (auto* old =
          window->findChild<SnackbarHost*>(QString::fromLatin1(hostName), Qt::FindDirectChildrenOnly)) {
    delete old;
  }
  return new SnackbarHost(window, scheduler);
}

SnackbarHost* SnackbarHost::of(QWidget* widget) {
  QWidget* window = widget->window();
  if (auto* host =
          window->findChild<SnackbarHost*>(QString::fromLatin1(hostName), Qt::FindDirectChildrenOnly)) {
    return host;
  }
  return install(window, timekit::QtScheduler::instance());
}

SnackbarHost::SnackbarHost(QWidget* window, timekit::Scheduler& scheduler)
    : QWidget(window), scheduler_(scheduler) {
  setObjectName(QString::fromLatin1(hostName));
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(QStringLiteral("#SnackbarHost { background: %1; border-radius: 6px; }")
                    .arg(AppTheme::color(AppTheme::ink).name()));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 12, 16, 12);
  label_ = new QLabel;
  label_->setObjectName(QStringLiteral("snackbarText"));
  // Broken into lines by `place`, at spaces only.
  label_->setWordWrap(false);
  theme::AppTypography::sansFont(AppTheme::color(AppTheme::paper), 13).applyTo(label_);
  layout->addWidget(label_);
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setBlurRadius(18);
  shadow->setOffset(0, 4);
  shadow->setColor(QColor(0, 0, 0, 60));
  setGraphicsEffect(shadow);
  window->installEventFilter(this);
  // Every press in the window, for the place of the control pressed last.
  qApp->installEventFilter(this);
  hide();
}

SnackbarHost::~SnackbarHost() {
  if (timerPending_) scheduler_.cancel(timer_);
}

void SnackbarHost::showMessage(const QString& message) {
  if (timerPending_) scheduler_.cancel(timer_);
  message_ = message;
  place();
  show();
  raise();
  // Placed again once the events in flight have run (the old page gone, the new one laid out): a message
  // sent just before or after a page changes would otherwise keep clear of the wrong page's buttons.
  QMetaObject::invokeMethod(
      this,
      [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
              if (!isHidden()) place();
            },
            Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
  timerPending_ = true;
  timer_ = scheduler_.schedule(duration, [this] {
    timerPending_ = false;
    dismiss();
  });
}

QString SnackbarHost::currentMessage() const { return isHidden() ? QString() : message_; }

void SnackbarHost::dismiss() {
  hide();
  message_.clear();
  label_->clear();
}

void SnackbarHost::place() {
  QWidget* window = parentWidget();
  const QMargins padding = layout()->contentsMargins();
  const QRect area = pageArea(window);
  const int available = qMax(120, area.width() - 2 * kMargin);
  const int maxText = qMin(kMaxWidth, available) - padding.left() - padding.right();
  const QFontMetrics metrics = label_->fontMetrics();
  label_->setText(breakAtSpaces(message_, metrics, maxText));
  const int width =
      qBound(qMin(kMinWidth, available), label_->sizeHint().width() + padding.left() + padding.right(),
             qMin(kMaxWidth, available));
  const int height = sizeHint().height();

  // One place: the bottom centre of the page, raised just above the controls it would cover there (a
  // save or print button, a bar of buttons), so the message never hides what the user pressed or needs
  // next. It never rises over the page's top bar.
  QWidget* scope = window;
  if (ModalOverlay* dialog = ModalOverlay::current(window)) scope = dialog->panel();
  QList<QRect> obstacles;
  for (QWidget* widget : scope->findChildren<QWidget*>()) {
    if (widget == this || isAncestorOf(widget) || !widget->isVisible()) continue;
    if (!isSmallControl(widget) && !widget->property(kKeepClear).toBool()) continue;
    const QRect r = inWindow(window, widget);
    if (!r.isEmpty()) obstacles << r;
  }
  // The control pressed last may be painted inside a list (a row's print chip): the place of the press
  // stands for it.
  if (lastPress_ && window->rect().contains(*lastPress_))
    obstacles << QRect(*lastPress_ - QPoint(32, 20), QSize(64, 40));

  const QRect start(area.left() + (area.width() - width) / 2, area.bottom() + 1 - height - kMargin, width,
                    height);
  QRect box = start;
  for (;;) {
    int lift = box.bottom() + 1;
    for (const QRect& r : std::as_const(obstacles)) {
      if (r.intersects(box)) lift = qMin(lift, r.top() - kGap);
    }
    if (lift > box.bottom()) break;  // nothing covered
    box.moveBottom(lift - 1);
    if (box.top() < area.top() + kGap) {
      // No free place above the controls: back at the bottom, where the fewest are hidden.
      box = start;
      break;
    }
  }
  setGeometry(box);
}

bool SnackbarHost::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && widget->window() == parentWidget())
      lastPress_ = parentWidget()->mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
  }
  if (watched == parentWidget() && event->type() == QEvent::Resize && !isHidden()) place();
  if (watched == parentWidget() && event->type() == QEvent::ChildAdded && !isHidden()) raise();
  return QWidget::eventFilter(watched, event);
}

void keepClearOfMessages(QWidget* widget) { widget->setProperty(kKeepClear, true); }

void showSnackbar(QWidget* from, const QString& message) {
  if (!from) return;
  SnackbarHost::of(from)->showMessage(message);
}

}  // namespace widgets
