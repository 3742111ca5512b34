/*
 * Keeps one entry per editor, keyed by its address, which is compared but never dereferenced.
 */
#include "features/workspace/application/unsaved_edits.h"

#include <algorithm>
#include <vector>

namespace workspace {

void UnsavedEdits::set(const void* editor, QString workspaceId, QString where) {
  auto it = entries_.find(editor);
  // A repeated report keeps its number: A, B, A again lists A, B. After a clear, A gets a new
  // number and follows B.
  if (it == entries_.end()) {
    entries_.emplace(editor, Entry{std::move(workspaceId), std::move(where), next_++});
    return;
  }
  it->second.workspaceId = std::move(workspaceId);
  it->second.where = std::move(where);
}

void UnsavedEdits::clear(const void* editor) { entries_.erase(editor); }

QStringList UnsavedEdits::in(const QString& workspaceId) const {
  std::vector<const Entry*> found;
  for (const auto& [editor, entry] : entries_)
    if (entry.workspaceId == workspaceId) found.push_back(&entry);
  // The map iterates by address, so the report order has to be restored here.
  std::sort(found.begin(), found.end(), [](const Entry* a, const Entry* b) { return a->order < b->order; });
  QStringList out;
  for (const Entry* entry : found) out << entry->where;
  return out;
}

const cells::Cell<std::shared_ptr<UnsavedEdits>> unsavedEditsProvider([](cells::Ref&) {
  return std::make_shared<UnsavedEdits>();
});

}  // namespace workspace
