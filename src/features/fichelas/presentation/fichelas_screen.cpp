/*
 * Runs the fichela list page with its search, tag filter, selection, editor and printing. A
 * delivered list goes into `live_`, refreshIndex brings the index up to date, and redraw filters
 * it and shows the body and then the editor. User actions change fields and call redraw, where
 * `filterStale_` and `listStale_` decide how much is done again. Saving, deleting, copying,
 * creating and printing are coroutines that hold a QPointer to the screen and test it before
 * touching the screen after a wait. A new fichela lives in `bootstrapItem_` until the watched list
 * delivers it.
 */
#include "features/fichelas/presentation/fichelas_screen.h"

#include <QAction>
#include <QApplication>
#include <QCoroFuture>
#include <QFuture>
#include <QGridLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "features/auth/data/auth_providers.h"
#include "features/fichelas/application/fichela_providers.h"
#include "features/fichelas/domain/fichela_exception.h"
#include "features/fichelas/presentation/bulk_print_bar.h"
#include "features/fichelas/presentation/create_fichela_dialog.h"
#include "features/fichelas/presentation/fichela_edit_overlay.h"
#include "features/fichelas/presentation/fichela_print_support.h"
#include "features/impressoras/application/impressora_providers.h"
#include "features/impressoras/application/usb_device_providers.h"
#include "features/print/application/print_providers.h"
#include "features/print/application/printer_choice.h"
#include "features/templates/application/template_providers.h"
#include "features/workspace/application/workspace_providers.h"
#include "platform/cells/widget_binding.h"
#include "platform/text/text.h"
#include "platform/threads/run_off_thread.h"
#include "shared/theme/app_theme.h"
#include "shared/widgets/confirmation_dialog.h"
#include "shared/widgets/icons.h"
#include "shared/widgets/placeholder_section.h"
#include "shared/widgets/screen_action.h"
#include "shared/widgets/shell_page.h"
#include "shared/widgets/snackbar_host.h"
#include "shared/widgets/state_stack.h"

