/*
 * Shows the printer list in one of three stacked pages: a busy bar, a sentence, or a drop-down.
 * Each list state goes through show(), which picks the page and, when there are printers to choose
 * from, brings the entries up to date and then the selection. The choice itself belongs to the
 * owner: a press is only reported through onChanged_, and the field is redrawn from selectedId_,
 * which setSelectedId() replaces.
 */
#include "features/impressoras/presentation/impressora_selector.h"

#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "features/impressoras/application/impressora_providers.h"
#include "features/impressoras/presentation/printer_status_dot.h"
#include "platform/cells/widget_binding.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"
#include "shared/widgets/elided_label.h"

namespace impressoras {

using theme::AppTheme;

namespace {

constexpr int kDotSize = 8;

// The entry's icon: the dot and, after it, the room that with the drop-down's own spacing makes the 8-pixel
// gap before the text.
QIcon entryIcon(bool isOnline) {
  const QPixmap dot = PrinterStatusDot::pixmap(isOnline, kDotSize);
  // Sizes are in device pixels: at a ratio of 2 the icon is (8 + 4) * 2 = 24 wide. The ratio is
  // set before painting, so the dot is drawn in logical coordinates at the left edge.
  QPixmap icon(qCeil((kDotSize + 4) * dot.devicePixelRatio()), dot.height());
  icon.setDevicePixelRatio(dot.devicePixelRatio());
  icon.fill(Qt::transparent);
  QPainter painter(&icon);
  painter.drawPixmap(0, 0, dot);
  // Painting has to end before the pixmap is copied into the icon.
  painter.end();
  return QIcon(icon);
}

QString entryText(const LabelImpressora& impressora) {
  return impressora.nome + QStringLiteral(" · ") + impressora.modelo;
}

}  // namespace

ImpressoraSelector::ImpressoraSelector(cells::Container& container, std::optional<QString> selectedId,
                                       QWidget* parent)
    : QWidget(parent), selectedId_(std::move(selectedId)) {
  setObjectName(QStringLiteral("ImpressoraSelector"));
  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);

  auto* loading = new QWidget;
  auto* loadingLayout = new QVBoxLayout(loading);
  loadingLayout->setContentsMargins(0, 0, 0, 0);
  progress_ = new QProgressBar;
  progress_->setObjectName(QStringLiteral("impressoraSelectorProgress"));
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(2);
  progress_->setStyleSheet(
      QStringLiteral("QProgressBar { border: none; background: %1; }"
                     "QProgressBar::chunk { background: %2; }")
          .arg(AppTheme::color(AppTheme::line).name(), AppTheme::color(AppTheme::accent).name()));
  loadingLayout->addWidget(progress_, 0, Qt::AlignVCenter);
  // Must stay the first page added, since show() selects it by index 0.
  stack_->addWidget(loading);

  message_ = new QLabel;
  message_->setObjectName(QStringLiteral("impressoraSelectorMessage"));
  message_->setWordWrap(true);
  theme::AppTypography::textTheme().bodyMedium.applyTo(message_);
  stack_->addWidget(message_);

  // Printer names may be long: cut in the field and the list, whole in the tooltips.
  combo_ = new widgets::ElidingComboBox;
  combo_->setObjectName(QStringLiteral("impressoraSelectorField"));
  combo_->setPlaceholderText(hint);
  // Matches the width built by entryIcon(); a narrower size would scale the dot down.
  combo_->setIconSize(QSize(kDotSize + 4, kDotSize));
  // The width hint comes from 8 characters and the icon, not from the longest entry, so a long
  // name does not widen the panel.
  combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  combo_->setMinimumContentsLength(8);
  combo_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Dense: a lower field than the theme's default.
  combo_->setStyleSheet(QStringLiteral("QComboBox { padding-top: 5px; padding-bottom: 5px; }"));
  stack_->addWidget(combo_);
  connect(combo_, &QComboBox::activated, this, [this](int index) {
    const QString id = combo_->itemData(index).toString();
    if (onChanged_) onChanged_(id);
    // The owner decides: the field goes back to the owner's choice unless it was passed back meanwhile.
    showSelection();
  });

  cells::watch(this, container, impressoraListItemsProvider,
               [this](const cells::AsyncValue<QList<ImpressoraListItem>>& state) { show(state); });
}

// Outside the Choice view the id is only stored; show() applies it when a list arrives. Clearing
// the id while one printer is listed schedules the automatic report again.
void ImpressoraSelector::setSelectedId(std::optional<QString> selectedId) {
  selectedId_ = std::move(selectedId);
  if (view_ != View::Choice) return;
  autoSelectSingleImpressora();
  showSelection();
}

