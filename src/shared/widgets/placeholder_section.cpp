/*
 * Centres a title and an optional subtitle between two equal stretches, in a block whose width is
 * set by hand. Both a resize and a change of text lead to fitBlock(), which fixes the width first
 * and then derives the height the wrapped lines need.
 */
#include "shared/widgets/placeholder_section.h"

#include <QLabel>
#include <QVBoxLayout>

#include "shared/theme/app_typography.h"

namespace widgets {

PlaceholderSection::PlaceholderSection(const QString& title, std::optional<QString> subtitle, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("PlaceholderSection"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(24, 24, 24, 24);
  outer->addStretch(1);

  auto* block = new QWidget;
  block_ = block;
  block->setMaximumWidth(maxWidth);
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  title_ = new QLabel;
  title_->setObjectName(QStringLiteral("placeholderTitle"));
  title_->setAlignment(Qt::AlignHCenter);
  title_->setWordWrap(true);
  theme::AppTypography::textTheme().bodyMedium.applyTo(title_);
  subtitle_ = new QLabel;
  subtitle_->setObjectName(QStringLiteral("placeholderSubtitle"));
  subtitle_->setAlignment(Qt::AlignHCenter);
  subtitle_->setWordWrap(true);
  theme::AppTypography::textTheme().bodySmall.applyTo(subtitle_);
  column->addWidget(title_);
  column->addWidget(subtitle_);

  outer->addWidget(block, 0, Qt::AlignHCenter);
  outer->addStretch(1);
  // Comes last because it shows the subtitle and may measure the block: by now the labels have a
  // parent and the layout exists.
  setTexts(title, std::move(subtitle));
}

void PlaceholderSection::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitBlock();
}

// A centred block would get the width of its labels' size hints, and the wrapped lines then lose their
// height (only the first line showed): the block takes the whole width it may have, and its height follows.
void PlaceholderSection::fitBlock() {
  const QMargins m = layout()->contentsMargins();
  // With the 24 margins, a width of 300 leaves 252, 600 is capped at 420, and anything under 48
  // gives 0.
  const int width = qMax(0, qMin(maxWidth, this->width() - m.left() - m.right()));
  if (block_->minimumWidth() != width || block_->maximumWidth() != width) block_->setFixedWidth(width);
  block_->setMinimumHeight(qMax(0, block_->layout()->heightForWidth(width)));
}

QString PlaceholderSection::title() const { return title_->text(); }

std::optional<QString> PlaceholderSection::subtitle() const {
  // Tests the label's own hidden flag, not isVisible(), so a subtitle is still reported while the
  // section itself is not on screen.
  if (subtitle_->isHidden()) return std::nullopt;
  return subtitle_->text();
}

void PlaceholderSection::setTexts(const QString& title, std::optional<QString> subtitle) {
  title_->setText(title);
  subtitle_->setText(subtitle.value_or(QString()));
  subtitle_->setVisible(subtitle.has_value());
  // New text can wrap to a different number of lines without any resize event, so the height is
  // worked out again here.
  if (width() > 0) fitBlock();
}

}  // namespace widgets