namespace fichelas {

using theme::AppTheme;
using widgets::AppIcon;
using widgets::showSnackbar;

namespace {

const QString kQuote = QStringLiteral("\"");

// The search field: 200 wide where there is room; in the smallest window (the page is 740 wide beside the
// navigation) it gives up a little of that so the top bar's texts and buttons keep theirs.
class SearchField : public QLineEdit {
 public:
  SearchField() {
    setMinimumWidth(160);
    setMaximumWidth(200);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }
  // Only the width is replaced. The height stays that of a normal line edit, and the fixed
  // vertical policy takes it from here.
  QSize sizeHint() const override { return {200, QLineEdit::sizeHint().height()}; }
};

// Lists of this many fichelas or more are indexed on a worker.
constexpr qsizetype kIndexOnWorkerFrom = 2000;

// The list's index as the last fichelas screen left it, with the list it was made from and its tags: a
// screen shown again over the same list takes it instead of sorting and measuring the whole list anew.
struct KeptIndex {
  // Null while nothing is kept, which is how the constructor tells that there is nothing to take.
  std::shared_ptr<FichelaListIndex> index;
  // Holding the list keeps its buffer alive, so no later list can be allocated at the same address
  // and pass sameList by accident.
  QList<FichelaListItem> source;
  QStringList tags;
};
// The cell's value is a shared pointer to a mutable struct: screens read the pointer once and
// write through it, so storing or taking an index changes the struct and leaves the cell's value
// as it is.
const cells::Cell<std::shared_ptr<KeptIndex>> keptIndexProvider(
    [](cells::Ref&) { return std::make_shared<KeptIndex>(); });

// Compares the shared buffer and not the elements, so the cost is the same for ten fichelas or ten
// thousand. Two equal lists built separately count as different, which costs no more than indexing
// again.
bool sameList(const QList<FichelaListItem>& a, const QList<FichelaListItem>& b) {
  return a.size() == b.size() && a.constData() == b.constData();
}

// Two things can be absent: the provider's value while it is loading or failed, and the workspace
// inside a loaded value. Both give nullopt, so callers have one case to handle.
std::optional<QString> activeWorkspaceId(cells::Container& container) {
  const auto state = container.read(workspace::activeWorkspaceProvider);
  if (const auto* ws = state.valueOrNull(); ws && *ws) return (*ws)->workspace.id;
  return std::nullopt;
}

}  // namespace

// Widgets are built first and the providers subscribed last, because the list watch may call
// redraw straight away and that uses the list, the bar and the overlay.
FichelasScreen::FichelasScreen(const core::AppContext& context, timekit::Scheduler& scheduler,
                               QWidget* parent)
    : QWidget(parent),
      container_(context.cells()),
      navigate_([context](const QString& location) { context.go(location); }),
      scheduler_(scheduler) {
  setObjectName(QStringLiteral("FichelasScreen"));

  search_ = new SearchField;
  search_->setObjectName(QStringLiteral("searchField"));
  search_->setPlaceholderText(QStringLiteral("Buscar nome ou tag…"));
  search_->addAction(appicons::icon(AppIcon::Search, AppTheme::color(AppTheme::muted), 18),
                     QLineEdit::LeadingPosition);
  search_->setStyleSheet(QStringLiteral("QLineEdit#searchField { padding: 6px 10px 6px 4px; }"));
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& typed) {
    // Compared after trimming, so typing a space at either end neither filters again nor moves the
    // scroll position.
    const QString query = text::trim(typed);
    if (query == query_) return;
    query_ = query;
    filterStale_ = true;
    redraw();
    // Other rows: the first of them is shown, not whatever lies at the old scroll offset.
    list_->scrollToTop();
  });

  selectToggle_ = new QPushButton;
  selectToggle_->setObjectName(QStringLiteral("selectionToggle"));
  AppTheme::setButtonVariant(selectToggle_, AppTheme::ButtonVariant::Outlined);
  selectToggle_->setCursor(Qt::PointingHandCursor);
  selectToggle_->setIconSize(QSize(18, 18));
  connect(selectToggle_, &QPushButton::clicked, this, [this] { toggleSelectionMode(); });

  new_ = new QPushButton(QStringLiteral("Nova fichela"));
  new_->setObjectName(QStringLiteral("newFichelaButton"));
  AppTheme::setButtonVariant(new_, AppTheme::ButtonVariant::Filled);
  new_->setIcon(appicons::icon(AppIcon::Plus, Qt::white, 18));
  new_->setIconSize(QSize(18, 18));
  new_->setCursor(Qt::PointingHandCursor);
  connect(new_, &QPushButton::clicked, this, [this] { createFichela(); });

  auto* body = new QWidget;
  body->setObjectName(QStringLiteral("fichelasBody"));
  AppTheme::setRole(body, "page");
  body->setAttribute(Qt::WA_StyledBackground, true);
  // The states, the bulk bar and the editor overlay share the grid's single cell, so they lie over
  // one another; visibility and raise() decide what is seen on top.
  auto* stack = new QGridLayout(body);
  stack->setContentsMargins(0, 0, 0, 0);
  list_ = new FichelasFolderList(container_);
  list_->setOnTagTap([this](const QString& tag) { setTagFilterTapped(tag); });
  list_->setOnOpen([this](const FichelaListItem& item) { openEditor(item); });
  list_->setOnDuplicate([this](const FichelaListItem& item) { duplicateFichela(item); });
  list_->setOnDelete([this](const FichelaListItem& item) { deleteFichela(item); });
  list_->setOnToggleSelection([this](const QString& id) { toggleItemSelection(id); });
  list_->setOnPrint(
      [this](const FichelaListItem& item, std::int64_t quantity) { printFichela(item, quantity); });
  states_ = new widgets::StateStack(list_);
  stack->addWidget(states_, 0, 0);
  bulkBar_ = new BulkPrintBar;
  bulkBar_->setOnSelectAll([this] { selectAllVisible(); });
  bulkBar_->setOnClear([this] { clearSelection(); });
  // The visible fichelas are collected at the press, so the run works on its own copy and is not
  // affected by later searches or lists.
  bulkBar_->setOnPrint([this] { printSelected(visible()); });
  stack->addWidget(bulkBar_, 0, 0, Qt::AlignBottom);
  overlay_ = new FichelaEditOverlay(container_, navigate_, body);
  overlay_->setOnScrimTap([this] { closeEditor(); });
  overlay_->content()->setOnClose([this] { closeEditor(); });
  // Saves against the fichela shown at the moment of the press.
  overlay_->content()->setOnSave([this](QString nome, ValoresMap valores, QStringList tags) {
    return saveFichela(editingItem_, std::move(nome), std::move(valores), std::move(tags));
  });
  stack->addWidget(overlay_, 0, 0);

  page_ =
      new widgets::ShellPage(QStringLiteral("Fichelas"), QStringLiteral("Instâncias prontas para imprimir"),
                             body, {search_, selectToggle_, new_});
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(page_);

  // Taken before the first list arrives (it may arrive at once).
  const std::shared_ptr<KeptIndex> kept = container_.read(keptIndexProvider);
  if (kept->index) {
    // The exchange empties the kept entry, so a second screen cannot take the same index. That
    // matters because refreshIndex updates an index in place.
    KeptIndex taken = std::exchange(*kept, KeptIndex{});
    // Waits here until refreshIndex either takes it whole for an unchanged list or passes it to
    // the making of a new index.
    spare_ = std::move(taken.index);
    index_ = std::make_shared<FichelaListIndex>();
    keptSource_ = std::move(taken.source);
    keptTags_ = std::move(taken.tags);
  }
  // The order counts: the index is made from `live_`, redraw shows that index, and the last step
  // looks up the edited fichela in it.
  cells::watch(this, container_, workspaceFichelasProvider,
               [this](const cells::AsyncValue<FichelaList>& state) {
                 live_ = state;
                 refreshIndex();
                 redraw();
                 checkEditingStillListed();
               });
  // The version numbers themselves do not matter; any change of the session ends what was tied to
  // the old workspace.
  cells::listen(this, container_, workspace::workspaceSessionVersionProvider,
                [this](const int&, const int&) { leaveWorkspace(); });
  cells::listen(this, container_, workspace::activeWorkspaceProvider,
                [this](const cells::AsyncValue<std::optional<workspace::UserWorkspace>>&,
                       const cells::AsyncValue<std::optional<workspace::UserWorkspace>>& next) {
                  // Only a settled change: the workspace is recomputed (loading) at every change of the
                  // user's memberships and usually settles on the same one.
                  if (next.isLoading() || !editingWorkspaceId_) return;
                  // A settled state with no active workspace is treated like a change to another
                  // one.
                  const std::optional<workspace::UserWorkspace> active = workspace::activeWorkspaceOf(next);
                  if (!active || active->workspace.id != *editingWorkspaceId_) leaveWorkspace();
                });
  // Never shown: keeps the printer list subscribed and loaded while the screen is up, so prints find it
  // ready.
  cells::watch(this, container_, impressoras::workspaceImpressorasProvider,
               [](const cells::AsyncValue<QList<impressoras::LabelImpressora>>&) {});
}

