#pragma once

// The page of "/fichelas": the active workspace's fichelas in one folder per template, narrowed by a search
// text and one tag, with a selection mode for printing several together, and the actions on single fichelas
// (open in the editing overlay and save a new version, create, duplicate, delete), and printing: one fichela
// from its row, or every selected fichela in turn from the bulk print bar.
#include <cstdint>
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include "features/fichelas/data/fichela_repository.h"
#include "features/fichelas/domain/fichela_records.h"
#include "features/fichelas/presentation/fichela_folder_list.h"
#include "features/fichelas/presentation/fichela_list_logic.h"
#include "features/fichelas/presentation/fichela_navigation.h"
#include "platform/cells/async_value.h"
#include "platform/cells/cells.h"
#include "platform/time/scheduler.h"
#include "shared/core/app_context.h"
#include "shared/widgets/press_guard.h"

class QLineEdit;
class QPushButton;
namespace widgets {
class PlaceholderSection;
class ShellPage;
class StateStack;
}  // namespace widgets

namespace fichelas {

class BulkPrintBar;
class FichelaEditOverlay;

class FichelasScreen : public QWidget {
  Q_OBJECT

 public:
  // `scheduler` times the pause between the fichelas of a bulk print.
  explicit FichelasScreen(const core::AppContext& context,
                          timekit::Scheduler& scheduler = timekit::QtScheduler::instance(),
                          QWidget* parent = nullptr);
  ~FichelasScreen() override;

  widgets::ShellPage* page() const { return page_; }
  QLineEdit* searchField() const { return search_; }
  QPushButton* selectionToggle() const { return selectToggle_; }
  QPushButton* newButton() const { return new_; }
  widgets::PlaceholderSection* placeholder() const;
  FichelasFolderList* folderList() const { return list_; }
  BulkPrintBar* bulkBar() const { return bulkBar_; }
  FichelaEditOverlay* editOverlay() const { return overlay_; }
  bool isLoadingShown() const;
  // The list shown holds only the first fichelas by name; the rest is being read (or indexed).
  bool isPartial() const { return live_.hasValue() && shownPartial_; }

  // State, as the screen works on it.
  const QString& query() const { return query_; }
  const std::optional<QString>& tagFilter() const { return tagFilter_; }
  bool selectionMode() const { return selectionMode_; }
  QStringList selectedIds() const { return selectedOrder_; }
  const std::optional<FichelaListItem>& editingItem() const { return editingItem_; }
  const std::optional<FichelaListItem>& bootstrapItem() const { return bootstrapItem_; }
  // The fichela in the editor was deleted elsewhere while it was open.
  bool isEditingDeleted() const { return editingDeleted_; }
  // The visible items in the order of the merged list.
  QList<FichelaListItem> visible() const;
  int visibleCount() const { return visibleList_.count; }
  const QStringList& tags() const { return tags_; }
  const std::optional<QString>& printingId() const { return printingId_; }
  bool isBulkPrinting() const { return bulkPrinting_; }

  // Between two fichelas of a bulk print.
  static constexpr std::chrono::milliseconds bulkPrintPause{700};

 private:
  void redraw();
  void redrawBody();
  // The editing layer, above whatever the body shows (the list, or its empty, failed or loading state).
  void showEditor();
  // The fichela being edited left a complete list of its workspace: once the store confirms it was deleted,
  // the editor says so and stays open with what was typed.
  void checkEditingStillListed();
  QCoro::Task<void> confirmEditingDeleted(QString fichelaId);
  // Another workspace became active (a switch, or access lost): what was open belongs to the old one.
  void leaveWorkspace();
  // The merged list changed (a live list or the bootstrap item): index it again, or take the changed items
  // into the index when the list kept its shape.
  void refreshIndex();
  // Shows `index`, made from a list that is `partial` or whole, with its tags.
  void takeIndex(std::shared_ptr<FichelaListIndex> index, QStringList tags, bool partial);
  // Indexes a long list on a worker (sorting tens of thousands of names would stall the UI thread), the
  // list shown so far staying until it is done; a newer list replaces it.
  QCoro::Task<void> indexOffThread(QList<FichelaListItem> items, std::shared_ptr<FichelaListIndex> spare,
                                   bool partial, std::uint64_t generation);
  // Moves the keyboard focus off `leaving` (about to hide or disable) onto the screen, so that it does not
  // jump to the next control in the chain, where a keystroke would act on something else.
  void keepFocusOff(QWidget* leaving);
  void setTagFilterTapped(const QString& tag);
  void toggleSelectionMode();
  void toggleItemSelection(const QString& id);
  void clearSelection();
  void selectAllVisible();
  QList<FichelaListItem> mergedLatest() const;

