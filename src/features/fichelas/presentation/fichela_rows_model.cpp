/*
 * Flattens folders and their fichelas into one list of rows and tells the views as little as
 * possible when it changes. A row holds only positions, into folders_ and into the items of
 * index_, so these and rows_ have to be replaced together. setContent is where that happens: it
 * builds the new rows beside the old ones, compares them, and then repaints in place, resets, or
 * moves the persistent indexes. Opening or closing a folder goes through it as well. Templates,
 * selection and printing state are held apart by id, so they outlive a change of rows.
 */
#include "features/fichelas/presentation/fichela_rows_model.h"

#include <cstdint>
#include <iterator>
#include <utility>

namespace fichelas {

namespace {

using Kind = FichelaRowsModel::Kind;

}  // namespace

FichelaRowsModel::FichelaRowsModel(QObject* parent) : QAbstractListModel(parent) {}

// A flat list: a valid parent has no children.
int FichelaRowsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

// Rows are enabled but not selectable for Qt; what is selected is kept in selected_ and read
// through CheckedRole.
Qt::ItemFlags FichelaRowsModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

QString FichelaRowsModel::folderTitle(int folder) const {
  const VisibleFolder& f = folders_[folder];
  // An entry may be there and still hold no template, so both are checked before the name the
  // folder itself carries is used.
  if (auto it = templates_.find(f.templateId); it != templates_.end() && it->second) return it->second->nome;
  return f.templateName.value_or(QStringLiteral("Template"));
}

// Reads for example "2 fichela(s) · template v3"; the version stays "?" until a template is held
// for the folder.
QString FichelaRowsModel::folderSubtitle(int folder) const {
  const VisibleFolder& f = folders_[folder];
  QString version = QStringLiteral("?");
  if (auto it = templates_.find(f.templateId); it != templates_.end() && it->second)
    version = QString::number(it->second->numeroVersaoAtual);
  const QString count = countsHeldBack_ ? QStringLiteral("carregando…")
                                        : QString::number(f.items.size()) + QStringLiteral(" fichela(s)");
  return count + QStringLiteral(" · template v") + version;
}

void FichelaRowsModel::setCountsHeldBack(bool heldBack) {
  if (countsHeldBack_ == heldBack) return;
  countsHeldBack_ = heldBack;
  // std::as_const keeps the range loop from detaching the shared hash.
  for (const int row : std::as_const(headerRows_)) Q_EMIT dataChanged(index(row), index(row));
}

QVariant FichelaRowsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Row& r = row(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      if (r.kind == Kind::Tags) return QStringLiteral("FILTRAR POR TAG");
      if (r.kind == Kind::Header) return folderTitle(r.folder);
      return fichelaRowName(itemOf(r));
    case KindRole:
      return static_cast<int>(r.kind);
    case IdRole:
      if (r.kind == Kind::Header) return folders_[r.folder].templateId;
      if (r.kind == Kind::Fichela) return itemOf(r).fichela.id;
      return {};
    case TemplateIdRole:
      return r.kind == Kind::Tags ? QVariant() : QVariant(folders_[r.folder].templateId);
    case VersionTextRole:
      if (r.kind != Kind::Fichela) return {};
      return fichelaRowVersion(itemOf(r));
    case SubtitleRole:
      return r.kind == Kind::Header ? QVariant(folderSubtitle(r.folder)) : QVariant();
    case TagsRole:
      if (r.kind == Kind::Tags) return tags_;
      if (r.kind == Kind::Fichela) return itemOf(r).fichela.tags;
      return {};
    case ExpandedRole:
      return r.kind == Kind::Header ? QVariant(isExpanded(folders_[r.folder].templateId)) : QVariant();
    case CheckedRole:
      // Selected ids count only in selection mode; outside it every fichela row reads as
      // unchecked.
      return r.kind == Kind::Fichela ? QVariant(selectionMode_ && isSelected(itemOf(r).fichela.id))
                                     : QVariant();
    case PrintingRole:
      return r.kind == Kind::Fichela ? QVariant(isPrinting(itemOf(r).fichela.id)) : QVariant();
    default:
      return {};
  }
}

// Resolves the row through the current folders_ and index_, so it must run before they are
// replaced.
FichelaRowsModel::RowKey FichelaRowsModel::keyOf(const Row& r) const {
  switch (r.kind) {
    case Kind::Tags:
      return RowKey{r.kind, {}};
    case Kind::Header:
      return RowKey{r.kind, folders_[r.folder].templateId};
    case Kind::Fichela:
      return RowKey{r.kind, itemOf(r).fichela.id};
  }
  return {};
}