// An id that is not listed gives none even when a single printer exists: the owner's choice is not
// replaced by another printer.
std::optional<QString> ImpressoraSelector::validSelection() const {
  if (selectedId_) {
    for (const ImpressoraListItem& item : items_) {
      if (item.impressora.id == *selectedId_) return selectedId_;
    }
    return std::nullopt;
  }
  if (items_.size() == 1) return items_.front().impressora.id;
  return std::nullopt;
}

QString ImpressoraSelector::message() const {
  // The label keeps its last sentence after the view changes, so the view decides whether it
  // counts.
  return view_ == View::Failed || view_ == View::Empty ? message_->text() : QString();
}

void ImpressoraSelector::show(const cells::AsyncValue<QList<ImpressoraListItem>>& state) {
  if (state.isLoading()) {
    view_ = View::Loading;
    stack_->setCurrentIndex(0);
    return;
  }
  if (state.hasError()) {
    view_ = View::Failed;
    // Otherwise validSelection() would go on answering from the earlier list.
    items_.clear();
    message_->setText(failedText);
    stack_->setCurrentWidget(message_);
    return;
  }
  items_ = state.value();
  // A printer that cannot be read cannot be chosen (the printers screen lists it, to be removed).
  items_.removeIf([](const ImpressoraListItem& item) { return item.impressora.unreadable; });
  if (items_.isEmpty()) {
    view_ = View::Empty;
    message_->setText(emptyText);
    stack_->setCurrentWidget(message_);
    return;
  }
  view_ = View::Choice;
  autoSelectSingleImpressora();
  syncEntries();
  // Runs after syncEntries(), because the selected id is looked up among the entries.
  showSelection();
  stack_->setCurrentWidget(combo_);
}

// Rebuilds the entries when the ids or their order differ, and otherwise edits only what changed.
// The rebuild loses the current index, so showSelection() has to follow.
void ImpressoraSelector::syncEntries() {
  QStringList ids;
  for (const ImpressoraListItem& item : items_) ids.append(item.impressora.id);
  QStringList shown;
  for (int i = 0; i < combo_->count(); ++i) shown.append(combo_->itemData(i).toString());
  const QSignalBlocker block(combo_);
  if (ids != shown) {
    // Entries are keyed by printer id; the list changed, so the entries follow it.
    combo_->clear();
    for (const ImpressoraListItem& item : items_) {
      combo_->addItem(entryIcon(item.isOnline), entryText(item.impressora), item.impressora.id);
      combo_->setItemData(combo_->count() - 1, entryText(item.impressora), Qt::ToolTipRole);
    }
  } else {
    for (int i = 0; i < items_.size(); ++i) {
      const ImpressoraListItem& item = items_[i];
      if (combo_->itemText(i) != entryText(item.impressora)) {
        combo_->setItemText(i, entryText(item.impressora));
        combo_->setItemData(i, entryText(item.impressora), Qt::ToolTipRole);
      }
      // This role holds the online flag the icon was last drawn for, so an icon is redrawn only
      // when the flag differs.
      if (combo_->itemData(i, Qt::UserRole + 1).toBool() != item.isOnline ||
          !combo_->itemData(i, Qt::UserRole + 1).isValid()) {
        combo_->setItemIcon(i, entryIcon(item.isOnline));
      }
    }
  }
  // Stored after both branches: the comparison above needs the old flag, and rebuilt entries have
  // none yet.
  for (int i = 0; i < items_.size(); ++i) combo_->setItemData(i, items_[i].isOnline, Qt::UserRole + 1);
}

void ImpressoraSelector::showSelection() {
  const std::optional<QString> selection = validSelection();
  const QSignalBlocker block(combo_);
  // Index -1 selects nothing, which makes the placeholder appear.
  combo_->setCurrentIndex(selection ? combo_->findData(*selection) : -1);
}

void ImpressoraSelector::autoSelectSingleImpressora() {
  // The pending flag allows one scheduled report at a time, though both show() and setSelectedId()
  // come here.
  if (items_.size() != 1 || selectedId_ || autoSelectPending_) return;
  autoSelectPending_ = true;
  // Copied, because items_ may change before the timer fires.
  const QString only = items_.front().impressora.id;
  // After the current event: the owner may choose meanwhile, and a selector that is gone reports nothing.
  QTimer::singleShot(0, this, [this, only] {
    autoSelectPending_ = false;
    if (selectedId_) return;
    if (onChanged_) onChanged_(only);
  });
}

}  // namespace impressoras
