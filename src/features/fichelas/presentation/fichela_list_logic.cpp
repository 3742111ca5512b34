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

// ---------------------------------------------------------------------------------------------------- index

FichelaListIndex::FichelaListIndex(QList<FichelaListItem> items) : items_(std::move(items)) {
  positions_.reserve(items_.size());
  std::map<QString, qsizetype> folderOf;
  for (int i = 0; i < items_.size(); ++i) {
    const LabelFichela& f = items_[i].fichela;
    positions_.insert(f.id, i);
    auto [it, added] = folderOf.try_emplace(f.templateId, folders_.size());
    if (added) folders_.append(Folder{f.templateId, {}});
    folders_[it->second].items.append(i);
  }
  for (Folder& folder : folders_) {
    std::stable_sort(folder.items.begin(), folder.items.end(), [this](int a, int b) {
      return text::compareCodeUnits(items_[a].fichela.nome, items_[b].fichela.nome) < 0;
    });
  }
}

bool FichelaListIndex::hasTemplate(const QString& templateId) const {
  return std::any_of(folders_.begin(), folders_.end(),
                     [&](const Folder& f) { return f.templateId == templateId; });
}

bool FichelaListIndex::sameShape(const QList<FichelaListItem>& items) const {
  if (items.size() != items_.size()) return false;
  for (qsizetype i = 0; i < items.size(); ++i) {
    const LabelFichela& a = items_[i].fichela;
    const LabelFichela& b = items[i].fichela;
    if (a.id != b.id || a.nome != b.nome || a.templateId != b.templateId) return false;
  }
  return true;
}

QList<int> FichelaListIndex::replaceItems(const QList<FichelaListItem>& items) {
  QList<int> changed;
  for (int i = 0; i < items.size(); ++i) {
    if (items_[i] == items[i]) continue;
    items_[i] = items[i];
    changed.append(i);
  }
  return changed;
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
  std::stable_sort(out.folders.begin(), out.folders.end(),
                   [](const VisibleFolder& a, const VisibleFolder& b) {
                     return text::compareCodeUnits(a.templateName.value_or(a.templateId),
                                                   b.templateName.value_or(b.templateId)) < 0;
                   });
  return out;
}

}  // namespace fichelas
