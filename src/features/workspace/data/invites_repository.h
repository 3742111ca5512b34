#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QList>
#include <QString>

#include "features/workspace/domain/invite_models.h"
#include "features/workspace/domain/workspace_models.h"
#include "platform/cells/stream.h"
#include "platform/firebase/firestore.h"
#include "platform/time/clock.h"

namespace workspace {

// Who is signed in, as the acceptance of an invitation checks it.
struct SignedInIdentity {
  QString uid;
  std::optional<QString> email;
};
using SignedInIdentityLookup = std::function<std::optional<SignedInIdentity>()>;

// Owns the collection "workspace_invites": sending and re-sending, the live lists, acceptance.
class InvitesRepository {
 public:
  InvitesRepository(std::shared_ptr<firestore::Firestore> firestore, SignedInIdentityLookup signedInUser,
                    const timekit::Clock& clock = timekit::SystemClock::instance());

  // Creating and re-sending are one operation: the document of that workspace and address is made pending
  // with a new expiry, exactly 604,800 s from now. Only an admin of the workspace may send
  // (FirestoreException "permission-denied"); the address must look like one and must not be a member's.
  QCoro::Task<void> createOrResendInvite(QString senderUid, QString email, QString workspaceId,
                                         QString workspaceNome);

  // The workspace's invitations whose status is `pendente` (expired ones included), in query order.
  cells::Stream<QList<WorkspaceInvite>> watchWorkspaceInvites(QString workspaceId) const;
  // The actionable invitations addressed to `email`, as of the moment each result is mapped.
  cells::Stream<QList<WorkspaceInvite>> watchPendingInvitesForEmail(QString email) const;

  // Joins the invitation's workspace with the role "usuario", in one transaction. `uid` and `email` must be
  // the signed-in user's own (FirestoreException "permission-denied" otherwise). An expired pending
  // invitation is marked "expirado" and the call then fails with "Convite expirado.".
  QCoro::Task<UserWorkspace> acceptInvite(QString inviteId, QString email, QString uid);

 private:
  firestore::CollectionReference invites() const;
  // Whether a member's profile holds `normalizedEmail`; a store error ends the check with false.
  QCoro::Task<bool> isAlreadyMember(QString workspaceId, QString normalizedEmail) const;

  std::shared_ptr<firestore::Firestore> firestore_;
  SignedInIdentityLookup signedInUser_;
  const timekit::Clock& clock_;
};

}  // namespace workspace
