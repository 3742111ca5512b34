/*
 * Builds the folders shown for a list of fichelas in two ways: free functions that filter, group
 * and sort copies of the items, and an index that keeps the items in fixed slots and gives out
 * slot numbers. indexOf first tries update on an earlier index and builds a new one only when that
 * gives nothing, so heights measured per slot survive small changes. The constructor sorts each
 * folder once, update sorts again only where names or order changed, and filter then picks from
 * the sorted folders. Names compare by code units, and equal names keep the order of the merged
 * list.
 */
#include "features/fichelas/presentation/fichela_list_logic.h"

#include <algorithm>
#include <map>
#include <optional>

#include <QSet>

#include "features/fichelas/domain/fichela_search.h"
#include "platform/text/text.h"

namespace fichelas {

namespace {

// The same characters at the same address: equal without reading them.
template <typename T>
bool sameData(const T& a, const T& b) {
  return a.size() == b.size() && a.constData() == b.constData();
}

// Whether two items are equal; an item the live list passed on unchanged shares every text with the one
// before, which is told apart without comparing the texts.
bool sameItem(const FichelaListItem& a, const FichelaListItem& b) {
  const LabelFichela& x = a.fichela;
  const LabelFichela& y = b.fichela;
  const bool shared = sameData(x.id, y.id) && sameData(x.nome, y.nome) &&
                      sameData(x.templateId, y.templateId) && sameData(x.versaoAtual, y.versaoAtual) &&
                      sameData(x.tags, y.tags) &&
                      x.numeroVersaoAtual == y.numeroVersaoAtual && x.deletado == y.deletado &&
                      x.unreadable == y.unreadable &&
                      !a.currentVersion && !b.currentVersion && a.templateName == b.templateName &&
                      a.templateVersionNumber == b.templateVersionNumber;
  // Different buffers prove nothing, since equal texts may be stored twice, so a false `shared`
  // still goes to the full comparison. So does an item with a currentVersion on either side. A
  // field added to the item must join the test above, or a change in it alone would pass as equal.
  return shared || a == b;
}

}  // namespace

MergeResult mergeWithBootstrap(const QList<FichelaListItem>& live,
                               const std::optional<FichelaListItem>& bootstrap) {
  if (!bootstrap) return {live, false};
  const QString& id = bootstrap->fichela.id;
  // Only the ids are compared: once the live list holds the id, its own item wins, even if its
  // content differs from the bootstrap item.
  const bool delivered = std::any_of(live.begin(), live.end(),
                                     [&](const FichelaListItem& item) { return item.fichela.id == id; });
  if (delivered) return {live, true};
  QList<FichelaListItem> merged;
  merged.reserve(live.size() + 1);
  merged.append(*bootstrap);
  merged.append(live);
  return {merged, false};
}

QStringList collectTags(const QList<FichelaListItem>& items) {
  QSet<QString> seen;
  QStringList tags;
  for (const FichelaListItem& item : items) {
    for (const QString& tag : item.fichela.tags) {
      const qsizetype known = seen.size();
      seen.insert(tag);  // one lookup: a new tag grows the set
      if (seen.size() != known) tags.append(tag);
    }
  }
  // Tags are gathered in the order first met, so items tagged [b, a] and [a, c] give b, a, c here
  // and a, b, c after the sort.
  std::sort(tags.begin(), tags.end(),
            [](const QString& a, const QString& b) { return text::compareCodeUnits(a, b) < 0; });
  return tags;
}

QList<FichelaListItem> visibleItems(const QList<FichelaListItem>& items, const QString& query,
                                    const std::optional<QString>& tagFilter) {
  const FichelaSearch search(query);
  QList<FichelaListItem> out;
  for (const FichelaListItem& item : items) {
    // The tag must match exactly, case included. A filter that is set but empty still filters;
    // only an unset one lets every item on to the search.
    if (tagFilter && !item.fichela.tags.contains(*tagFilter)) continue;
    if (!search.matches(item.fichela.nome, item.fichela.tags, item.templateName)) continue;
    out.append(item);
  }
  return out;
}

QList<TemplateGroup> groupByTemplate(const QList<FichelaListItem>& visible) {
  QList<TemplateGroup> groups;
  std::map<QString, qsizetype> index;
  for (const FichelaListItem& item : visible) {
    // groups.size() is read before the append, so it is the position the new group will get.
    // Template ids T1, T2, T1 give 0, 1 and then 0 again, and the third item joins the first
    // group.
    auto [it, added] = index.try_emplace(item.fichela.templateId, groups.size());
    if (added) groups.append(TemplateGroup{item.fichela.templateId, std::nullopt, {}});
    groups[it->second].items.append(item);
  }
  for (TemplateGroup& group : groups) {
    std::stable_sort(group.items.begin(), group.items.end(),
                     [](const FichelaListItem& a, const FichelaListItem& b) {
                       return text::compareCodeUnits(a.fichela.nome, b.fichela.nome) < 0;
                     });
    // A group is created together with its first item, so first() always exists. It is read after
    // the sort: if the items disagree on the template name, the one first by name decides.
    group.templateName = group.items.first().templateName;
  }
  std::stable_sort(groups.begin(), groups.end(), [](const TemplateGroup& a, const TemplateGroup& b) {
    return text::compareCodeUnits(a.templateName.value_or(a.templateId),
                                  b.templateName.value_or(b.templateId)) < 0;
  });
  return groups;
}

// ---------------------------------------------------------------------------------------------------- index

FichelaListIndex::FichelaListIndex(QList<FichelaListItem> list) : items_(std::move(list)) {
  positions_.reserve(items_.size());
  std::map<QString, qsizetype> folderOf;
  // Read through the const list: the items are shared with the live list's value, and a non-const access
  // would copy all of them.
  const QList<FichelaListItem>& items = items_;
  for (int i = 0; i < items.size(); ++i) {
    const LabelFichela& f = items[i].fichela;
    // Should an id occur twice, the later position replaces the earlier one here.
    positions_.insert(f.id, i);
    auto [it, added] = folderOf.try_emplace(f.templateId, folders_.size());
    if (added) folders_.append(Folder{f.templateId, {}});
    folders_[it->second].items.append(i);
  }
  for (Folder& folder : folders_) {
    // Slots were appended in ascending order, so the stable sort leaves equal names in list order,
    // which is the order before() gives while rank_ is empty.
    std::stable_sort(folder.items.begin(), folder.items.end(), [&items](int a, int b) {
      return text::compareCodeUnits(items[a].fichela.nome, items[b].fichela.nome) < 0;
    });
  }
}

bool FichelaListIndex::hasTemplate(const QString& templateId) const {
  return std::any_of(folders_.begin(), folders_.end(),
                     [&](const Folder& f) { return f.templateId == templateId; });
}

// Ties are settled by rank, so two different slots never compare as equal. That is why update can
// use a plain sort and still get one definite order.
bool FichelaListIndex::before(int a, int b) const {
  const int byName = text::compareCodeUnits(items_[a].fichela.nome, items_[b].fichela.nome);
  if (byName != 0) return byName < 0;
  return rank_.empty() ? a < b : rank_[static_cast<std::size_t>(a)] < rank_[static_cast<std::size_t>(b)];
}

std::optional<FichelaListIndex::Update> FichelaListIndex::update(const QList<FichelaListItem>& items) {
  if (items.size() != items_.size()) return std::nullopt;
  const int n = size();
  // The slot of each fichela of the new list, by rank; nothing is touched until all are found.
  std::vector<int> slots(static_cast<std::size_t>(n));
  bool reordered = false;
  const QList<FichelaListItem>& held = items_;  // read without copying the shared items
  for (int r = 0; r < n; ++r) {
    const LabelFichela& f = items[r].fichela;
    // The slot already at this rank is tried first, so a list in unchanged order needs no lookup
    // by id.
    int slot = slotAt(r);
    if (held[slot].fichela.id != f.id) {
      slot = find(f.id);
      if (slot < 0) return std::nullopt;
      reordered = true;
    }
    // Folder membership is fixed when the index is built, so a fichela that moved to another
    // template needs a new index.
    if (held[slot].fichela.templateId != f.templateId) return std::nullopt;
    slots[static_cast<std::size_t>(r)] = slot;
  }
  if (reordered) {
    // A list naming one fichela twice (and so missing another) is another list.
    std::vector<std::uint8_t> seen(static_cast<std::size_t>(n), 0);
    // With A and B held, a new list A, A finds slot 0 twice and is refused here. Without a reorder
    // the check is not needed, since slotAt gives each rank a different slot.
    for (const int slot : slots) {
      if (seen[static_cast<std::size_t>(slot)]) return std::nullopt;
      seen[static_cast<std::size_t>(slot)] = 1;
    }
  }

  Update out;
  QSet<QString> touchedFolders;
  for (int r = 0; r < n; ++r) {
    const int slot = slots[static_cast<std::size_t>(r)];
    const FichelaListItem& was = held[slot];
    const FichelaListItem& next = items[r];
    if (sameItem(was, next)) continue;
    // The comparisons must come before the write below: `was` refers to the very slot it replaces.
    const bool renamed = was.fichela.nome != next.fichela.nome;
    const bool retagged = was.fichela.tags != next.fichela.tags;
    if (renamed) touchedFolders.insert(next.fichela.templateId);
    out.tagsChanged = out.tagsChanged || retagged;
    out.filterChanged = out.filterChanged || renamed || retagged || was.templateName != next.templateName;
    items_[slot] = next;  // the list's only copy is made here, at its first change
    out.changed.append(slot);
  }
  if (reordered) {
    // A list can differ from the last order and yet be back in slot order. Both vectors are then
    // emptied, which slotAt and before read as rank equals slot.
    bool identity = true;
    for (int r = 0; r < n && identity; ++r) identity = slots[static_cast<std::size_t>(r)] == r;
    if (identity) {
      order_.clear();
      rank_.clear();
    } else {
      order_ = std::move(slots);
      rank_.assign(static_cast<std::size_t>(n), 0);
      // Inverts order_: with slots A0, B1, C2 and a new list C, A, B, order_ is {2, 0, 1} and
      // rank_ becomes {1, 2, 0}. It must be filled before the folders are sorted, because before()
      // reads it.
      for (int r = 0; r < n; ++r) rank_[static_cast<std::size_t>(order_[static_cast<std::size_t>(r)])] = r;
    }
  }
  // A renamed fichela takes its place by name in its folder; a new order can only reorder equal names.
  auto byName = [this](int a, int b) { return before(a, b); };
  for (Folder& folder : folders_) {
    if (!reordered && !touchedFolders.contains(folder.templateId)) continue;
    if (!std::is_sorted(folder.items.begin(), folder.items.end(), byName)) {
      std::sort(folder.items.begin(), folder.items.end(), byName);
      out.filterChanged = true;
    }
  }
  return out;
}

VisibleList FichelaListIndex::filter(const QString& query, const std::optional<QString>& tagFilter) const {
  VisibleList out;
  out.mask.assign(static_cast<std::size_t>(items_.size()), 0);
  const FichelaSearch search(query);
  for (int i = 0; i < items_.size(); ++i) {
    const FichelaListItem& item = items_[i];
    if (tagFilter && !item.fichela.tags.contains(*tagFilter)) continue;
    if (!search.matches(item.fichela.nome, item.fichela.tags, item.templateName)) continue;
    out.mask[static_cast<std::size_t>(i)] = 1;
    ++out.count;
  }
  for (const Folder& folder : folders_) {
    VisibleFolder shown{folder.templateId, std::nullopt, {}};
    for (const int i : folder.items)
      if (out.mask[static_cast<std::size_t>(i)]) shown.items.append(i);
    if (shown.items.isEmpty()) continue;
    shown.templateName = items_[shown.items.first()].templateName;
    out.folders.append(std::move(shown));
  }
  // Folders are sorted on each call because folders_ is only in first-met order, and the name used
  // comes from the first visible item.
  std::stable_sort(out.folders.begin(), out.folders.end(),
                   [](const VisibleFolder& a, const VisibleFolder& b) {
                     return text::compareCodeUnits(a.templateName.value_or(a.templateId),
                                                   b.templateName.value_or(b.templateId)) < 0;
                   });
  return out;
}

std::vector<int>& FichelaListIndex::heightsAt(int width) const {
  // Heights are held for one width at a time; another width discards them all.
  if (width != heightsWidth_ || heights_.size() != static_cast<std::size_t>(items_.size())) {
    heightsWidth_ = width;
    heights_.assign(static_cast<std::size_t>(items_.size()), -1);
  }
  return heights_;
}

void FichelaListIndex::forgetHeights(const QList<int>& slots) const {
  // The bounds check matters because heights_ is empty until heightsAt is first called.
  for (const int slot : slots)
    if (slot >= 0 && slot < static_cast<int>(heights_.size())) heights_[static_cast<std::size_t>(slot)] = -1;
}

std::shared_ptr<FichelaListIndex> indexOf(const QList<FichelaListItem>& items,
                                          std::shared_ptr<FichelaListIndex> spare, bool ownCopy) {
  if (spare) {
    if (const std::optional<FichelaListIndex::Update> update = spare->update(items)) {
      // The spare index is changed in place, so any other holder of the pointer sees the new list
      // too. When update gives nothing, the spare is left as it was.
      spare->forgetHeights(update->changed);
      return spare;
    }
  }
  auto index = std::make_shared<FichelaListIndex>(items);
  if (ownCopy) index->detachItems();
  return index;
}

}  // namespace fichelas