// Headers come from the hash, the rest from a walk through the rows. Gives -1 when the key has no
// row, as for a fichela in a closed folder.
int FichelaRowsModel::rowOf(const RowKey& key) const {
  if (key.kind == Kind::Header) return headerRows_.value(key.id, -1);
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
    const Row& r = rows_[static_cast<std::size_t>(i)];
    if (r.kind != key.kind) continue;
    if (r.kind == Kind::Tags || itemOf(r).fichela.id == key.id) return i;
  }
  return -1;
}

// Works on the folders passed in, not on folders_, so the result can be compared before anything
// is replaced. With tags, an open folder of 2 and a closed one of 5 it gives 1 + 3 + 1 = 5 rows.
std::vector<FichelaRowsModel::Row> FichelaRowsModel::buildRows(const QList<VisibleFolder>& folders,
                                                               bool withTags) const {
  std::vector<Row> rows;
  std::size_t count = withTags ? 1 : 0;
  for (const VisibleFolder& f : folders) count += 1 + (isExpanded(f.templateId) ? f.items.size() : 0);
  rows.reserve(count);
  if (withTags) rows.push_back(Row{Kind::Tags});
  for (int fi = 0; fi < folders.size(); ++fi) {
    const VisibleFolder& f = folders[fi];
    const bool open = isExpanded(f.templateId);
    // A closed folder's header is also its last row, which makes the card end there.
    rows.push_back(Row{Kind::Header, fi, -1, !open});
    if (!open) continue;
    for (int k = 0; k < f.items.size(); ++k)
      rows.push_back(Row{Kind::Fichela, fi, f.items[k], k == f.items.size() - 1});
  }
  return rows;
}

FichelaRowsModel::Change FichelaRowsModel::setContent(std::shared_ptr<const FichelaListIndex> index,
                                                      QList<VisibleFolder> folders, QStringList tags,
                                                      std::optional<QString> selectedTag,
                                                      const QList<int>& changedItems) {
  // Open and closed folders are remembered while their template has fichelas in the list.
  for (auto it = collapsed_.begin(); it != collapsed_.end();)
    it = index->hasTemplate(*it) ? std::next(it) : collapsed_.erase(it);
  // Compared by address, and taken here because the pointer is moved into index_ further down.
  const bool newIndex = index.get() != index_.get();
  // The same index and folders (a fichela changed in its slot): the rows stand as they are.
  bool same = !newIndex && !rowsStale_ && folders == folders_ && tags == tags_;
  // toggleExpanded passes the same index, folders and tags, so without this flag the test above
  // would keep the old rows.
  rowsStale_ = false;
  std::vector<Row> next;
  if (!same) {
    next = buildRows(folders, !tags.isEmpty());
    // The same rows (kind and id at each place): keep them and repaint those whose fichela changed.
    same = next.size() == rows_.size() && tags == tags_;
    // Old rows are resolved through the old folders and index, new ones through the arguments. A
    // different lastInFolder counts as another row because the card is drawn and measured by it.
    for (std::size_t i = 0; same && i < next.size(); ++i) {
      const Row& a = rows_[i];
      const Row& b = next[i];
      if (a.kind != b.kind || a.lastInFolder != b.lastInFolder) {
        same = false;
      } else if (a.kind == Kind::Header) {
        same = folders_[a.folder].templateId == folders[b.folder].templateId;
      } else if (a.kind == Kind::Fichela) {
        same = itemOf(a).fichela.id == index->items()[b.item].fichela.id;
      }
    }
    // The rows look the same but may point elsewhere: a fichela kept in its place can have moved
    // from slot 7 to slot 5 of the new index.
    if (same) rows_ = std::move(next);
  }
  if (same) {
    index_ = std::move(index);
    folders_ = std::move(folders);
    // A change of the selected tag alone raises no signal and ends in Change::None.
    selectedTag_ = std::move(selectedTag);
    rebuildHeaderRows();
    if (newIndex && !rows_.empty()) {
      // Another list whose rows fall in the same places: all repainted, heights measured again.
      Q_EMIT dataChanged(this->index(0), this->index(static_cast<int>(rows_.size()) - 1));
      return Change::Rows;
    }
    if (changedItems.isEmpty()) return Change::None;
    // One flag per slot, so each row is checked without searching changedItems; slots out of range
    // are ignored. Change::Items is given even if the changed fichelas are in closed folders and
    // no row is repainted.
    std::vector<std::uint8_t> changed(static_cast<std::size_t>(index_->size()), 0);
    for (const int item : changedItems)
      if (item >= 0 && item < index_->size()) changed[static_cast<std::size_t>(item)] = 1;
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
      const Row& r = rows_[static_cast<std::size_t>(i)];
      if (r.kind == Kind::Fichela && changed[static_cast<std::size_t>(r.item)])
        Q_EMIT dataChanged(this->index(i), this->index(i));
    }
    return Change::Items;
  }

  // Nothing shown before or after: no row to keep.
  if (rows_.empty() || next.empty()) {
    // Everything the rows point into is replaced before endResetModel, when views read the model
    // again.
    beginResetModel();
    index_ = std::move(index);
    folders_ = std::move(folders);
    tags_ = std::move(tags);
    selectedTag_ = std::move(selectedTag);
    rows_ = std::move(next);
    rebuildHeaderRows();
    endResetModel();
    return Change::Rows;
  }

  // Other rows: the views keep their current row, hover and scroll anchor by the rows' keys.
  Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Read only after layoutAboutToBeChanged, since views may make persistent indexes in answer to
  // that signal.
  const QModelIndexList persistent = persistentIndexList();
  std::vector<RowKey> keys;
  keys.reserve(static_cast<std::size_t>(persistent.size()));
  // The keys are taken while the old rows, folders and index still belong together.
  for (const QModelIndex& i : persistent) keys.push_back(keyOf(rows_[static_cast<std::size_t>(i.row())]));
  index_ = std::move(index);
  folders_ = std::move(folders);
  tags_ = std::move(tags);
  selectedTag_ = std::move(selectedTag);
  rows_ = std::move(next);
  rebuildHeaderRows();
  QModelIndexList moved;
  moved.reserve(persistent.size());
  // Gives one entry per old index, in the same order. If a folder of 3 above closes, the fichela
  // at row 6 is found at row 3, while an index on one of the 3 hidden rows becomes invalid.
  for (const RowKey& key : keys) {
    const int found = rowOf(key);
    moved << (found < 0 ? QModelIndex() : this->index(found));
  }
  // Has to come before layoutChanged, when views read their persistent indexes again.
  changePersistentIndexList(persistent, moved);
  Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  return Change::Rows;
}

