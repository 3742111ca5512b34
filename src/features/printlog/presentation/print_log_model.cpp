/*
 * Holds the listed entries and turns each new list into row removals, updates and insertions
 * matched by record id. setItems first drops the rows that left, then checks that the rest are
 * still in order, and last merges in the new ones; a changed order falls back to a reset. Views
 * and persistent indexes rely on the begin and end calls around each change. The busy record is
 * kept as an id apart from the items, so it survives new lists and may name a record that isn't
 * listed.
 */
#include "features/printlog/presentation/print_log_model.h"

#include <utility>

#include <QHash>

namespace printlog {

QString printLogFichelaText(const PrintLogListItem& item) {
  if (item.fichelaName) return *item.fichelaName;
  return item.fichelaNamePending ? QStringLiteral("…") : QStringLiteral("Fichela");
}

PrintLogModel::PrintLogModel(QObject* parent) : QAbstractListModel(parent) {}

int PrintLogModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant PrintLogModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= items_.size()) return {};
  const PrintLogListItem& item = items_.at(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return printLogFichelaText(item);
    case RecordIdRole:
      return item.record.id;
    case BusyRole:
      // An empty busyId_ equals no id, so then no row is busy.
      return busyId_ == item.record.id;
    default:
      return {};
  }
}

// With rows A, B, C and a new list D, B, C, E, row A is removed, B and C stay, D is inserted at 0
// and E at 3. The matching relies on an id occurring once per list.
void PrintLogModel::setItems(const QList<PrintLogListItem>& items) {
  QHash<QString, int> position;
  position.reserve(items.size());
  for (int i = 0; i < items.size(); ++i) position.insert(items[i].record.id, i);

  // Rows whose record left the list, bottom up, a block at a time.
  for (int r = static_cast<int>(items_.size()) - 1; r >= 0;) {
    if (position.contains(items_[r].record.id)) {
      --r;
      continue;
    }
    const int last = r;
    while (r >= 0 && !position.contains(items_[r].record.id)) --r;
    // r now stands just above the block: if rows 3 and 4 left, last is 4 and r is 2, so rows 3 to
    // 4 go. Working upwards keeps the numbers of the rows still to be checked valid.
    beginRemoveRows({}, r + 1, last);
    items_.remove(r + 1, last - r);
    endRemoveRows();
  }
  // The rows kept are in the list's order (newest first) unless a record's time changed: then start over.
  int previous = -1;
  for (const PrintLogListItem& kept : items_) {
    const int at = position.value(kept.record.id);
    // Positions 0, 2, 1 would end here. The merge below needs rising positions, or it would insert
    // a record that is already listed further down.
    if (at < previous) {
      beginResetModel();
      items_ = items;
      endResetModel();
      return;
    }
    previous = at;
  }
  // New records where they belong; kept rows repainted when their names changed.
  int r = 0;
  for (int i = 0; i < items.size();) {
    if (r < items_.size() && items_[r].record.id == items[i].record.id) {
      if (!(items_[r] == items[i])) {
        items_[r] = items[i];
        Q_EMIT dataChanged(index(r), index(r));
      }
      ++r;
      ++i;
      continue;
    }
    int j = i;
    while (j < items.size() && !(r < items_.size() && items_[r].record.id == items[j].record.id)) ++j;
    // The run from i to j holds the new records before the next kept row, and they go in as one
    // block.
    beginInsertRows({}, r, r + (j - i) - 1);
    for (int k = i; k < j; ++k) items_.insert(r + (k - i), items[k]);
    endInsertRows();
    r += j - i;
    i = j;
  }
}

QModelIndex PrintLogModel::indexOf(const QString& recordId) const {
  for (int r = 0; r < items_.size(); ++r) {
    if (items_[r].record.id == recordId) return index(r);
  }
  return {};
}

void PrintLogModel::setBusyId(std::optional<QString> id) {
  if (id == busyId_) return;
  const QModelIndex before = busyId_ ? indexOf(*busyId_) : QModelIndex();
  // The new id is stored before the signals, because their receivers read busyId(). Both the old
  // and the new row are announced: one gets its button back, the other its spinner.
  busyId_ = std::move(id);
  const QModelIndex after = busyId_ ? indexOf(*busyId_) : QModelIndex();
  const QList<int> roles{BusyRole};
  if (before.isValid()) Q_EMIT dataChanged(before, before, roles);
  if (after.isValid()) Q_EMIT dataChanged(after, after, roles);
}

}  // namespace printlog
