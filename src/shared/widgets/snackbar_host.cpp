#include "shared/widgets/snackbar_host.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>

#include "app/theme/app_theme.h"
#include "app/theme/app_typography.h"
#include "shared/widgets/modal_overlay.h"

namespace {

const char* const hostName = "SnackbarHost";
constexpr int kMargin = 24;
constexpr int kMinWidth = 288;
constexpr int kMaxWidth = 568;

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

// Whether `widget` is something a user presses or types into.
bool isControl(const QWidget* widget) {
  if (!widget->isEnabled()) return false;
  if (qobject_cast<const QAbstractButton*>(widget)) return true;
  return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

// The parts of the window's visible controls that a message at `box` would cover, in area.
qint64 coveredControlArea(QWidget* window, QWidget* host, const QRect& box) {
  // With a dialog open only the dialog can be used.
  QWidget* scope = window;
  if (ModalOverlay* dialog = ModalOverlay::current(window)) scope = dialog->panel();
  qint64 covered = 0;
  const QList<QWidget*> widgets = scope->findChildren<QWidget*>();
  for (QWidget* widget : widgets) {
    if (widget == host || host->isAncestorOf(widget) || !widget->isVisible() || !isControl(widget)) continue;
    const QRect shown = widget->visibleRegion().boundingRect();
    if (shown.isEmpty()) continue;
    const QRect inWindow(widget->mapTo(window, shown.topLeft()), shown.size());
    const QRect overlap = inWindow.intersected(box);
    if (!overlap.isEmpty()) covered += qint64(overlap.width()) * overlap.height();
  }
  return covered;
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
  AppTypography::sansFont(AppTheme::color(AppTheme::paper), 13).applyTo(label_);
  layout->addWidget(label_);
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setBlurRadius(18);
  shadow->setOffset(0, 4);
  shadow->setColor(QColor(0, 0, 0, 60));
  setGraphicsEffect(shadow);
  window->installEventFilter(this);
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
  const int available = qMax(120, window->width() - 2 * kMargin);
  const int maxText = qMin(kMaxWidth, available) - padding.left() - padding.right();
  const QFontMetrics metrics = label_->fontMetrics();
  label_->setText(breakAtSpaces(message_, metrics, maxText));
  const int width =
      qBound(qMin(kMinWidth, available), label_->sizeHint().width() + padding.left() + padding.right(),
             qMin(kMaxWidth, available));
  const int height = sizeHint().height();

  const int left = kMargin;
  const int centre = (window->width() - width) / 2;
  const int right = window->width() - width - kMargin;
  const int top = kMargin;
  const int bottom = window->height() - height - kMargin;
  const QRect places[] = {
      {centre, bottom, width, height}, {centre, top, width, height}, {right, bottom, width, height},
      {left, bottom, width, height},   {right, top, width, height},  {left, top, width, height},
  };
  // The first place that covers no control; failing that, the one that covers the least.
  QRect best = places[0];
  qint64 bestCovered = -1;
  for (const QRect& candidate : places) {
    const qint64 covered = coveredControlArea(window, this, candidate);
    if (bestCovered < 0 || covered < bestCovered) {
      best = candidate;
      bestCovered = covered;
    }
    if (covered == 0) break;
  }
  setGeometry(best);
}

bool SnackbarHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize && !isHidden()) place();
  if (watched == parentWidget() && event->type() == QEvent::ChildAdded && !isHidden()) raise();
  return QWidget::eventFilter(watched, event);
}

void showSnackbar(QWidget* from, const QString& message) {
  if (!from) return;
  SnackbarHost::of(from)->showMessage(message);
}
