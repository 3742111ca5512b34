#include "shared/widgets/snackbar_host.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>

#include "app/theme/app_theme.h"
#include "app/theme/app_typography.h"

namespace {
const char* const hostName = "SnackbarHost";
}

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
  label_->setWordWrap(true);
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
  label_->setText(message);
  place();
  show();
  raise();
  timerPending_ = true;
  timer_ = scheduler_.schedule(duration, [this] {
    timerPending_ = false;
    dismiss();
  });
}

QString SnackbarHost::currentMessage() const { return isHidden() ? QString() : label_->text(); }

void SnackbarHost::dismiss() {
  hide();
  label_->clear();
}

void SnackbarHost::place() {
  QWidget* window = parentWidget();
  const int available = qMax(120, window->width() - 48);
  const int width = qBound(qMin(288, available), sizeHint().width(), qMin(568, available));
  const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
  setGeometry((window->width() - width) / 2, window->height() - height - 24, width, height);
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
