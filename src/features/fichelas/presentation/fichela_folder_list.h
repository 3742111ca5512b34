#pragma once

// The body of the fichelas screen: the tag filter chips and one folder per template, each with one row per
// fichela. Widgets are kept by key (template id, fichela id) and updated in place when the list changes, so a
// keystroke in the search only shows, hides and reorders rows.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include "features/fichelas/domain/fichela_records.h"
#include "features/fichelas/presentation/fichela_list_logic.h"
#include "features/templates/domain/template_records.h"
#include "platform/cells/async_value.h"
#include "platform/cells/cells.h"

class QCheckBox;
class QFrame;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class TagChipRow;

namespace fichelas {

// What rows and folders call; the screen fills it once.
struct FolderListCallbacks {
  std::function<void(const QString& tag)> onTagTap;
  std::function<void(const FichelaListItem&)> onOpen;
  std::function<void(const FichelaListItem&)> onDuplicate;
  std::function<void(const FichelaListItem&)> onDelete;
  std::function<void(const FichelaListItem&, std::int64_t quantity)> onPrint;
  std::function<void(const QString& fichelaId)> onToggleSelection;
  // Builds the print controls at the right end of a row (none: the row shows none), given the row's print
  // callback, which calls onPrint with the row's current item. The row sets their "printing" property.
  std::function<QWidget*(std::function<void(std::int64_t quantity)> print)> makePrintControls;
};

class FichelaFileRow : public QWidget {
  Q_OBJECT

 public:
  FichelaFileRow(const FolderListCallbacks& callbacks, QWidget* parent = nullptr);

  void setItem(const FichelaListItem& item);
  void setSelectedTag(const std::optional<QString>& tag);
  void setSelectionMode(bool on, bool selected);
  void setPrinting(bool printing);
  void setLast(bool last);

  const FichelaListItem& item() const { return item_; }
  QString name() const;
  QString versionText() const;
  QCheckBox* checkBox() const { return check_; }
  QToolButton* editButton() const { return edit_; }
  QToolButton* duplicateButton() const { return duplicate_; }
  QToolButton* deleteButton() const { return delete_; }
  TagChipRow* tagRow() const { return tags_; }
  QWidget* printControls() const { return print_; }

 protected:
  void mouseReleaseEvent(class QMouseEvent* event) override;

 private:
  const FolderListCallbacks& callbacks_;
  FichelaListItem item_;
  bool hasItem_ = false;
  bool selectionMode_ = false;
  QCheckBox* check_;
  QWidget* checkBlank_;
  QLabel* name_;
  QLabel* version_;
  TagChipRow* tags_;
  QWidget* actions_;
  QToolButton* edit_;
  QToolButton* duplicate_;
  QToolButton* delete_;
  QWidget* print_ = nullptr;
  QFrame* divider_;
};

class TemplateFolder : public QWidget {
  Q_OBJECT

 public:
  // Watches the template's cell (the screen refreshes its entry the first time it needs the id).
  TemplateFolder(cells::Container& container, const QString& templateId, const FolderListCallbacks& callbacks,
                 QWidget* parent = nullptr);

  // Shows the group's rows in its order; rows of other fichelas of this template are hidden, rows of ids in
  // neither the group nor `keepIds` are deleted.
  void setGroup(const TemplateGroup& group, const QSet<QString>& keepIds);
  void setRowState(const std::optional<QString>& selectedTag, bool selectionMode,
                   const QSet<QString>& selectedIds, const std::optional<QString>& printingId);

  const QString& templateId() const { return templateId_; }
  bool isExpanded() const { return expanded_; }
  void toggleExpanded();
  QString title() const;
  QString subtitle() const;
  QWidget* header() const { return header_; }
  FichelaFileRow* row(const QString& fichelaId) const;
  // The fichela ids of the visible rows, in order.
  QStringList rowIds() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void updateHeader();

  QString templateId_;
  const FolderListCallbacks& callbacks_;
  bool expanded_ = true;
  std::optional<LabelTemplate> template_;
  TemplateGroup group_;
  QWidget* header_;
  QLabel* icon_;
  QLabel* title_;
  QLabel* subtitle_;
  QLabel* chevron_;
  QFrame* divider_;
  QWidget* rowsBox_;
  QVBoxLayout* rows_;
  std::map<QString, FichelaFileRow*> rowsById_;
  QStringList order_;
};

class FichelasFolderList : public QWidget {
  Q_OBJECT

 public:
  FichelasFolderList(cells::Container& container, const FolderListCallbacks& callbacks,
                     QWidget* parent = nullptr);

  // `allIds`: every fichela of the merged list (rows of the others are dropped).
  void update(const QList<TemplateGroup>& groups, const QStringList& tags,
              const std::optional<QString>& selectedTag, const QSet<QString>& allIds, bool selectionMode,
              const QSet<QString>& selectedIds, const std::optional<QString>& printingId);

  QScrollArea* scrollArea() const { return scroll_; }
  TagChipRow* tagChips() const { return tagChips_; }
  QWidget* tagSection() const { return tagSection_; }
  // The folders on screen, in order.
  QList<TemplateFolder*> folders() const;
  TemplateFolder* folder(const QString& templateId) const;
  FichelaFileRow* row(const QString& fichelaId) const;

 private:
  cells::Container& container_;
  const FolderListCallbacks& callbacks_;
  QScrollArea* scroll_;
  QVBoxLayout* content_;
  QWidget* tagSection_;
  TagChipRow* tagChips_;
  QVBoxLayout* folders_;
  std::map<QString, TemplateFolder*> foldersById_;
  // Template entries refreshed since the screen opened: each is refreshed the first time it is needed.
  std::set<QString> refreshedTemplates_;
};

}  // namespace fichelas
