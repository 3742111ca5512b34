#include "features/fichelas/presentation/fichela_view_helpers.h"

#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include "app/theme/app_theme.h"

namespace fichelas {

QLabel* styledLabel(const QString& text, const TextStyle& style, const QString& objectName) {
  auto* label = new QLabel(text);
  if (!objectName.isEmpty()) label->setObjectName(objectName);
  style.applyTo(label);
  return label;
}

QLabel* monoCaption(const QString& text, const QString& objectName) {
  QLabel* label =
      styledLabel(text, AppTypography::monoFont(AppTheme::color(AppTheme::muted), 11, 500), objectName);
  return label;
}

QFrame* divider(bool vertical) {
  auto* line = new QFrame;
  line->setObjectName(QStringLiteral("divider"));
  if (vertical) {
    line->setFixedWidth(1);
  } else {
    line->setFixedHeight(1);
  }
  line->setStyleSheet(
      QStringLiteral("background: %1; border: none;").arg(AppTheme::color(AppTheme::line).name()));
  return line;
}

QVBoxLayout* surfaceColumn(QWidget* card, const QMargins& margins, int spacing) {
  auto* outer = new QVBoxLayout(card);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* frame = new QFrame;
  AppTheme::setRole(frame, "surface");
  outer->addWidget(frame);
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(margins);
  column->setSpacing(spacing);
  return column;
}

}  // namespace fichelas