// An index that includes `bootstrapItem_` is not kept, because the next screen starts without that
// item. The size test also leaves out the empty index that redrawBody puts in place while there is
// no list.
FichelasScreen::~FichelasScreen() {
  // What this screen indexed and measured serves the next one over the same list: only an index of the
  // latest list (not one a newer list is replacing on a worker).
  if (live_.hasValue() && !shownPartial_ && !indexPending_ && !bootstrapItem_ && index_->size() > 0) {
    *container_.read(keptIndexProvider) = KeptIndex{std::move(index_), mergedLatest(), tags_};
  }
}

bool FichelasScreen::isLoadingShown() const { return states_->view() == widgets::StateStack::View::Loading; }

widgets::PlaceholderSection* FichelasScreen::placeholder() const { return states_->placeholder(); }

// With no list loaded the result is made from the bootstrap item alone, or is empty if there is
// none.
QList<FichelaListItem> FichelasScreen::mergedLatest() const {
  const FichelaList* live = live_.valueOrNull();
  return mergeWithBootstrap(live ? live->items : QList<FichelaListItem>{}, bootstrapItem_).items;
}

// Walks the ranks, which give the display order, and maps each to its slot, the position in
// items(). The two differ because a rename may move a row while the fichela stays in its slot.
QList<FichelaListItem> FichelasScreen::visible() const {
  QList<FichelaListItem> out;
  if (!live_.hasValue()) return out;
  out.reserve(visibleList_.count);
  const QList<FichelaListItem>& items = index_->items();
  for (int rank = 0; rank < index_->size(); ++rank) {
    const int slot = index_->slotAt(rank);
    if (visibleList_.isVisible(slot)) out.append(items[slot]);
  }
  return out;
}

// Brings the index in line with `live_` and the bootstrap item, trying the cheapest way first:
// update in place, take the kept index, make a new one. It only sets flags and fields, so the
// caller has to call redraw afterwards.
void FichelasScreen::refreshIndex() {
  // An index still being made is of an older list from here on.
  const std::uint64_t generation = ++generation_;
  // Cleared here because a job still running for an older generation does not clear it when it
  // finishes.
  indexPending_ = false;
  if (!live_.hasValue()) return;
  const bool partial = live_.value().partial;
  const MergeResult merged = mergeWithBootstrap(live_.value().items, bootstrapItem_);
  bootstrapDelivered_ = merged.bootstrapDelivered;
  // A result means the same fichelas are listed, perhaps with changed contents. No result means a
  // different list, which needs another index.
  if (const std::optional<FichelaListIndex::Update> update = index_->update(merged.items)) {
    shownPartial_ = partial;
    // The same fichelas: the changed ones are updated in their slots, the rows stay (a renamed one may
    // move within its folder).
    if (update->changed.isEmpty()) return;
    // Added to and not replaced: redrawBody can return before handing changes to the list widget,
    // for instance when the filter leaves no rows, and several updates may gather until it does.
    changedItems_ += update->changed;
    listStale_ = true;
    if (update->tagsChanged) tags_ = collectTags(index_->items());
    // What the search and the tag filter leave stays unless a name, tags or a template name changed.
    if (update->filterChanged) filterStale_ = true;
    return;
  }
  // Another list. The one an earlier screen left, unchanged since: taken as it is.
  if (!partial && spare_ && sameList(keptSource_, merged.items)) {
    keptSource_.clear();
    // Both exchanges leave the members empty, so the kept index is taken only once and its tags
    // need not be collected again.
    takeIndex(std::exchange(spare_, nullptr), std::exchange(keptTags_, {}), partial);
    return;
  }
  // A list read in part is indexed on its own; the earlier screen's index waits for the whole one.
  std::shared_ptr<FichelaListIndex> spare = partial ? nullptr : std::exchange(spare_, nullptr);
  keptSource_.clear();
  keptTags_.clear();
  // A list of 1999 is indexed right here and is ready when this method returns. With 2000 the work
  // goes to a worker, and `index_` stays as it was until the result arrives.
  if (merged.items.size() >= kIndexOnWorkerFrom) {
    // Lets redrawBody show loading instead of claiming that there are no fichelas while the new
    // index is being made.
    indexPending_ = true;
    indexOffThread(merged.items, std::move(spare), partial, generation);
    return;
  }
  std::shared_ptr<FichelaListIndex> index = indexOf(merged.items, std::move(spare), false);
  QStringList tags = collectTags(index->items());
  takeIndex(std::move(index), std::move(tags), partial);
}

// Index, tags and the partial mark are replaced together so that they describe the same list.
// Changes gathered for the old index are dropped, and both flags make the next redraw filter and
// fill the list anew.
void FichelasScreen::takeIndex(std::shared_ptr<FichelaListIndex> index, QStringList tags, bool partial) {
  index_ = std::move(index);
  tags_ = std::move(tags);
  shownPartial_ = partial;
  changedItems_.clear();
  filterStale_ = true;
  listStale_ = true;
}

