#pragma once

// What the fichelas screen computes from the live list on every change: the list it works on (with a
// just-created fichela in front until the live list holds it), the tag chips, the visible items and the
// folders. Pure functions, so the screen and its create action share them; and the same list prepared once
// per change (FichelaListIndex), so that a keystroke of the search only filters it.
#include <cstdint>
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
// groupByTemplate(visibleItems(...)) at the cost of one pass over the items.
class FichelaListIndex {
 public:
  FichelaListIndex() = default;
  explicit FichelaListIndex(QList<FichelaListItem> items);

  const QList<FichelaListItem>& items() const { return items_; }
  // The position of a fichela id, or -1.
  int find(const QString& fichelaId) const { return positions_.value(fichelaId, -1); }
  // Whether some fichela of the list was made from this template.
  bool hasTemplate(const QString& templateId) const;

  // Whether `items` holds the same fichelas in the same order with the same names and templates, so that
  // replacing the items keeps this index's folders and order (see replaceItems).
  bool sameShape(const QList<FichelaListItem>& items) const;
  // Takes `items` (of the same shape) and gives the positions whose item changed.
  QList<int> replaceItems(const QList<FichelaListItem>& items);

  VisibleList filter(const QString& query, const std::optional<QString>& tagFilter) const;

 private:
  struct Folder {
    QString templateId;
    QList<int> items;  // sorted by name, code-unit order, stable
  };

  QList<FichelaListItem> items_;
  QHash<QString, int> positions_;
  QList<Folder> folders_;  // in the order the template ids are first met
};

}  // namespace fichelas
