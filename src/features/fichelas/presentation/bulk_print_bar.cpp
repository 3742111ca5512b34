/*
 * Shows the state of a bulk selection and passes clicks on, holding neither the selection nor the
 * print logic. The owner pushes counts and flags through setState, which rewrites the labels that
 * depend on them, and receives clicks through three optional callbacks. The number of copies stays
 * in its text field, which the owner can reach. The ring lies inside the print button without a
 * layout, so the resize handler places it.
 */
#include "features/fichelas/presentation/bulk_print_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include "features/fichelas/presentation/fichela_view_helpers.h"
#include "shared/theme/app_theme.h"
#include "shared/widgets/icons.h"
#include "shared/widgets/progress_ring.h"

namespace fichelas {

using theme::AppTheme;

BulkPrintBar::BulkPrintBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("BulkPrintBar"));
  setFixedHeight(64);
  const QString paper = AppTheme::color(AppTheme::paper).name();
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(32, 10, 32, 10);
  row->setSpacing(8);
  count_ = styledLabel({}, theme::AppTypography::sansFont(AppTheme::color(AppTheme::paper), 14, 500),
                       QStringLiteral("selectedCount"));
  row->addWidget(count_);
  row->addSpacing(8);
  // One sheet for both text buttons; %1 takes the paper colour, so that they read on the ink
  // background.
  const QString textButton = QStringLiteral(
                                 "QPushButton { color: %1; background: transparent; border: none; "
                                 "min-height: 36px; padding: 0 10px; }"
                                 "QPushButton:hover { background: rgba(255,255,255,0.08); }"
                                 "QPushButton:disabled { color: rgba(250,250,247,0.38); }")
                                 .arg(paper);
  selectAll_ = new QPushButton;
  selectAll_->setObjectName(QStringLiteral("selectAllButton"));
  selectAll_->setStyleSheet(textButton);
  selectAll_->setCursor(Qt::PointingHandCursor);
  // The callback is looked up at click time, so the owner may set or replace it after
  // construction.
  connect(selectAll_, &QPushButton::clicked, this, [this] {
    if (onSelectAll_) onSelectAll_();
  });
  row->addWidget(selectAll_);
  clear_ = new QPushButton(QStringLiteral("Limpar"));
  clear_->setObjectName(QStringLiteral("clearButton"));
  clear_->setStyleSheet(textButton);
  clear_->setCursor(Qt::PointingHandCursor);
  connect(clear_, &QPushButton::clicked, this, [this] {
    if (onClear_) onClear_();
  });
  row->addWidget(clear_);
  row->addStretch(1);
  row->addWidget(styledLabel(QStringLiteral("Cópias por fichela"),
                             theme::AppTypography::sansFont(QColor(0xC9, 0xC8, 0xBF), 12)));
  copies_ = new QLineEdit(QStringLiteral("1"));
  copies_->setObjectName(QStringLiteral("copiesField"));
  copies_->setFixedWidth(64);
  copies_->setAlignment(Qt::AlignCenter);
  copies_->setInputMethodHints(Qt::ImhDigitsOnly);
  row->addWidget(copies_);
  row->addSpacing(8);
  print_ = new QPushButton;
  print_->setObjectName(QStringLiteral("bulkPrintButton"));
  AppTheme::setButtonVariant(print_, AppTheme::ButtonVariant::Filled);
  print_->setIconSize(QSize(18, 18));
  print_->setCursor(Qt::PointingHandCursor);
  connect(print_, &QPushButton::clicked, this, [this] {
    if (onPrint_) onPrint_();
  });
  ring_ = new widgets::ProgressRing(16, 2, Qt::white, print_);
  ring_->hide();
  row->addWidget(print_);
  // Runs last because setState writes to the labels, buttons and ring made above; it gives them
  // their texts for an empty selection.
  setState(0, 0, false, false);
}

void BulkPrintBar::setState(int selectedCount, int visibleCount, bool isPrinting, bool canPrint) {
  count_->setText(QString::number(selectedCount) + QStringLiteral(" selecionada(s)"));
  selectAll_->setText(QStringLiteral("Selecionar todas (") + QString::number(visibleCount) +
                      QStringLiteral(")"));
  // Equal counts mean nothing is left to select: 3 of 3 disables the button, and so does 0 of 0.
  selectAll_->setEnabled(selectedCount != visibleCount);
  clear_->setVisible(selectedCount >= 1);
  print_->setEnabled(canPrint);
  // White on the accent fill; a disabled button's light fill needs its own label colour to show them.
  const QColor onButton = canPrint ? QColor(Qt::white) : AppTheme::solidDisabledText();
  ring_->setColor(onButton);
  ring_->setVisible(isPrinting);
  if (isPrinting) {
    // The icon goes and the leading spaces push the text to the right of the ring, which starts at
    // x = 18.
    print_->setIcon(QIcon());
    print_->setText(QStringLiteral("      Imprimindo…"));
  } else {
    print_->setIcon(appicons::icon(widgets::AppIcon::Printer, onButton, 18));
    print_->setText(QStringLiteral("Imprimir (") + QString::number(selectedCount) + QStringLiteral(")"));
  }
}

void BulkPrintBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), AppTheme::color(AppTheme::ink));
}

void BulkPrintBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Centres the ring vertically: in a button 44 high a ring of 16 starts at y = (44 - 16) / 2 =
  // 14.
  ring_->move(18, (print_->height() - ring_->height()) / 2);
}

}  // namespace fichelas