// The list and the spare index are taken by value, because the caller does not wait and its own
// variables are gone once this coroutine suspends.
QCoro::Task<void> FichelasScreen::indexOffThread(QList<FichelaListItem> items,
                                                 std::shared_ptr<FichelaListIndex> spare, bool partial,
                                                 std::uint64_t generation) {
  struct Made {
    std::shared_ptr<FichelaListIndex> index;
    QStringList tags;
  };
  QPointer<FichelasScreen> self(this);
  // The job captures only the items and the spare index, no member of the screen, so it can finish
  // after the screen has closed.
  QFuture<Made> made = threads::runOffThread<Made>([items = std::move(items), spare = std::move(spare)] {
    Made out{indexOf(items, spare, true), {}};
    out.tags = collectTags(out.index->items());
    return out;
  });
  Made result = co_await made;
  // Tested before `generation_`, which is itself a member of the screen.
  if (!self) co_return;
  if (generation != generation_) {
    // A newer list came meanwhile: this index may still serve it (the same fichelas) when it is made.
    if (!partial && !spare_) spare_ = std::move(result.index);
    co_return;
  }
  // Reached only by the job of the latest generation, so an older result cannot end the wait for a
  // newer one.
  indexPending_ = false;
  takeIndex(std::move(result.index), std::move(result.tags), partial);
  redraw();
}

// Called before a widget is disabled or hidden, since Qt would otherwise move its focus on to the
// next widget in the tab order. The walk goes up through the parents, so focus on a child, such as
// the copies field inside the bar, counts as well.
void FichelasScreen::keepFocusOff(QWidget* leaving) {
  for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
    if (w == leaving) {
      setFocus(Qt::OtherFocusReason);
      return;
    }
  }
}

// The body goes first for two reasons: it may clear `tags_`, which the editor shows as
// suggestions, and it raises the bulk bar, which the overlay must then be raised above.
void FichelasScreen::redraw() {
  redrawBody();
  showEditor();
}

void FichelasScreen::redrawBody() {
  // While the list is only its first fichelas, nothing that counts the whole list is shown: no folder
  // counts, no selection (its bar counts the visible fichelas), no "nothing here" (the rest may hold it).
  const bool partial = isPartial();
  if (partial) keepFocusOff(selectToggle_);
  selectToggle_->setEnabled(!partial);
  selectToggle_->setText(selectionMode_ ? QStringLiteral("Cancelar") : QStringLiteral("Selecionar"));
  selectToggle_->setIcon(selectionMode_
                             ? appicons::icon(AppIcon::Close, AppTheme::color(AppTheme::ink), 18)
                             : appicons::icon(AppIcon::Checklist, AppTheme::color(AppTheme::ink), 18));

  auto hideBar = [this] {
    keepFocusOff(bulkBar_);
    bulkBar_->hide();
  };

  // Covers loading and failure. The leftovers of the last list are dropped and both flags set, so
  // the next list is filtered and handed over in full.
  if (!live_.hasValue()) {
    hideBar();
    if (live_.hasError()) {
      states_->showPlaceholder(QStringLiteral("Não foi possível carregar fichelas."), live_.errorMessage());
    } else {
      states_->showLoading();
    }
    tags_.clear();
    visibleList_ = VisibleList{};
    // Replaced by a new empty index instead of being cleared, because setContent was given the old
    // one as a shared pointer.
    index_ = std::make_shared<FichelaListIndex>();
    filterStale_ = listStale_ = true;
    changedItems_.clear();
    return;
  }

  if (bootstrapDelivered_ && !bootstrapClearQueued_) {
    // The item is dropped in a queued call, because doing it here would start another refresh and
    // redraw inside this one. The flag keeps repeated redraws from queueing it twice.
    bootstrapClearQueued_ = true;
    QTimer::singleShot(0, this, [this] {
      bootstrapClearQueued_ = false;
      // Leaving the workspace or deleting the fichela may have dropped the item before this call
      // ran.
      if (!bootstrapItem_) return;
      bootstrapItem_.reset();
      refreshIndex();
      redraw();
    });
  }
  // A new filter result also means new list content. An action that only ticks a row sets neither
  // flag, so it skips both the filtering and setContent.
  if (filterStale_) {
    visibleList_ = index_->filter(query_, tagFilter_);
    filterStale_ = false;
    listStale_ = true;
  }

  if (visibleList_.count == 0) {
    hideBar();
    // Loading is tested first, because the rest of a partial list, or the index still being made,
    // may contain matches. After that an empty index means the workspace has no fichelas, and a
    // filled one means that the search or the tag left none.
    if (partial || indexPending_) {
      states_->showLoading();
    } else if (index_->items().isEmpty()) {
      states_->showPlaceholder(QStringLiteral("Nenhuma fichela neste workspace ainda."),
                               QStringLiteral("Crie uma fichela a partir de um template."));
    } else {
      states_->showPlaceholder(QStringLiteral("Nenhuma fichela encontrada."),
                               QStringLiteral("Tente outro termo ou remova os filtros de tag."));
    }
    // `listStale_` is still set here, so the content reaches the list widget as soon as there are
    // rows to show.
    return;
  }

  // Passed on at every redraw, unlike the content, because selection and the busy mark change
  // without making the list stale.
  list_->setRowState(selectionMode_, selected_, printingId_);
  list_->setCountsHeldBack(partial);
  if (listStale_) {
    list_->setContent(index_, visibleList_.folders, tags_, tagFilter_, changedItems_);
    listStale_ = false;
    changedItems_.clear();
  }
  states_->showList();

  if (selectionMode_ && !partial) {
    // Counts only the selected fichelas that the filter lets through: with five ticked and two of
    // them visible the bar says two, the number printSelected would print.
    int selectedCount = 0;
    for (const QString& id : selectedOrder_)
      selectedCount += visibleList_.isVisible(index_->find(id)) ? 1 : 0;
    // Off while a run is being prepared or is under way, and when no ticked fichela is visible.
    const bool canPrint = selectedCount > 0 && !bulkPrinting_ && !bulkStarting_;
    if (!canPrint) keepFocusOff(bulkBar_->printButton());
    bulkBar_->setState(selectedCount, visibleList_.count, bulkPrinting_, canPrint);
    bulkBar_->show();
    bulkBar_->raise();
  } else {
    hideBar();
  }
}