  void openEditor(const FichelaListItem& item);
  void setEditing(std::optional<FichelaListItem> item);
  void closeEditor();
  QCoro::Task<void> saveFichela(std::optional<FichelaListItem> editing, QString nome, ValoresMap valores,
                                QStringList tags);
  QCoro::Task<void> deleteFichela(FichelaListItem item);
  QCoro::Task<void> duplicateFichela(FichelaListItem item);
  QCoro::Task<void> createFichela();
  void clearSearchAndFilter();
  QCoro::Task<void> printFichela(FichelaListItem item, std::int64_t quantity);
  QCoro::Task<void> runRowPrint(FichelaListItem item, std::int64_t quantity);
  QCoro::Task<void> printSelected(QList<FichelaListItem> visibleItems);

  cells::Container& container_;
  Navigate navigate_;
  timekit::Scheduler& scheduler_;
  // Row prints by fichela id: a double click on a quantity prints once.
  widgets::PressGuard rowPrints_;

  // State.
  QString query_;
  std::optional<QString> tagFilter_;
  bool saving_ = false;
  std::optional<QString> printingId_;
  std::optional<FichelaListItem> bootstrapItem_;
  std::optional<FichelaListItem> editingItem_;
  // The workspace the edited fichela belongs to, and whether it was deleted elsewhere while open.
  std::optional<QString> editingWorkspaceId_;
  bool editingDeleted_ = false;
  bool editingDeleteCheck_ = false;  // a read confirming the deletion is under way
  bool selectionMode_ = false;
  bool bulkPrinting_ = false;
  QStringList selectedOrder_;
  QSet<QString> selected_;
  bool bootstrapClearQueued_ = false;
  // A bulk print is past the press and still in its checks (the bar shows it as running only once they pass).
  bool bulkStarting_ = false;

  // The latest list and what was computed from it: the merged list indexed, its tags, and what the search
  // and the tag filter leave of it.
  cells::AsyncValue<FichelaList> live_;
  std::shared_ptr<FichelaListIndex> index_ = std::make_shared<FichelaListIndex>();
  bool shownPartial_ = false;  // index_ is of a list read in part
  // The index an earlier screen left over this list (with its row heights), tried before making one anew.
  std::shared_ptr<FichelaListIndex> spare_;
  QList<FichelaListItem> keptSource_;  // the list spare_ was made from, and its tags
  QStringList keptTags_;
  std::uint64_t generation_ = 0;  // of the latest list taken from the live list
  bool indexPending_ = false;     // the latest list is being indexed on a worker
  bool bootstrapDelivered_ = false;
  QStringList tags_;
  VisibleList visibleList_;
  bool filterStale_ = true;  // the index, the query or the tag filter changed since visibleList_
  bool listStale_ = true;    // the list has not been given the latest content
  QList<int> changedItems_;  // items changed in place since the list last got its content

  widgets::ShellPage* page_;
  QLineEdit* search_;
  QPushButton* selectToggle_;
  QPushButton* new_;
  widgets::StateStack* states_;
  FichelasFolderList* list_;
  BulkPrintBar* bulkBar_;
  FichelaEditOverlay* overlay_;
};

}  // namespace fichelas