// Reads template ids through folders_, so it runs after both rows_ and folders_ are replaced.
void FichelaRowsModel::rebuildHeaderRows() {
  headerRows_.clear();
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
    const Row& r = rows_[static_cast<std::size_t>(i)];
    if (r.kind == Kind::Header) headerRows_.insert(folders_[r.folder].templateId, i);
  }
}

// Only stores the state and emits no dataChanged; a view shows it once its rows are painted again.
void FichelaRowsModel::setRowState(bool selectionMode, QSet<QString> selectedIds,
                                   std::optional<QString> printingId) {
  selectionMode_ = selectionMode;
  selected_ = std::move(selectedIds);
  printingId_ = std::move(printingId);
}

void FichelaRowsModel::setTemplate(const QString& templateId, std::optional<templates::LabelTemplate> templ) {
  // Makes an empty entry for an unknown id, which the title and subtitle treat like no template at
  // all.
  std::optional<templates::LabelTemplate>& held = templates_[templateId];
  if (held == templ) return;
  held = std::move(templ);
  // Without a header on the list nothing is emitted, but the template is held for when its folder
  // appears.
  const QModelIndex header = indexOfFolder(templateId);
  if (header.isValid()) Q_EMIT dataChanged(header, header);
}

// Only closed folders are remembered, so one not seen before starts open.
void FichelaRowsModel::toggleExpanded(const QString& templateId) {
  if (collapsed_.contains(templateId)) {
    collapsed_.remove(templateId);
  } else {
    collapsed_.insert(templateId);
  }
  // Set before setContent, which clears it again.
  rowsStale_ = true;
  QList<VisibleFolder> folders = folders_;
  setContent(index_, std::move(folders), tags_, selectedTag_, {});
}

// Gives an invalid index also for a fichela that is in the list but whose folder is closed.
QModelIndex FichelaRowsModel::indexOfFichela(const QString& fichelaId) const {
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
    const Row& r = rows_[static_cast<std::size_t>(i)];
    if (r.kind == Kind::Fichela && itemOf(r).fichela.id == fichelaId) return index(i);
  }
  return {};
}

QModelIndex FichelaRowsModel::indexOfFolder(const QString& templateId) const {
  const int row = headerRows_.value(templateId, -1);
  return row < 0 ? QModelIndex() : index(row);
}

QString fichelaRowName(const FichelaListItem& item) {
  // An unreadable fichela keeps its name, if it has one, in front of the sentence.
  if (!item.fichela.unreadable) return item.fichela.nome;
  const QString sentence = QStringLiteral("Não foi possível ler esta fichela. Exclua-a para tirá-la da lista.");
  return item.fichela.nome.isEmpty() ? sentence : item.fichela.nome + QStringLiteral(" — ") + sentence;
}

QString fichelaRowVersion(const FichelaListItem& item) {
  // An unreadable fichela whose version is still known, say 3, reads "v3"; only a number below 1
  // becomes "v?".
  if (item.fichela.unreadable && item.fichela.numeroVersaoAtual < 1) return QStringLiteral("v?");
  return QStringLiteral("v%1").arg(item.fichela.numeroVersaoAtual);
}

}  // namespace fichelas