// Gives the overlay the full editing state at each redraw, so callers only set the fields and need
// not know which part of the editor depends on them.
void FichelasScreen::showEditor() {
  // Over whatever the body shows: the editor stays until the user closes it, also when its fichela leaves
  // the list (deleted elsewhere, the list emptied by it) or the list fails, so nothing typed goes unseen.
  if (editingItem_) {
    overlay_->content()->setTagSuggestions(tags_);
    overlay_->content()->setSaving(saving_);
    overlay_->content()->setItem(*editingItem_);
    overlay_->content()->setDeletedElsewhere(editingDeleted_);
    overlay_->show();
    overlay_->raise();
  } else {
    overlay_->hide();
    overlay_->content()->clear();
  }
}

// Decides whether the edited fichela needs a lookup in the store. Only a complete list can show
// that something is missing, and `editingDeleteCheck_` allows one lookup at a time.
void FichelasScreen::checkEditingStillListed() {
  if (!editingItem_ || editingDeleted_ || editingDeleteCheck_ || !live_.hasValue() || live_.value().partial)
    return;
  // A list of another workspace lacks the fichela for a different reason, so it is not taken as a
  // sign of deletion.
  if (!editingWorkspaceId_ || activeWorkspaceId(container_) != editingWorkspaceId_) return;
  if (index_->find(editingItem_->fichela.id) >= 0) return;
  // Started and not awaited: the lookup goes on by itself and updates the editor when it ends.
  confirmEditingDeleted(editingItem_->fichela.id);
}

QCoro::Task<void> FichelasScreen::confirmEditingDeleted(QString fichelaId) {
  QPointer<FichelasScreen> self(this);
  editingDeleteCheck_ = true;
  std::shared_ptr<FichelaRepository> repo = container_.read(fichelaRepositoryProvider);
  // Stays false when the read throws, so a failed read ends like a fichela that still exists.
  bool deleted = false;
  try {
    // The list only lacks it: the stored document says whether it was deleted.
    const std::optional<LabelFichela> stored = co_await repo->getFichela(fichelaId);
    // Both a document that is gone and one marked `deletado` count as deleted.
    deleted = !stored || stored->deletado;
  } catch (...) {
    // Unreadable now: nothing is claimed; the next list tries again.
  }
  if (!self) co_return;
  editingDeleteCheck_ = false;
  // During the wait the editor may have been closed or moved on to another fichela, so the mark is
  // set only if the same id is still open.
  if (!deleted || !editingItem_ || editingItem_->fichela.id != fichelaId) co_return;
  editingDeleted_ = true;
  showEditor();
}

// Closes the editor and drops the newly created item, both of which belong to the workspace being
// left. The index is refreshed only when there was such an item, because only then does the merged
// list change.
void FichelasScreen::leaveWorkspace() {
  if (!editingItem_ && !bootstrapItem_) return;
  editingItem_.reset();
  editingWorkspaceId_.reset();
  editingDeleted_ = false;
  if (bootstrapItem_) {
    bootstrapItem_.reset();
    refreshIndex();
  }
  redraw();
}

// One tag can be active at a time: tapping it again removes the filter, and tapping another
// replaces it.
void FichelasScreen::setTagFilterTapped(const QString& tag) {
  if (tagFilter_ == tag) {
    tagFilter_.reset();
  } else {
    tagFilter_ = tag;
  }
  filterStale_ = true;
  redraw();
  list_->scrollToTop();
}

// Entering and leaving both start from an empty selection, so ticks from an earlier round do not
// come back.
void FichelasScreen::toggleSelectionMode() {
  selectionMode_ = !selectionMode_;
  selectedOrder_.clear();
  selected_.clear();
  redraw();
}

// `selected_` answers whether a row is ticked and `selectedOrder_` remembers the order of ticking.
// They hold the same ids, so any change has to be made to both.
void FichelasScreen::toggleItemSelection(const QString& id) {
  if (selected_.contains(id)) {
    selected_.remove(id);
    selectedOrder_.removeOne(id);
  } else {
    selected_.insert(id);
    selectedOrder_.append(id);
  }
  redraw();
}

void FichelasScreen::clearSelection() {
  selected_.clear();
  selectedOrder_.clear();
  redraw();
}

// Replaces the selection instead of adding to it: fichelas ticked earlier but hidden by the
// current filter are no longer selected. The ids go in by display order.
void FichelasScreen::selectAllVisible() {
  selected_.clear();
  selectedOrder_.clear();
  const QList<FichelaListItem>& items = index_->items();
  for (int rank = 0; rank < index_->size(); ++rank) {
    const int slot = index_->slotAt(rank);
    if (!visibleList_.isVisible(slot)) continue;
    selected_.insert(items[slot].fichela.id);
    selectedOrder_.append(items[slot].fichela.id);
  }
  redraw();
}

