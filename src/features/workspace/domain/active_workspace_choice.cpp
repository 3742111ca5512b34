/*
 * Builds the per-user preferences key and picks the workspace to open. A stored id that matches no
 * entry, such as that of a deleted workspace, counts as no stored id.
 */
#include "features/workspace/domain/active_workspace_choice.h"

namespace workspace {

QString activeWorkspacePrefsKey(const QString& uid) { return QStringLiteral("active_workspace_id") + uid; }

std::optional<UserWorkspace> chooseActiveWorkspace(const QList<UserWorkspace>& list,
                                                   const std::optional<QString>& storedId) {
  if (list.isEmpty()) return std::nullopt;
  if (storedId) {
    for (const UserWorkspace& entry : list) {
      if (entry.workspace.id == *storedId) return entry;
    }
  }
  return list.first();
}

}  // namespace workspace
