#pragma once

// What the fichelas screen computes from the live list on every change: the list it works on (with a
// just-created fichela in front until the live list holds it), the tag chips, the visible items and the
// folders. Pure functions, so the screen and its create action share them; and the same list prepared once
// per change (FichelaListIndex), so that a keystroke of the search only filters it.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "features/fichelas/domain/fichela_records.h"

namespace fichelas {

struct TemplateGroup {
  QString templateId;
  std::optional<QString> templateName;
  QList<FichelaListItem> items;  // sorted by fichela name, code-unit order

  friend bool operator==(const TemplateGroup&, const TemplateGroup&) = default;
};

struct MergeResult {
  QList<FichelaListItem> items;
  // The live list already holds the bootstrap item: the screen drops it after this frame.
  bool bootstrapDelivered = false;
};

// With no bootstrap item, the live list; when the live list lacks its id, the bootstrap item followed by the
// live list; otherwise the live list, marked as delivered.
MergeResult mergeWithBootstrap(const QList<FichelaListItem>& live,
                               const std::optional<FichelaListItem>& bootstrap);

// Every tag of every item, once, in code-unit order.
QStringList collectTags(const QList<FichelaListItem>& items);

// The items, in order, that carry `tagFilter` (when set) and match the search `query` (already trimmed).
QList<FichelaListItem> visibleItems(const QList<FichelaListItem>& items, const QString& query,
                                    const std::optional<QString>& tagFilter);

// Folders per template id: items by name, folders by their template name (or id when none); code-unit order.
QList<TemplateGroup> groupByTemplate(const QList<FichelaListItem>& visible);

// One folder as shown: its template and the positions (in the index's items) of its visible items, by name.
struct VisibleFolder {
  QString templateId;
  std::optional<QString> templateName;
  QList<int> items;

  friend bool operator==(const VisibleFolder&, const VisibleFolder&) = default;
};

// What a search and a tag filter leave of an index: the folders in display order, and which items are
// visible (by position, so that the merged order is kept for the actions that need it).
struct VisibleList {
  QList<VisibleFolder> folders;
  std::vector<std::uint8_t> mask;  // per item of the index: 1 when visible
  int count = 0;

  bool isVisible(int item) const { return item >= 0 && item < static_cast<int>(mask.size()) && mask[item]; }
};

// The merged list sorted into folders once, so that filtering it gives the same folders as
// groupByTemplate(visibleItems(...)) at the cost of one pass over the items. Each fichela keeps its slot (its
// position in items()) for the life of the index, also when a later list moves it: rows, heights and
// visibility are kept by slot, so a fichela changed in place costs one row.
class FichelaListIndex {
 public:
  FichelaListIndex() = default;
  explicit FichelaListIndex(QList<FichelaListItem> items);

  // By slot; for the merged list's order see slotAt.
  const QList<FichelaListItem>& items() const { return items_; }
  int size() const { return static_cast<int>(items_.size()); }
  // The slot of the fichela at `rank` in the merged list.
  int slotAt(int rank) const { return order_.empty() ? rank : order_[static_cast<std::size_t>(rank)]; }
  // The slot of a fichela id, or -1.
  int find(const QString& fichelaId) const { return positions_.value(fichelaId, -1); }
  // Whether some fichela of the list was made from this template.
  bool hasTemplate(const QString& templateId) const;

  // What taking a later list changed.
  struct Update {
    QList<int> changed;          // slots whose item changed
    bool filterChanged = false;  // a name, tags or template name changed: what a search finds may differ
    bool tagsChanged = false;    // the set of tags may differ
  };
  // Takes `items` when they are the same fichelas (by id, each from the same template) in any order: a
  // renamed fichela moves within its folder, the rest keep their places. Otherwise gives nothing and stays.
  std::optional<Update> update(const QList<FichelaListItem>& items);

  VisibleList filter(const QString& query, const std::optional<QString>& tagFilter) const;

  // Row heights of the items at one width, by slot (-1 where not measured yet). They are kept with the
  // index, so that a screen shown again over the same list measures none of them again.
  std::vector<int>& heightsAt(int width) const;
  // The items at these slots changed: their heights are measured again when asked for.
  void forgetHeights(const QList<int>& slots) const;
  // Gives the index its own copy of the items (else its first change copies the whole shared list).
  void detachItems() { items_.detach(); }

 private:
  struct Folder {
    QString templateId;
    QList<int> items;  // sorted by name, code-unit order, then by rank in the merged list
  };
  bool before(int a, int b) const;

  QList<FichelaListItem> items_;
  QHash<QString, int> positions_;
  std::vector<int> order_;  // slot per rank; empty while it is the slots' own order
  std::vector<int> rank_;   // rank per slot; empty likewise
  QList<Folder> folders_;   // in the order the template ids are first met
  mutable int heightsWidth_ = -1;
  mutable std::vector<int> heights_;
};

// The index of `items`: `spare` (an index of an earlier list) taken over when it holds the same fichelas,
// the changed ones updated in it and its measured heights kept; else an index made anew. `ownCopy`: the new
// index copies the items, so that the copy is made here (on the thread that runs this) and not at the
// first change on the UI thread.
std::shared_ptr<FichelaListIndex> indexOf(const QList<FichelaListItem>& items,
                                          std::shared_ptr<FichelaListIndex> spare, bool ownCopy);

}  // namespace fichelas