// Only resets the fields; the caller redraws after it has set the new item as well.
void FichelasScreen::clearSearchAndFilter() {
  query_.clear();
  tagFilter_.reset();
  filterStale_ = true;
  // Without the blocker, clearing the field would run the textChanged handler. `query_` is already
  // empty by then, so the handler has nothing left to do.
  const QSignalBlocker quiet(search_);
  search_->clear();
}

// Queued so that the row's own event handler returns before the redraw, which may change that row.
// The item is copied because the reference may not last that long, and closing the screen cancels
// the call.
void FichelasScreen::openEditor(const FichelaListItem& item) {
  QTimer::singleShot(0, this, [this, item] {
    setEditing(item);
    redraw();
  });
}

// Queued like openEditor, because the request comes from inside the overlay that the redraw will
// hide and clear.
void FichelasScreen::closeEditor() {
  QTimer::singleShot(0, this, [this] {
    setEditing(std::nullopt);
    redraw();
  });
}

// Setting the same fichela again, as after a save, replaces its data but keeps the remembered
// workspace and the deleted mark. A different one, or none, resets both.
void FichelasScreen::setEditing(std::optional<FichelaListItem> item) {
  const bool same = item && editingItem_ && item->fichela.id == editingItem_->fichela.id;
  editingItem_ = std::move(item);
  if (same) return;
  editingWorkspaceId_ = editingItem_ ? activeWorkspaceId(container_) : std::nullopt;
  editingDeleted_ = false;
  // The fichela may already be absent from the current list, and without this the check would wait
  // for the next one.
  checkEditingStillListed();
}

// `editing` is a copy made at the press, so the save goes to that fichela even if the editor
// changes during the wait.
QCoro::Task<void> FichelasScreen::saveFichela(std::optional<FichelaListItem> editing, QString nome,
                                              ValoresMap valores, QStringList tags) {
  if (!editing) co_return;
  const FichelaListItem item = *editing;
  const firebaseauth::AuthState user = container_.read(auth::currentUserProvider);
  if (!user) co_return;
  QPointer<FichelasScreen> self(this);
  std::shared_ptr<FichelaRepository> repo = container_.read(fichelaRepositoryProvider);
  saving_ = true;
  redraw();
  // Captures by reference, which holds because this coroutine awaits the action below and its
  // locals outlive it.
  const auto action = [&]() -> QCoro::Task<void> {
    const LabelFichela updated = co_await repo->editFichela(item.fichela.id, user->uid, nome, tags, valores);
    // The saved fichela carries only its version number, so the version is read back to give the
    // editor a complete item.
    const std::optional<FichelaVersion> version =
        co_await repo->getFichelaVersion(updated.id, updated.versaoAtual);
    if (self) {
      setEditing(FichelaListItem{updated, version, item.templateName, item.templateVersionNumber});
      redraw();
      showSnackbar(this, QStringLiteral("Nova versão salva."));
    }
  };
  // Gives nullopt when the action succeeded and otherwise the text to show, so a failure of the
  // save becomes a message.
  const std::optional<QString> failure = co_await screenaction::failureOf<FichelaException>(
      action(), screenaction::saveFailure(QStringLiteral("Não foi possível salvar a fichela.")));
  if (failure && self) showSnackbar(this, *failure);
  if (!self) co_return;
  // Reached after success and after failure, so a failed save makes the editor usable again. The
  // redraw inside the action still ran with the mark set.
  saving_ = false;
  redraw();
}

// The item is taken by value, because the row it came from may be gone by the time the dialog is
// answered.
QCoro::Task<void> FichelasScreen::deleteFichela(FichelaListItem item) {
  QPointer<FichelasScreen> self(this);
  widgets::ConfirmationDialogOptions options;
  options.title = QStringLiteral("Excluir fichela?");
  options.message =
      QStringLiteral("A fichela ") + kQuote + item.fichela.nome + kQuote +
      QStringLiteral(" será removida da lista. O histórico de impressões continua disponível no log.");
  options.confirmLabel = QStringLiteral("Excluir");
  options.destructive = true;
  const bool confirmed = co_await widgets::showConfirmationDialog(this, options);
  if (!confirmed || !self) co_return;
  // Read after the confirmation, so the deletion is recorded under the user signed in at that
  // moment; with nobody signed in it ends silently.
  const firebaseauth::AuthState user = container_.read(auth::currentUserProvider);
  if (!user) co_return;
  std::shared_ptr<FichelaRepository> repo = container_.read(fichelaRepositoryProvider);
  const QString id = item.fichela.id;
  const auto action = [&]() -> QCoro::Task<void> {
    co_await repo->deleteFichela(id, user->uid);
    if (!self) co_return;
    // The id leaves the selection, the editor and the bootstrap item before the single redraw. The
    // row of a listed fichela goes when the watched list delivers its next state.
    selected_.remove(id);
    selectedOrder_.removeOne(id);
    if (editingItem_ && editingItem_->fichela.id == id) setEditing(std::nullopt);
    if (bootstrapItem_ && bootstrapItem_->fichela.id == id) {
      bootstrapItem_.reset();
      refreshIndex();
    }
    redraw();
    showSnackbar(this, QStringLiteral("Fichela excluída."));
  };
  const std::optional<QString> failure = co_await screenaction::failureOf<FichelaException>(
      action(), screenaction::saveFailure(QStringLiteral("Não foi possível excluir a fichela.")));
  if (failure && self) showSnackbar(this, *failure);
}

