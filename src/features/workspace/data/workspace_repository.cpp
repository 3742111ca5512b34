/*
 * Stores a new workspace together with its creator's membership, and turns a user's memberships
 * into the list of workspaces they can open. The two documents are joined by the workspace id held
 * in the membership, so listing starts from the memberships and fetches each workspace by that id.
 * Query results pass through mapMemberships, which drops unusable entries, keeps damaged
 * workspaces marked and sorts the rest.
 */
#include "features/workspace/data/workspace_repository.h"

#include "features/workspace/domain/workspace_exception.h"
#include "platform/firebase/streams.h"
#include "platform/text/text.h"

namespace workspace {

WorkspaceRepository::WorkspaceRepository(std::shared_ptr<firestore::Firestore> firestore)
    : firestore_(std::move(firestore)) {}

firestore::CollectionReference WorkspaceRepository::workspacesCollection() const {
  return firestore_->collection(QStringLiteral("workspaces"));
}

firestore::CollectionReference WorkspaceRepository::membersCollection() const {
  return firestore_->collection(QStringLiteral("workspace_members"));
}

QCoro::Task<UserWorkspace> WorkspaceRepository::createWorkspace(QString nome, QString uid) {
  const QString trimmed = text::trim(nome);
  if (trimmed.isEmpty()) throw WorkspaceException(QStringLiteral("Informe o nome do workspace"));
  // The server's rules refuse longer names (UTF-16 code units, as it counts them).
  if (trimmed.size() > 500)
    throw WorkspaceException(QStringLiteral("O nome pode ter no máximo 500 caracteres"));

  // doc() without an argument gives a reference with a fresh id and writes nothing, so the
  // membership can name the workspace before either exists.
  const firestore::DocumentReference workspaceRef = workspacesCollection().doc();
  const firestore::DocumentReference memberRef =
      membersCollection().doc(WorkspaceMember::membershipId(uid, workspaceRef.id()));
  const firestore::Map workspaceData{
      {"nome", trimmed}, {"criado_em", firestore::Value::serverTimestamp()}, {"criado_por", uid}};
  const firestore::Map memberData{{"workspace_id", workspaceRef.id()},
                                  {"user_id", uid},
                                  {"role", WorkspaceRoles::toStored(WorkspaceRole::admin)},
                                  {"entrou_em", firestore::Value::serverTimestamp()}};
  // This coroutine reads its captures by reference; they and the closure are locals of this
  // function, which stays suspended until the transaction ends.
  auto writeBoth = [&](firestore::Transaction& tx) -> QCoro::Task<void> {
    tx.set(workspaceRef, workspaceData);
    tx.set(memberRef, memberData);
    co_return;
  };
  co_await firestore_->runTransaction(writeBoth);

  // The maps above hold only a request for the server's time; reading back gives the documents as
  // stored.
  const firestore::DocumentSnapshot workspaceDoc = co_await workspaceRef.get();
  const firestore::DocumentSnapshot memberDoc = co_await memberRef.get();
  co_return UserWorkspace{Workspace::fromFirestore(workspaceDoc), WorkspaceMember::fromFirestore(memberDoc)};
}

// Both arguments are taken by value because the coroutine needs them across its awaits.
QCoro::Task<QList<UserWorkspace>> WorkspaceRepository::mapMemberships(
    std::shared_ptr<firestore::Firestore> firestore, firestore::QuerySnapshot snapshot) {
  QList<UserWorkspace> list;
  for (const firestore::DocumentSnapshot& doc : snapshot.docs) {
    // A membership that cannot be read names no workspace to open: it is left out, like one whose workspace
    // is gone. A workspace document that cannot be read still is the user's workspace: listed, marked.
    WorkspaceMember member;
    try {
      member = WorkspaceMember::fromFirestore(doc);
      firestore::paths::checkId(member.workspaceId, "workspace");
    } catch (const firestore::TypeError&) {
      continue;
    } catch (const firestore::FirestoreException&) {
      continue;
    }
    const firestore::DocumentReference workspaceRef =
        firestore->collection(QStringLiteral("workspaces")).doc(member.workspaceId);
    // Workspaces are read one after another. A failed read is not caught here, so it ends the
    // whole list with that error.
    const firestore::DocumentSnapshot workspaceDoc = co_await workspaceRef.get();
    if (!workspaceDoc.exists) continue;
    list.append(UserWorkspace{Workspace::fromFirestoreOrUnreadable(workspaceDoc), std::move(member)});
  }
  sortByLowerCasedName(list);
  co_return list;
}

cells::Stream<QList<UserWorkspace>> WorkspaceRepository::watchUserWorkspaces(QString uid) const {
  // The callback holds the shared pointer and not `this`, so the stream does not depend on the
  // repository's lifetime.
  std::shared_ptr<firestore::Firestore> fs = firestore_;
  return firestore::mapSnapshotsInOrder<QList<UserWorkspace>>(
      membersCollection().where(QStringLiteral("user_id"), uid),
      [fs](firestore::QuerySnapshot snapshot) { return mapMemberships(fs, std::move(snapshot)); });
}

}  // namespace workspace
