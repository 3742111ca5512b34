#pragma once

#include <memory>

#include <QList>

#include "features/workspace/application/workspace_providers.h"
#include "features/workspace/data/invites_repository.h"
#include "features/workspace/data/members_repository.h"
#include "platform/cells/cells.h"

namespace workspace {

extern const cells::Cell<std::shared_ptr<MembersRepository>> membersRepositoryProvider;
extern const cells::Cell<std::shared_ptr<InvitesRepository>> invitesRepositoryProvider;
// The active workspace's members; one empty list without an active workspace. Subscribes again at every
// change of the session counter.
extern const cells::StreamCell<QList<WorkspaceMemberProfile>> workspaceMembersProvider;
// The active workspace's pending invitations (expired ones included), by the same rule.
extern const cells::StreamCell<QList<WorkspaceInvite>> workspaceInvitesProvider;
// The actionable invitations addressed to the signed-in user's e-mail; one empty list without one.
extern const cells::StreamCell<QList<WorkspaceInvite>> userPendingInvitesProvider;

}  // namespace workspace