QCoro::Task<void> FichelasScreen::duplicateFichela(FichelaListItem item) {
  QPointer<FichelasScreen> self(this);
  widgets::ConfirmationDialogOptions options;
  options.title = QStringLiteral("Criar cópia da fichela?");
  options.message = QStringLiteral("Uma nova fichela será criada com os mesmos valores de ") + kQuote +
                    item.fichela.nome + kQuote +
                    QStringLiteral(". Você poderá editar os campos antes de imprimir.");
  options.confirmLabel = QStringLiteral("Criar cópia");
  const bool confirmed = co_await widgets::showConfirmationDialog(this, options);
  if (!confirmed || !self) co_return;
  const firebaseauth::AuthState user = container_.read(auth::currentUserProvider);
  const std::optional<QString> workspaceId = activeWorkspaceId(container_);
  // Without a user or an active workspace the copy has no owner or place, so nothing is created
  // and no message is shown.
  if (!user || !workspaceId) co_return;
  std::shared_ptr<FichelaRepository> repo = container_.read(fichelaRepositoryProvider);
  std::shared_ptr<templates::TemplateRepository> templates =
      container_.read(templates::templateRepositoryProvider);
  const auto action = [&]() -> QCoro::Task<void> {
    std::optional<FichelaVersion> source = item.currentVersion;
    // Read only if the list item did not bring its current version. If there is still none, the
    // copy is created without values.
    if (!source) source = co_await repo->getFichelaVersion(item.fichela.id, item.fichela.versaoAtual);
    std::optional<ValoresMap> valores;
    if (source) valores = source->valores;
    const LabelFichela copy =
        co_await repo->createFichela(*workspaceId, user->uid, item.fichela.nome + QStringLiteral(" (cópia)"),
                                     item.fichela.templateId, item.fichela.tags, valores);
    // The version and the template are read so that the copy can be shown as a full list item
    // before the watched list contains it.
    const std::optional<FichelaVersion> version = co_await repo->getFichelaVersion(copy.id, copy.versaoAtual);
    const std::optional<templates::LabelTemplate> templ =
        co_await templates->getTemplate(item.fichela.templateId);
    if (!self) co_return;
    // Name and version number come from the template as stored now. If it cannot be found, the
    // copy takes over what the original's list item said.
    FichelaListItem copyItem{
        copy, version, templ ? std::optional<QString>(templ->nome) : item.templateName,
        templ ? std::optional<std::int64_t>(templ->numeroVersaoAtual) : item.templateVersionNumber};
    // The filters go first so that the copy is not hidden by a search typed earlier, and the item
    // is set before refreshIndex, which merges it into the list.
    clearSearchAndFilter();
    bootstrapItem_ = copyItem;
    refreshIndex();
    redraw();
    openEditor(copyItem);
    showSnackbar(this, QStringLiteral("Cópia criada."));
  };
  const std::optional<QString> failure = co_await screenaction::failureOf<FichelaException>(
      action(), screenaction::saveFailure(QStringLiteral("Não foi possível criar a cópia.")));
  if (failure && self) showSnackbar(this, *failure);
}

QCoro::Task<void> FichelasScreen::createFichela() {
  QPointer<FichelasScreen> self(this);
  // Taken from the latest list and not from `tags_`, which can still belong to an older index
  // while a worker makes the new one.
  const QStringList suggestions = collectTags(mergedLatest());
  const std::optional<CreateFichelaRequest> request =
      co_await showCreateFichelaDialog(this, container_, suggestions);
  if (!request || !self) co_return;
  const firebaseauth::AuthState user = container_.read(auth::currentUserProvider);
  const std::optional<QString> workspaceId = activeWorkspaceId(container_);
  if (!user || !workspaceId) co_return;
  std::shared_ptr<FichelaRepository> repo = container_.read(fichelaRepositoryProvider);
  std::shared_ptr<templates::TemplateRepository> templates =
      container_.read(templates::templateRepositoryProvider);
  const auto action = [&]() -> QCoro::Task<void> {
    const LabelFichela created = co_await repo->createFichela(*workspaceId, user->uid, request->nome,
                                                              request->templateId, request->tags);
    const std::optional<FichelaVersion> version =
        co_await repo->getFichelaVersion(created.id, created.versaoAtual);
    const std::optional<templates::LabelTemplate> templ =
        co_await templates->getTemplate(request->templateId);
    if (!self) co_return;
    // Unlike a copy, a new fichela has no earlier item to fall back on, so the template fields
    // stay empty if the template cannot be found.
    FichelaListItem item{created, version, templ ? std::optional<QString>(templ->nome) : std::nullopt,
                         templ ? std::optional<std::int64_t>(templ->numeroVersaoAtual) : std::nullopt};
    clearSearchAndFilter();
    bootstrapItem_ = item;
    // Comes before setEditing, which looks the fichela up in the index; an index made right here
    // already contains it.
    refreshIndex();
    // Set directly and not through openEditor, so the redraw below shows the new row and its
    // editor together.
    setEditing(item);
    redraw();
    showSnackbar(this, QStringLiteral("Fichela criada."));
  };
  const std::optional<QString> failure = co_await screenaction::failureOf<FichelaException>(
      action(), screenaction::saveFailure(QStringLiteral("Não foi possível criar a fichela.")));
  if (failure && self) showSnackbar(this, *failure);
}

