/*
 * Builds a modal with one field and suspends the calling coroutine until the overlay finishes. The
 * button and Enter share one handler, which validates, stores the trimmed text and then finishes
 * the overlay; the resumed coroutine turns the finish code into that text or nothing.
 */
#include "shared/widgets/text_field_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/text/text.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"
#include "shared/widgets/form_field.h"
#include "shared/widgets/modal_overlay.h"

namespace widgets {

using theme::AppTheme;

QCoro::Task<std::optional<QString>> showTextFieldDialog(QWidget* parent, TextFieldDialogOptions options) {
  auto* overlay = new ModalOverlay(parent, ModalOverlay::Placement::Center, 440);
  overlay->setObjectName(QStringLiteral("TextFieldDialog"));
  auto* column = new QVBoxLayout(overlay->panel());
  column->setContentsMargins(24, 24, 24, 20);
  column->setSpacing(16);
  auto* title = new QLabel(options.title);
  title->setObjectName(QStringLiteral("dialogTitle"));
  theme::AppTypography::textTheme().headlineSmall.applyTo(title);
  column->addWidget(title);
  auto* field = new FormField(options.label, options.hint);
  if (options.emailKeyboard) {
    field->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText);
  }
  column->addWidget(field);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancelar"));
  AppTheme::setButtonVariant(cancel, AppTheme::ButtonVariant::Text);
  auto* confirm = new QPushButton(options.confirmLabel);
  AppTheme::setButtonVariant(confirm, AppTheme::ButtonVariant::Filled);
  buttons->addWidget(cancel);
  buttons->addWidget(confirm);
  column->addLayout(buttons);

  // The result travels beside the overlay, which deletes itself when it closes.
  auto result = std::make_shared<std::optional<QString>>();
  const auto validate = options.validate;
  const auto submit = [overlay, field, validate, result] {
    const QString typed = field->text();
    // The rule gets the text untrimmed, so a rule against blanks must handle spaces itself. A
    // failed check returns before anything is stored and leaves the dialog open; with no rule,
    // even an empty text is accepted.
    if (validate && !field->check(validate(typed))) return;
    *result = text::trim(typed);
    overlay->finish(ModalOverlay::Accepted);
  };
  // With the overlay as context object, Qt drops these connections when it is destroyed.
  QObject::connect(confirm, &QPushButton::clicked, overlay, submit);
  QObject::connect(field->lineEdit(), &QLineEdit::returnPressed, overlay, submit);
  QObject::connect(cancel, &QPushButton::clicked, overlay,
                   [overlay] { overlay->finish(ModalOverlay::Rejected); });
  field->lineEdit()->setFocus();

  // Once this resumes, use only the code and the shared result: the widgets may already be gone.
  const int code = co_await overlay->exec();
  if (code != ModalOverlay::Accepted) co_return std::nullopt;
  co_return *result;
}

}  // namespace widgets
