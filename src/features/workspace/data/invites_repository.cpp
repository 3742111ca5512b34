/*
 * Sends, lists and accepts workspace invitations kept as Firestore documents. Sending checks the
 * address, then the sender's admin role, then whether the address belongs to a member, and merges
 * a pending invitation into a document whose id comes from the workspace and the address. Both
 * live lists parse each query result and filter it in memory. Acceptance first compares the
 * caller's arguments with the signed-in identity, then reads the invitation, the membership and
 * the workspace in one transaction, which writes the new membership and the invitation's new
 * status together.
 */
#include "features/workspace/data/invites_repository.h"

#include <QRegularExpression>

#include "features/workspace/data/members_repository.h"
#include "features/workspace/domain/workspace_exception.h"
#include "platform/firebase/streams.h"

namespace workspace {

namespace {

const QString kInvites = QStringLiteral("workspace_invites");
const QString kClockRefused = QStringLiteral(
    "O servidor recusou o convite: a data e a hora deste computador parecem erradas. Acerte o relógio e "
    "envie o convite de novo.");

firestore::FirestoreException permissionDenied(const char* why) {
  return firestore::FirestoreException(QString::fromLatin1(firestore::code::kPermissionDenied),
                                       QString::fromLatin1(why));
}

bool looksLikeEmail(const QString& normalized) {
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QStringLiteral(R"([^@]+@[^@]+\.[^@]+)")));
  return pattern.match(normalized).hasMatch();
}

// A document that cannot be read is listed, marked, so the others stay (see WorkspaceInvite::unreadable).
QList<WorkspaceInvite> parseAll(const firestore::QuerySnapshot& snapshot) {
  QList<WorkspaceInvite> list;
  for (const firestore::DocumentSnapshot& doc : snapshot.docs)
    list.append(WorkspaceInvite::fromFirestoreOrUnreadable(doc));
  return list;
}

}  // namespace

InvitesRepository::InvitesRepository(std::shared_ptr<firestore::Firestore> firestore,
                                     SignedInIdentityLookup signedInUser, const timekit::Clock& clock)
    : firestore_(std::move(firestore)), signedInUser_(std::move(signedInUser)), clock_(clock) {}

firestore::CollectionReference InvitesRepository::invites() const { return firestore_->collection(kInvites); }

// Firestore has no join, so this lists the workspace's memberships and then reads the profiles one
// after another, stopping at the first match. The cost is one query plus up to one read per
// member. `normalizedEmail` must already be normalized, because only the profile's side is lowered
// here.
QCoro::Task<bool> InvitesRepository::isAlreadyMember(QString workspaceId, QString normalizedEmail) const {
  try {
    const firestore::Query query = firestore_->collection(QStringLiteral("workspace_members"))
                                       .where(QStringLiteral("workspace_id"), workspaceId);
    const firestore::QuerySnapshot members = co_await query.get();
    for (const firestore::DocumentSnapshot& member : members.docs) {
      const QString userId = member.data.requireString(QStringLiteral("user_id"));
      const firestore::DocumentReference profileRef =
          firestore_->collection(QStringLiteral("users")).doc(userId);
      const firestore::DocumentSnapshot profile = co_await profileRef.get();
      // `email` points into `profile`, so it is valid only within this pass of the loop. A missing
      // profile, or an email field that is absent or not a string, counts as no match and the
      // search goes on.
      const firestore::Value* email = profile.exists ? profile.data.find(QStringLiteral("email")) : nullptr;
      if (email && email->isString() && email->asString().toLower() == normalizedEmail) co_return true;
    }
  } catch (const firestore::FirestoreException&) {
    // Profiles the sender may not read: the check is a courtesy, the invitation is written all the same.
    co_return false;
  }
  co_return false;
}