// ----------------------------------------------------------------------------------------------------
// printing

QCoro::Task<void> FichelasScreen::printFichela(FichelaListItem item, std::int64_t quantity) {
  // One press, one print: further presses on the row are ignored from the press until shortly after its
  // print ends (the print's own busy mark comes only once the printer is chosen). Other rows stay usable.
  const QString id = item.fichela.id;
  if (!rowPrints_.tryBegin(id)) co_return;
  QPointer<FichelasScreen> self(this);
  // Kept as a separate coroutine so that each of its early returns comes back here and the row is
  // released in one place.
  co_await runRowPrint(std::move(item), quantity);
  if (self) rowPrints_.end(id);
}

QCoro::Task<void> FichelasScreen::runRowPrint(FichelaListItem item, std::int64_t quantity) {
  QPointer<FichelasScreen> self(this);
  cells::Container& container = container_;
  const QString id = item.fichela.id;
  // On a fresh start the printer choice waits for the first device list: the row shows busy meanwhile.
  const auto busyWhileWaiting = [this, id] {
    printingId_ = id;
    redraw();
  };
  const std::optional<QString> impressoraId =
      co_await printing::chooseImpressora(this, container, nullptr, busyWhileWaiting);
  if (!self) co_return;
  // The session is asked for only once a printer is chosen, so a cancelled choice and a missing
  // session both end in the branch below.
  const std::optional<printing::PrintSession> session =
      impressoraId ? printing::printSession(container) : std::nullopt;
  if (!session) {
    // Only the mark of this row is taken back: another row may have set its own while this one
    // waited for the printer choice.
    if (printingId_ == id) {
      printingId_.reset();
      redraw();
    }
    co_return;
  }

  printingId_ = id;
  redraw();
  co_await printing::sendPrint(this, container, item.fichela.id, *impressoraId, quantity, *session);
  if (!self) co_return;
  // One mark for all rows: the first print to end clears it, whichever row set it last.
  printingId_.reset();
  redraw();
}

QCoro::Task<void> FichelasScreen::printSelected(QList<FichelaListItem> visibleItems) {
  // Covers the whole run, from the printer choice to the last label, so a second press cannot
  // start another one.
  if (bulkPrinting_ || bulkStarting_) co_return;
  QList<FichelaListItem> targets;
  // Fichelas that are ticked but filtered out are not printed, and the print order is the one on
  // screen, not the order of ticking.
  for (const FichelaListItem& item : visibleItems) {
    if (selected_.contains(item.fichela.id)) targets << item;
  }
  if (targets.isEmpty()) co_return;
  std::int64_t copies = 0;
  // Checked before any mark is set, so a bad number of copies shows its message and leaves
  // selection and bar as they were.
  try {
    copies = print::parsePrintQuantity(bulkBar_->copiesField()->text());
  } catch (const print::PrintException& e) {
    showSnackbar(this, e.message());
    co_return;
  }

  QPointer<FichelasScreen> self(this);
  cells::Container& container = container_;
  timekit::Scheduler& scheduler = scheduler_;
  // Disables the print button while the printer is being chosen, before anything is sent.
  bulkStarting_ = true;
  redraw();
  // Ends the starting mark on every way out of the checks below while the screen is there.
  auto endStarting = [&] {
    if (!self) return;
    bulkStarting_ = false;
    redraw();
  };
  const std::optional<QString> impressoraId = co_await printing::chooseImpressora(this, container);
  if (!self) co_return;
  if (!impressoraId) {
    endStarting();
    co_return;
  }
  const std::optional<printing::PrintSession> session = printing::printSession(container);
  if (!session) {
    endStarting();
    co_return;
  }

  // Both marks change before the one redraw, so the print button does not become usable between
  // preparing and printing.
  bulkStarting_ = false;
  bulkPrinting_ = true;
  redraw();
  // One device list for the whole run (the printer choice has already waited for the first one).
  const usb::UsbDeviceList devices = co_await impressoras::connectedUsbDevicesForPrint(container);
  if (!self) co_return;
  int sent = 0;
  int failed = 0;
  for (qsizetype i = 0; i < targets.size(); ++i) {
    // The pause lies between labels and not around them: three targets wait twice, before the
    // second and before the third.
    if (i > 0) {
      co_await scheduler.delay(bulkPrintPause);
      // A closed screen ends the run: the fichelas left are not printed.
      if (!self) co_return;
    }
    try {
      std::shared_ptr<print::PrintLabelUseCase> useCase = container.read(print::printLabelUseCaseProvider);
      // Awaited one at a time, so the next fichela is not started until this one has succeeded or
      // failed.
      co_await useCase->execute(devices, targets[i].fichela.id, *impressoraId, copies, session->uid,
                                session->workspaceId);
      ++sent;
    } catch (...) {
      // Each failure is in the print log; the run goes on.
      ++failed;
    }
    if (!self) co_return;
  }

  // A finished run leaves selection mode even if some labels failed. With five targets and one
  // failure the summary gets 4 sent and 1 failed.
  bulkPrinting_ = false;
  selectionMode_ = false;
  selected_.clear();
  selectedOrder_.clear();
  redraw();
  showSnackbar(this, printing::bulkSummary(sent, failed));
}

}  // namespace fichelas
