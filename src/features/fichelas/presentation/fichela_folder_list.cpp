#include "features/fichelas/presentation/fichela_folder_list.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/theme/app_theme.h"
#include "features/fichelas/presentation/fichela_view_helpers.h"
#include "features/templates/application/template_providers.h"
#include "platform/cells/widget_binding.h"
#include "shared/widgets/icons.h"
#include "shared/widgets/tag_chip_row.h"

namespace fichelas {

namespace {

constexpr int kCheckWidth = 32;

QToolButton* iconButton(AppIcon icon, const QString& tooltip, const QString& name) {
  auto* button = new QToolButton;
  button->setObjectName(name);
  button->setToolTip(tooltip);
  button->setIcon(appicons::icon(icon, AppTheme::color(AppTheme::muted), 18));
  button->setIconSize(QSize(18, 18));
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// Moves `widget` to `index` in `layout` when it is elsewhere.
void placeAt(QVBoxLayout* layout, QWidget* widget, int index) {
  if (QLayoutItem* item = layout->itemAt(index); item && item->widget() == widget) return;
  layout->removeWidget(widget);
  layout->insertWidget(index, widget);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------- row

FichelaFileRow::FichelaFileRow(const FolderListCallbacks& callbacks, QWidget* parent)
    : QWidget(parent), callbacks_(callbacks) {
  setObjectName(QStringLiteral("FichelaFileRow"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(12, 10, 14, 10);
  row->setSpacing(10);
  outer->addLayout(row);

  check_ = new QCheckBox;
  check_->setObjectName(QStringLiteral("selectBox"));
  check_->setFixedWidth(kCheckWidth);
  connect(check_, &QCheckBox::clicked, this, [this] {
    if (callbacks_.onToggleSelection) callbacks_.onToggleSelection(item_.fichela.id);
  });
  checkBlank_ = new QWidget;
  checkBlank_->setFixedWidth(kCheckWidth);
  row->addWidget(check_, 0, Qt::AlignTop);
  row->addWidget(checkBlank_);
  check_->hide();

  auto* icon = new QLabel;
  icon->setPixmap(appicons::pixmap(AppIcon::Document, AppTheme::color(AppTheme::muted), 20));
  icon->setFixedSize(22, 22);
  row->addWidget(icon, 0, Qt::AlignTop);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  name_ = styledLabel({}, AppTypography::textTheme().titleMedium, QStringLiteral("rowName"));
  version_ = styledLabel({}, AppTypography::textTheme().labelMedium, QStringLiteral("rowVersion"));
  tags_ = new TagChipRow;
  tags_->setOnTap([this](const QString& tag) {
    if (callbacks_.onTagTap) callbacks_.onTagTap(tag);
  });
  texts->addWidget(name_);
  texts->addWidget(version_);
  texts->addSpacing(2);
  texts->addWidget(tags_);
  row->addLayout(texts, 1);

  actions_ = new QWidget;
  auto* actions = new QHBoxLayout(actions_);
  actions->setContentsMargins(0, 0, 0, 0);
  actions->setSpacing(2);
  edit_ = iconButton(AppIcon::Edit, QStringLiteral("Editar"), QStringLiteral("editButton"));
  duplicate_ = iconButton(AppIcon::Copy, QStringLiteral("Duplicar"), QStringLiteral("duplicateButton"));
  delete_ = iconButton(AppIcon::Delete, QStringLiteral("Excluir"), QStringLiteral("deleteButton"));
  connect(edit_, &QToolButton::clicked, this, [this] {
    if (callbacks_.onOpen) callbacks_.onOpen(item_);
  });
  connect(duplicate_, &QToolButton::clicked, this, [this] {
    if (callbacks_.onDuplicate) callbacks_.onDuplicate(item_);
  });
  connect(delete_, &QToolButton::clicked, this, [this] {
    if (callbacks_.onDelete) callbacks_.onDelete(item_);
  });
  actions->addWidget(edit_);
  actions->addWidget(duplicate_);
  actions->addWidget(delete_);
  row->addWidget(actions_, 0, Qt::AlignVCenter);

  divider_ = divider();
  auto* indent = new QHBoxLayout;
  indent->setContentsMargins(kCheckWidth + 56, 0, 0, 0);
  indent->addWidget(divider_);
  outer->addLayout(indent);
}

void FichelaFileRow::setItem(const FichelaListItem& item) {
  if (hasItem_ && item == item_) return;
  const bool first = !hasItem_;
  hasItem_ = true;
  item_ = item;
  name_->setText(item.fichela.nome);
  version_->setText(QStringLiteral("v%1").arg(item.fichela.numeroVersaoAtual));
  tags_->setTags(item.fichela.tags, tags_->selectedTag());
  if (first && callbacks_.makePrintControls) {
    print_ = callbacks_.makePrintControls([this](std::int64_t quantity) {
      if (callbacks_.onPrint) callbacks_.onPrint(item_, quantity);
    });
    if (print_) static_cast<QHBoxLayout*>(actions_->layout())->addWidget(print_);
  }
}

void FichelaFileRow::setSelectedTag(const std::optional<QString>& tag) {
  if (tags_->selectedTag() != tag) tags_->setTags(item_.fichela.tags, tag);
}

void FichelaFileRow::setSelectionMode(bool on, bool selected) {
  if (selectionMode_ != on) {
    selectionMode_ = on;
    check_->setVisible(on);
    checkBlank_->setVisible(!on);
    actions_->setVisible(!on);
    setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
  }
  if (check_->isChecked() != selected) check_->setChecked(selected);
}

void FichelaFileRow::setPrinting(bool printing) {
  if (print_) print_->setProperty("printing", printing);
}

void FichelaFileRow::setLast(bool last) { divider_->setVisible(!last); }

QString FichelaFileRow::name() const { return name_->text(); }
QString FichelaFileRow::versionText() const { return version_->text(); }

void FichelaFileRow::mouseReleaseEvent(QMouseEvent* event) {
  if (selectionMode_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    if (callbacks_.onToggleSelection) callbacks_.onToggleSelection(item_.fichela.id);
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

// ---------------------------------------------------------------------------------------------------- folder

TemplateFolder::TemplateFolder(cells::Container& container, const QString& templateId,
                               const FolderListCallbacks& callbacks, QWidget* parent)
    : QWidget(parent), templateId_(templateId), callbacks_(callbacks) {
  setObjectName(QStringLiteral("TemplateFolder"));
  QVBoxLayout* column = surfaceColumn(this, QMargins(1, 1, 1, 1), 0);

  header_ = new QWidget;
  header_->setObjectName(QStringLiteral("folderHeader"));
  header_->setCursor(Qt::PointingHandCursor);
  header_->installEventFilter(this);
  auto* row = new QHBoxLayout(header_);
  row->setContentsMargins(16, 12, 16, 12);
  row->setSpacing(12);
  icon_ = new QLabel;
  icon_->setFixedSize(24, 24);
  row->addWidget(icon_);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  title_ = styledLabel({}, AppTypography::textTheme().titleLarge, QStringLiteral("folderTitle"));
  subtitle_ = styledLabel({}, AppTypography::textTheme().labelMedium, QStringLiteral("folderSubtitle"));
  texts->addWidget(title_);
  texts->addWidget(subtitle_);
  row->addLayout(texts, 1);
  chevron_ = new QLabel;
  chevron_->setFixedSize(20, 20);
  row->addWidget(chevron_);
  column->addWidget(header_);

  divider_ = divider();
  column->addWidget(divider_);
  rowsBox_ = new QWidget;
  rows_ = new QVBoxLayout(rowsBox_);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(0);
  column->addWidget(rowsBox_);

  cells::watch(this, container, templateProvider(templateId_),
               [this](const cells::AsyncValue<std::optional<LabelTemplate>>& state) {
                 template_ = state.hasValue() ? state.value() : std::nullopt;
                 updateHeader();
               });
  updateHeader();
}

void TemplateFolder::setGroup(const TemplateGroup& group, const QSet<QString>& keepIds) {
  group_ = group;
  QStringList order;
  order.reserve(group.items.size());
  for (int i = 0; i < group.items.size(); ++i) {
    const FichelaListItem& item = group.items[i];
    FichelaFileRow*& row = rowsById_[item.fichela.id];
    if (!row) row = new FichelaFileRow(callbacks_);
    row->setItem(item);
    row->setLast(i == group.items.size() - 1);
    placeAt(rows_, row, i);
    row->setVisible(true);
    order << item.fichela.id;
  }
  const QSet<QString> shown(order.begin(), order.end());
  for (auto it = rowsById_.begin(); it != rowsById_.end();) {
    if (shown.contains(it->first)) {
      ++it;
    } else if (keepIds.contains(it->first)) {
      it->second->setVisible(false);
      ++it;
    } else {
      delete it->second;
      it = rowsById_.erase(it);
    }
  }
  order_ = order;
  updateHeader();
}

void TemplateFolder::setRowState(const std::optional<QString>& selectedTag, bool selectionMode,
                                 const QSet<QString>& selectedIds, const std::optional<QString>& printingId) {
  for (const QString& id : order_) {
    FichelaFileRow* row = rowsById_.at(id);
    row->setSelectedTag(selectedTag);
    row->setSelectionMode(selectionMode, selectedIds.contains(id));
    row->setPrinting(printingId == id);
  }
}

void TemplateFolder::toggleExpanded() {
  expanded_ = !expanded_;
  updateHeader();
}

QString TemplateFolder::title() const { return title_->text(); }
QString TemplateFolder::subtitle() const { return subtitle_->text(); }

FichelaFileRow* TemplateFolder::row(const QString& fichelaId) const {
  auto it = rowsById_.find(fichelaId);
  return it == rowsById_.end() || it->second->isHidden() ? nullptr : it->second;
}

QStringList TemplateFolder::rowIds() const { return order_; }

void TemplateFolder::updateHeader() {
  const QColor muted = AppTheme::color(AppTheme::muted);
  icon_->setPixmap(appicons::icon(expanded_ ? AppIcon::FolderOpen : AppIcon::FolderClosed,
                                  AppTheme::color(AppTheme::accent), 22)
                       .pixmap(22, 22));
  chevron_->setPixmap(
      appicons::icon(expanded_ ? AppIcon::ChevronUp : AppIcon::ChevronDown, muted, 20).pixmap(20, 20));
  title_->setText(template_ ? template_->nome : group_.templateName.value_or(QStringLiteral("Template")));
  subtitle_->setText(QString::number(group_.items.size()) + QStringLiteral(" fichela(s) · template v") +
                     (template_ ? QString::number(template_->numeroVersaoAtual) : QStringLiteral("?")));
  divider_->setVisible(expanded_);
  rowsBox_->setVisible(expanded_);
}

bool TemplateFolder::eventFilter(QObject* watched, QEvent* event) {
  if (watched == header_ && event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton && header_->rect().contains(mouse->position().toPoint())) {
      toggleExpanded();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------------- list

FichelasFolderList::FichelasFolderList(cells::Container& container, const FolderListCallbacks& callbacks,
                                       QWidget* parent)
    : QWidget(parent), container_(container), callbacks_(callbacks) {
  setObjectName(QStringLiteral("FichelasFolderList"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea;
  scroll_->setObjectName(QStringLiteral("folderScroll"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("folderScrollContent"));
  scroll_->setStyleSheet(QStringLiteral("#folderScroll, #folderScrollContent { background: transparent; }"));
  content_ = new QVBoxLayout(content);
  content_->setContentsMargins(32, 16, 32, 24);
  content_->setSpacing(0);

  tagSection_ = new QWidget;
  auto* tags = new QVBoxLayout(tagSection_);
  tags->setContentsMargins(0, 0, 0, 16);
  tags->setSpacing(8);
  tags->addWidget(monoCaption(QStringLiteral("FILTRAR POR TAG"), QStringLiteral("tagCaption")));
  tagChips_ = new TagChipRow;
  tagChips_->setObjectName(QStringLiteral("tagFilterChips"));
  tagChips_->setOnTap([this](const QString& tag) {
    if (callbacks_.onTagTap) callbacks_.onTagTap(tag);
  });
  tags->addWidget(tagChips_);
  content_->addWidget(tagSection_);
  folders_ = new QVBoxLayout;
  folders_->setSpacing(12);
  content_->addLayout(folders_);
  content_->addStretch(1);
  scroll_->setWidget(content);
  outer->addWidget(scroll_);
}

void FichelasFolderList::update(const QList<TemplateGroup>& groups, const QStringList& tags,
                                const std::optional<QString>& selectedTag, const QSet<QString>& allIds,
                                bool selectionMode, const QSet<QString>& selectedIds,
                                const std::optional<QString>& printingId) {
  content_->setContentsMargins(32, 16, 32, selectionMode ? 84 : 24);
  tagSection_->setVisible(!tags.isEmpty());
  if (tagChips_->tags() != tags || tagChips_->selectedTag() != selectedTag)
    tagChips_->setTags(tags, selectedTag);

  QSet<QString> shown;
  for (int i = 0; i < groups.size(); ++i) {
    const TemplateGroup& group = groups[i];
    TemplateFolder*& folder = foldersById_[group.templateId];
    if (!folder) {
      if (refreshedTemplates_.insert(group.templateId).second)
        container_.invalidate(templateProvider(group.templateId));
      folder = new TemplateFolder(container_, group.templateId, callbacks_);
    }
    folder->setGroup(group, allIds);
    folder->setRowState(selectedTag, selectionMode, selectedIds, printingId);
    placeAt(folders_, folder, i);
    folder->setVisible(true);
    shown.insert(group.templateId);
  }
  // Folders with nothing visible stay (hidden, with their open state) while their fichelas exist.
  for (auto it = foldersById_.begin(); it != foldersById_.end();) {
    if (shown.contains(it->first)) {
      ++it;
      continue;
    }
    it->second->setGroup(TemplateGroup{it->first, std::nullopt, {}}, allIds);
    if (it->second->rowIds().isEmpty() && it->second->findChildren<FichelaFileRow*>().isEmpty()) {
      delete it->second;
      it = foldersById_.erase(it);
    } else {
      it->second->setVisible(false);
      ++it;
    }
  }
}

QList<TemplateFolder*> FichelasFolderList::folders() const {
  QList<TemplateFolder*> out;
  for (int i = 0; i < folders_->count(); ++i) {
    auto* folder = qobject_cast<TemplateFolder*>(folders_->itemAt(i)->widget());
    if (folder && !folder->isHidden()) out << folder;
  }
  return out;
}

TemplateFolder* FichelasFolderList::folder(const QString& templateId) const {
  auto it = foldersById_.find(templateId);
  return it == foldersById_.end() || it->second->isHidden() ? nullptr : it->second;
}

FichelaFileRow* FichelasFolderList::row(const QString& fichelaId) const {
  for (const auto& [id, folder] : foldersById_) {
    if (folder->isHidden()) continue;
    if (FichelaFileRow* row = folder->row(fichelaId)) return row;
  }
  return nullptr;
}

}  // namespace fichelas