QCoro::Task<void> InvitesRepository::createOrResendInvite(QString senderUid, QString email,
                                                          QString workspaceId, QString workspaceNome) {
  const QString normalized = WorkspaceInvite::normalizeEmail(email);
  // No address is longer than 320 characters (64 before "@", 255 after); the server's rules refuse them.
  if (!looksLikeEmail(normalized) || normalized.size() > 320)
    throw InvitesException(QStringLiteral("Informe um email válido."));
  // The null transaction makes this a plain read. It throws when the sender is not an admin, so
  // nothing below runs for them, neither the member lookup nor the write.
  co_await requireWorkspaceAdmin(*firestore_, nullptr, senderUid, workspaceId);

  // The id is derived from the workspace and the normalized address, so sending again reaches the
  // same document instead of adding a second invitation. Using the raw address here could split
  // one person's invitation over several documents.
  const firestore::DocumentReference ref =
      invites().doc(WorkspaceInvite::inviteDocId(workspaceId, normalized));
  const timekit::Instant expiry = WorkspaceInvite::expiryFor(clock_.now());
  if (co_await isAlreadyMember(workspaceId, normalized))
    throw InvitesException(QStringLiteral("Este email já é membro do workspace."));

  // The whole invitation is written at each sending, so one that was accepted or has expired
  // becomes pending again with a new expiry. Because the write merges, fields not named here, such
  // as "aceito_em" from an earlier acceptance, stay in the document.
  firestore::Map data{{"email", normalized},
                      {"workspace_id", workspaceId},
                      {"workspace_nome", workspaceNome},
                      {"criado_por", senderUid},
                      {"status", InviteStatuses::toStored(InviteStatus::pendente)},
                      {"expira_em", firestore::Timestamp::fromInstant(expiry)},
                      {"ultimo_envio_em", firestore::Value::serverTimestamp()},
                      {"criado_em", firestore::Value::serverTimestamp()}};
  // The sender was just found to be an admin and everything else written is the application's own, so a
  // refusal comes from the expiry, set by this machine's clock, which the server finds out of range.
  bool refused = false;
  try {
    co_await ref.set(std::move(data), firestore::SetOptions::mergeAll());
  } catch (const firestore::FirestoreException& e) {
    // Other failures, such as a lost connection, go to the caller unchanged; only a refusal is
    // turned into the sentence about the clock.
    if (e.code() != QLatin1String(firestore::code::kPermissionDenied)) throw;
    refused = true;
  }
  if (refused) throw InvitesException(kClockRefused);
}

cells::Stream<QList<WorkspaceInvite>> InvitesRepository::watchWorkspaceInvites(QString workspaceId) const {
  // The query selects by workspace alone and the status is tested on the parsed invitations, so
  // accepted and expired ones are also fetched and then dropped.
  return firestore::mapSnapshotsInOrder<QList<WorkspaceInvite>>(
      invites().where(QStringLiteral("workspace_id"), workspaceId),
      [](firestore::QuerySnapshot snapshot) -> QCoro::Task<QList<WorkspaceInvite>> {
        QList<WorkspaceInvite> pending;
        // The list is a temporary that nobody else holds, so its elements can be moved out while
        // the loop runs.
        for (WorkspaceInvite& invite : parseAll(snapshot)) {
          if (invite.status == InviteStatus::pendente) pending.append(std::move(invite));
        }
        co_return pending;
      });
}

cells::Stream<QList<WorkspaceInvite>> InvitesRepository::watchPendingInvitesForEmail(QString email) const {
  // The mapper holds a pointer to the clock and not `this`, so the stream may outlive the
  // repository but not the clock.
  const timekit::Clock* clock = &clock_;
  return firestore::mapSnapshotsInOrder<QList<WorkspaceInvite>>(
      invites()
          .where(QStringLiteral("email"), WorkspaceInvite::normalizeEmail(email))
          .where(QStringLiteral("status"), InviteStatuses::toStored(InviteStatus::pendente)),
      [clock](firestore::QuerySnapshot snapshot) -> QCoro::Task<QList<WorkspaceInvite>> {
        // Taken once per result, so all invitations in it are judged against the same instant.
        const timekit::Instant now = clock->now();
        QList<WorkspaceInvite> actionable;
        for (WorkspaceInvite& invite : parseAll(snapshot)) {
          if (invite.isActionable(now)) actionable.append(std::move(invite));
        }
        co_return actionable;
      });
}

