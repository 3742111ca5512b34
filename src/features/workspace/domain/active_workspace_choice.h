#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "features/workspace/domain/workspace_models.h"

namespace workspace {

// The preferences key of a user's last active workspace: "active_workspace_id" directly followed by the uid.
QString activeWorkspacePrefsKey(const QString& uid);

// The workspace to make active from the user's list (sorted by name): the first entry whose workspace id is
// the stored one, else the first entry; none for an empty list.
std::optional<UserWorkspace> chooseActiveWorkspace(const QList<UserWorkspace>& list,
                                                   const std::optional<QString>& storedId);

}  // namespace workspace
