/*
 * Builds the member and invitation repositories on the default Firestore client and exposes their
 * live queries as stream cells. Two lists follow the active workspace and the session counter; the
 * third follows the signed-in user's e-mail. Without that workspace or e-mail, a list is empty and
 * no query starts.
 */
#include "features/workspace/application/members_providers.h"

#include "features/auth/data/auth_providers.h"
#include "features/auth/data/default_clients.h"

namespace workspace {

const cells::Cell<std::shared_ptr<MembersRepository>> membersRepositoryProvider([](cells::Ref&) {
  return std::make_shared<MembersRepository>(auth::defaults::firestore());
});

const cells::Cell<std::shared_ptr<InvitesRepository>> invitesRepositoryProvider([](cells::Ref& ref) {
  // Acceptance checks the caller against whoever is signed in at the moment it runs.
  std::weak_ptr<auth::AuthService> auth = ref.watch(auth::authServiceProvider);
  SignedInIdentityLookup signedIn = [auth]() -> std::optional<SignedInIdentity> {
    // The lookup outlives this builder, so it holds the service weakly; once the service is gone
    // it answers as if nobody were signed in.
    const auto service = auth.lock();
    const firebaseauth::AuthState user = service ? service->currentUser() : std::nullopt;
    if (!user) return std::nullopt;
    return SignedInIdentity{user->uid, user->email};
  };
  return std::make_shared<InvitesRepository>(auth::defaults::firestore(), std::move(signedIn),
                                             auth::defaults::clock());
});

// The counter's value is discarded: watching it is what makes the stream rebuild, even when the
// workspace id stays the same.
const cells::StreamCell<QList<WorkspaceMemberProfile>> workspaceMembersProvider([](cells::Ref& ref) {
  (void)ref.watch(workspaceSessionVersionProvider);
  const std::optional<UserWorkspace> active = activeWorkspaceOf(ref.watch(activeWorkspaceProvider));
  if (!active) return cells::Stream<QList<WorkspaceMemberProfile>>::value({});
  return ref.watch(membersRepositoryProvider)->watchWorkspaceMembers(active->workspace.id);
});

const cells::StreamCell<QList<WorkspaceInvite>> workspaceInvitesProvider([](cells::Ref& ref) {
  (void)ref.watch(workspaceSessionVersionProvider);
  // A state with no value yet, such as a first load, also counts as no workspace here.
  const std::optional<UserWorkspace> active = activeWorkspaceOf(ref.watch(activeWorkspaceProvider));
  if (!active) return cells::Stream<QList<WorkspaceInvite>>::value({});
  return ref.watch(invitesRepositoryProvider)->watchWorkspaceInvites(active->workspace.id);
});

const cells::StreamCell<QList<WorkspaceInvite>> userPendingInvitesProvider([](cells::Ref& ref) {
  const firebaseauth::AuthState user = ref.watch(auth::currentUserProvider);
  // The e-mail is optional, so it must be tested before it is dereferenced below.
  if (!user || !user->email || user->email->isEmpty())
    return cells::Stream<QList<WorkspaceInvite>>::value({});
  return ref.watch(invitesRepositoryProvider)->watchPendingInvitesForEmail(*user->email);
});

}  // namespace workspace
