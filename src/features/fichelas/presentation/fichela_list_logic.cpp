#include "features/fichelas/presentation/fichela_list_logic.h"

#include <algorithm>
#include <map>

#include <QSet>

#include "features/fichelas/domain/fichela_search.h"
#include "platform/text/text.h"

namespace fichelas {

MergeResult mergeWithBootstrap(const QList<FichelaListItem>& live,
                               const std::optional<FichelaListItem>& bootstrap) {
  if (!bootstrap) return {live, false};
  const QString& id = bootstrap->fichela.id;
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
      if (!seen.contains(tag)) {
        seen.insert(tag);
        tags.append(tag);
      }
    }
  }
  std::sort(tags.begin(), tags.end(),
            [](const QString& a, const QString& b) { return text::compareCodeUnits(a, b) < 0; });
  return tags;
}

QList<FichelaListItem> visibleItems(const QList<FichelaListItem>& items, const QString& query,
                                    const std::optional<QString>& tagFilter) {
  const FichelaSearch search(query);
  QList<FichelaListItem> out;
  for (const FichelaListItem& item : items) {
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
    auto [it, added] = index.try_emplace(item.fichela.templateId, groups.size());
    if (added) groups.append(TemplateGroup{item.fichela.templateId, std::nullopt, {}});
    groups[it->second].items.append(item);
  }
  for (TemplateGroup& group : groups) {
    std::stable_sort(group.items.begin(), group.items.end(),
                     [](const FichelaListItem& a, const FichelaListItem& b) {
                       return text::compareCodeUnits(a.fichela.nome, b.fichela.nome) < 0;
                     });
    group.templateName = group.items.first().templateName;
  }
  std::stable_sort(groups.begin(), groups.end(), [](const TemplateGroup& a, const TemplateGroup& b) {
    return text::compareCodeUnits(a.templateName.value_or(a.templateId),
                                  b.templateName.value_or(b.templateId)) < 0;
  });
  return groups;
}

}  // namespace fichelas