QCoro::Task<UserWorkspace> InvitesRepository::acceptInvite(QString inviteId, QString email, QString uid) {
  // An empty lookup function counts as nobody signed in, which the next check refuses. Both
  // addresses are normalized before they are compared, so a difference that normalizing removes
  // does not block the acceptance.
  const std::optional<SignedInIdentity> me = signedInUser_ ? signedInUser_() : std::nullopt;
  const QString normalized = WorkspaceInvite::normalizeEmail(email);
  if (!me || me->uid != uid || !me->email || WorkspaceInvite::normalizeEmail(*me->email) != normalized)
    throw permissionDenied("an invitation can be accepted only with the signed-in user's own e-mail");

  // Expiry is returned as a value because throwing inside the transaction would abandon it, and
  // with it the update that marks the invitation as expired. The exception is thrown after the
  // commit instead.
  struct Outcome {
    std::optional<UserWorkspace> joined;
    bool expired = false;
  };
  firestore::Firestore& fs = *firestore_;
  const firestore::DocumentReference inviteRef = invites().doc(inviteId);
  const timekit::Clock& clock = clock_;

  // Firestore may run this again when a document it read changes before the commit, so it changes
  // nothing outside the transaction and reads the clock afresh each time. The captured references
  // stay valid because the enclosing coroutine is suspended until the transaction ends.
  auto acceptInTransaction = [&](firestore::Transaction& tx) -> QCoro::Task<Outcome> {
    const firestore::DocumentSnapshot inviteDoc = co_await tx.get(inviteRef);
    if (!inviteDoc.exists) throw InvitesException(QStringLiteral("Convite não encontrado."));
    const WorkspaceInvite invite = WorkspaceInvite::fromFirestore(inviteDoc);
    // The id alone does not entitle the caller: the address stored in the invitation must be the
    // one already matched to the signed-in user.
    if (invite.email != normalized)
      throw InvitesException(QStringLiteral("Este convite foi enviado para outro email."));
    if (invite.status != InviteStatus::pendente)
      throw InvitesException(QStringLiteral("Convite já foi utilizado ou expirou."));
    if (invite.isExpired(clock.now())) {
      firestore::Map expired{{"status", InviteStatuses::toStored(InviteStatus::expirado)}};
      tx.update(inviteRef, std::move(expired));
      co_return Outcome{std::nullopt, true};
    }

    const QString membershipId = WorkspaceMember::membershipId(uid, invite.workspaceId);
    const firestore::DocumentReference memberRef =
        fs.collection(QStringLiteral("workspace_members")).doc(membershipId);
    // The membership id is built from user and workspace, so one read tells whether the user has
    // already joined. Without this check the write below would replace an existing membership,
    // turning an admin into a "usuario".
    const firestore::DocumentSnapshot memberDoc = co_await tx.get(memberRef);
    if (memberDoc.exists) throw InvitesException(QStringLiteral("Você já participa deste workspace."));

    const firestore::DocumentReference workspaceRef =
        fs.collection(QStringLiteral("workspaces")).doc(invite.workspaceId);
    // Firestore requires a transaction's reads to come before its writes, so the workspace is
    // fetched here although it serves only the returned value.
    const firestore::DocumentSnapshot workspaceDoc = co_await tx.get(workspaceRef);
    const Workspace workspace = Workspace::fromFirestore(workspaceDoc);

    firestore::Map membership{{"workspace_id", invite.workspaceId},
                              {"user_id", uid},
                              {"role", WorkspaceRoles::toStored(WorkspaceRole::usuario)},
                              {"entrou_em", firestore::Value::serverTimestamp()}};
    tx.set(memberRef, std::move(membership));
    firestore::Map accepted{{"status", InviteStatuses::toStored(InviteStatus::aceito)},
                            {"aceito_em", firestore::Value::serverTimestamp()}};
    tx.update(inviteRef, std::move(accepted));
    // Built from the values just read and written, which saves reading the membership back after
    // the commit.
    co_return Outcome{UserWorkspace{workspace, WorkspaceMember{membershipId, invite.workspaceId, uid,
                                                               WorkspaceRole::usuario}},
                      false};
  };
  const Outcome outcome = co_await firestore_->runTransaction(acceptInTransaction);
  if (outcome.expired) throw InvitesException(QStringLiteral("Convite expirado."));
  // `joined` is empty only in the expired outcome, which has thrown by now.
  co_return *outcome.joined;
}

}  // namespace workspace
