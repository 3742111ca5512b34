/*
 * Builds a modal overlay with a title, a message and two buttons, then suspends until an answer
 * comes back. Each button ends the overlay through finish() with its own code, and the coroutine
 * turns that code into a bool. Widgets, connections and the starting focus have to be in place
 * before exec() is awaited, since the function goes on only after the answer.
 */
#include "shared/widgets/confirmation_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"
#include "shared/widgets/modal_overlay.h"

namespace widgets {

using theme::AppTheme;

// The options come by value because a reference could dangle across the co_await; the copy lives
// in the coroutine frame.
QCoro::Task<bool> showConfirmationDialog(QWidget* parent, ConfirmationDialogOptions options) {
  auto* overlay = new ModalOverlay(parent, ModalOverlay::Placement::Center, 420);
  overlay->setObjectName(QStringLiteral("ConfirmationDialog"));
  auto* column = new QVBoxLayout(overlay->panel());
  column->setContentsMargins(24, 24, 24, 20);
  column->setSpacing(12);

  auto* title = new QLabel(options.title);
  title->setObjectName(QStringLiteral("dialogTitle"));
  title->setWordWrap(true);
  theme::AppTypography::textTheme().headlineSmall.applyTo(title);
  auto* message = new QLabel(options.message);
  message->setObjectName(QStringLiteral("dialogMessage"));
  message->setWordWrap(true);
  if (!options.fullName.isEmpty()) message->setToolTip(options.fullName);
  theme::AppTypography::sansFont(AppTheme::color(AppTheme::muted), 14).applyTo(message);
  column->addWidget(title);
  column->addWidget(message);
  column->addSpacing(8);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  // The stretch takes the free width and pushes both buttons to the end of the row.
  buttons->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancelar"));
  AppTheme::setButtonVariant(cancel, AppTheme::ButtonVariant::Text);
  auto* confirm = new QPushButton(options.confirmLabel);
  AppTheme::setButtonVariant(
      confirm, options.destructive ? AppTheme::ButtonVariant::Danger : AppTheme::ButtonVariant::Filled);
  buttons->addWidget(cancel);
  buttons->addWidget(confirm);
  column->addLayout(buttons);

  // With the overlay as context object the connection ends when the overlay is destroyed, so the
  // captured pointer is not used after that.
  QObject::connect(cancel, &QPushButton::clicked, overlay,
                   [overlay] { overlay->finish(ModalOverlay::Rejected); });
  QObject::connect(confirm, &QPushButton::clicked, overlay,
                   [overlay] { overlay->finish(ModalOverlay::Accepted); });
  // Enter answers the button that has the focus (the toolkit does that only inside its own dialogs).
  cancel->setAutoDefault(true);
  confirm->setAutoDefault(true);
  cancel->setFocusPolicy(Qt::StrongFocus);
  confirm->setFocusPolicy(Qt::StrongFocus);
  // A deletion starts on "Cancelar", so a stray Enter or Space keeps the record.
  (options.destructive ? cancel : confirm)->setFocus();

  const int code = co_await overlay->exec();
  co_return code == ModalOverlay::Accepted;
}

}  // namespace widgets
