/*
 * Turns a click into a coroutine that has the page opened, by the injected opener if one is set
 * and by core::openExternalUrl otherwise, and reports a failure in a snackbar.
 */
#include "shared/widgets/external_link_button.h"

#include <QPointer>

#include "shared/core/external_links.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"
#include "shared/widgets/icons.h"
#include "shared/widgets/snackbar_host.h"

namespace widgets {

using theme::AppTheme;

ExternalLinkButton::ExternalLinkButton(const QString& url, const QString& label, QWidget* parent)
    : QPushButton(label, parent), url_(url) {
  setObjectName(QStringLiteral("ExternalLinkButton"));
  AppTheme::setButtonVariant(this, AppTheme::ButtonVariant::Text);
  setIcon(appicons::icon(AppIcon::OpenInNew, AppTheme::color(AppTheme::accent), 16));
  setIconSize(QSize(16, 16));
  setCursor(Qt::PointingHandCursor);
  setStyleSheet(QStringLiteral("QPushButton { %1 }")
                    .arg(theme::AppTypography::sansFont(AppTheme::color(AppTheme::accent), 12).styleSheet()));
  // The returned task is dropped here; QCoro lets the coroutine run on to its end.
  connect(this, &QPushButton::clicked, this, [this] { open(); });
}

ExternalLinkButton* ExternalLinkButton::zplAssistant(QWidget* parent) {
  return new ExternalLinkButton(core::zplAssistantUrl, QStringLiteral("Crie sua fichela com o Chat GPT"),
                                parent);
}

QCoro::Task<void> ExternalLinkButton::open() {
  // The button can be destroyed while the page is being opened, so the opener and the URL are
  // copied into the coroutine, and self turns null when the button goes. After the wait no member
  // is used before self is checked.
  QPointer<ExternalLinkButton> self(this);
  const Opener opener = opener_;
  const QString url = url_;
  bool opened = false;
  if (opener) {
    opened = co_await opener(url);
  } else {
    opened = co_await core::openExternalUrl(url);
  }
  if (!opened && self && self->isVisible()) showSnackbar(self, failureMessage);
}

}  // namespace widgets
