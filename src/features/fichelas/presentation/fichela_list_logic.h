#pragma once

// What the fichelas screen computes from the live list on every change: the list it works on (with a
// just-created fichela in front until the live list holds it), the tag chips, the visible items and the
// folders. Pure functions, so the screen and its create action share them.
#include <optional>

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

}  // namespace fichelas
