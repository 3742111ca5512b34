/*
 * Stacks a label, a line edit and a hidden error label in one column. The error label itself is
 * the state: setError fills and shows it and marks the edit, and error() reads it back, so there
 * is no separate flag to keep in step.
 */
#include "shared/widgets/form_field.h"

#include <QLabel>
#include <QVBoxLayout>

#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"
#include "shared/widgets/whole_value_field.h"

namespace widgets {

using theme::AppTheme;

FormField::FormField(const QString& label, const QString& hint, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("FormField"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  label_ = new QLabel(label);
  label_->setObjectName(QStringLiteral("fieldLabel"));
  theme::AppTypography::sansFont(AppTheme::color(AppTheme::muted), 12, 500).applyTo(label_);
  edit_ = takeWholeValues(new QLineEdit);
  edit_->setObjectName(QStringLiteral("fieldEdit"));
  edit_->setPlaceholderText(hint);
  edit_->setAccessibleName(label);
  error_ = new QLabel;
  error_->setObjectName(QStringLiteral("fieldError"));
  error_->setWordWrap(true);
  theme::AppTypography::sansFont(AppTheme::color(AppTheme::error), 12).applyTo(error_);
  error_->hide();
  column->addWidget(label_);
  column->addWidget(edit_);
  column->addWidget(error_);
  // The buddy lets a mnemonic in the label move the focus to the field.
  label_->setBuddy(edit_);
}

QString FormField::label() const { return label_->text(); }

void FormField::setError(const std::optional<QString>& message) {
  error_->setText(message.value_or(QString()));
  error_->setVisible(message.has_value());
  AppTheme::setFieldError(edit_, message.has_value());
}

std::optional<QString> FormField::error() const {
  // isHidden() rather than !isVisible(), which would also be true while the form itself is not on
  // screen; a message set before showing still counts.
  if (error_->isHidden()) return std::nullopt;
  return error_->text();
}

}  // namespace widgets
