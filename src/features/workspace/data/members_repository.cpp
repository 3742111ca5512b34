/*
 * Lists a workspace's members by joining each membership with its user's profile, and removes
 * members under an admin check. The one-time list, the live list and the admin count share one
 * query and one mapping function. Removal works on the raw memberships inside a transaction: it
 * confirms the acting user's role, counts the admins, finds the target and deletes it last. The
 * admin check is a free function that works with or without a transaction, so other code can use
 * it too.
 */
#include "features/workspace/data/members_repository.h"

#include <algorithm>
#include <map>

#include "features/workspace/domain/workspace_exception.h"
#include "features/workspace/domain/workspace_models.h"
#include "platform/firebase/streams.h"
#include "platform/text/text.h"

namespace workspace {

namespace {

const QString kMembers = QStringLiteral("workspace_members");

// Stands in for a profile where only the role matters, so counting admins needs no read of the
// users collection. Only the path and the id are filled in.
firestore::DocumentSnapshot missingDocument(const QString& path) {
  firestore::DocumentSnapshot d;
  d.path = path;
  d.id = firestore::paths::lastSegment(path);
  return d;
}

// Turns the exception of the id check into a plain answer, so one stored user id that cannot form
// a document path does not fail the whole list.
bool canNameDocument(const QString& id) {
  try {
    firestore::paths::checkId(id, "user");
    return true;
  } catch (const firestore::FirestoreException&) {
    return false;
  }
}

}  // namespace

MembersRepository::MembersRepository(std::shared_ptr<firestore::Firestore> firestore)
    : firestore_(std::move(firestore)) {}

firestore::Query MembersRepository::membershipsOf(const QString& workspaceId) const {
  return firestore_->collection(kMembers).where(QStringLiteral("workspace_id"), workspaceId);
}

// Static, with the store passed by value: the coroutine keeps its own share of it and does not
// depend on the repository still existing when a read completes. Profiles are read one after
// another, one per membership.
QCoro::Task<QList<WorkspaceMemberProfile>> MembersRepository::mapMembers(
    std::shared_ptr<firestore::Firestore> firestore, firestore::QuerySnapshot snapshot) {
  QList<WorkspaceMemberProfile> list;
  for (const firestore::DocumentSnapshot& membership : snapshot.docs) {
    // A membership that cannot be read is listed, marked, so the other members stay.
    const firestore::Value* userId = membership.data.find(QStringLiteral("user_id"));
    // Stays empty when the user id is missing, is not a string or cannot name a document; the
    // membership is still listed.
    firestore::DocumentSnapshot profile;
    if (userId && userId->isString() && canNameDocument(userId->asString()))
      profile = co_await firestore->collection(QStringLiteral("users")).doc(userId->asString()).get();
    list.append(WorkspaceMemberProfile::fromDocumentsOrUnreadable(membership, profile));
  }
  // Names that differ only in case, such as "Ana" and "ana", compare equal and keep the query's
  // order. Comparing code units puts "álvaro" after "zeca", since "á" is 225 and "z" is 122.
  std::stable_sort(list.begin(), list.end(),
                   [](const WorkspaceMemberProfile& a, const WorkspaceMemberProfile& b) {
                     return text::lessByCodeUnits(text::toLower(a.nome), text::toLower(b.nome));
                   });
  co_return list;
}

QCoro::Task<QList<WorkspaceMemberProfile>> MembersRepository::listWorkspaceMembers(
    QString workspaceId) const {
  const firestore::QuerySnapshot snapshot = co_await membershipsOf(workspaceId).get();
  co_return co_await mapMembers(firestore_, snapshot);
}

cells::Stream<QList<WorkspaceMemberProfile>> MembersRepository::watchWorkspaceMembers(
    QString workspaceId) const {
  std::shared_ptr<firestore::Firestore> fs = firestore_;
  return firestore::mapSnapshotsInOrder<QList<WorkspaceMemberProfile>>(
      membershipsOf(workspaceId),
      [fs](firestore::QuerySnapshot snapshot) { return mapMembers(fs, std::move(snapshot)); });
}

QCoro::Task<int> MembersRepository::countAdmins(QString workspaceId) const {
  // Goes through the full member list, so it costs a profile read per member as well as the query.
  const QList<WorkspaceMemberProfile> members = co_await listWorkspaceMembers(workspaceId);
  co_return static_cast<int>(std::count_if(members.begin(), members.end(),
                                           [](const WorkspaceMemberProfile& m) { return m.isAdmin(); }));
}

// The membership id is computed, so one document read settles the question. A missing membership,
// a role that is absent or not a string, and any text other than "admin", even "Admin", are
// refused with the same error.
QCoro::Task<void> requireWorkspaceAdmin(firestore::Firestore& firestore, firestore::Transaction* tx,
                                        QString uid, QString workspaceId) {
  const firestore::DocumentReference ref =
      firestore.collection(kMembers).doc(WorkspaceMember::membershipId(uid, workspaceId));
  firestore::DocumentSnapshot doc;
  if (tx) {
    doc = co_await tx->get(ref);
  } else {
    doc = co_await ref.get();
  }
  const firestore::Value* role = doc.exists ? doc.data.find(QStringLiteral("role")) : nullptr;
  if (!role || !role->isString() || role->asString() != QLatin1String("admin")) {
    throw firestore::FirestoreException(QString::fromLatin1(firestore::code::kPermissionDenied),
                                        QStringLiteral("only an admin of the workspace may do this"));
  }
}

QCoro::Task<void> MembersRepository::removeMember(QString actingUid, QString memberUid, QString workspaceId) {
  if (memberUid == actingUid) throw MembersException(QStringLiteral("Você não pode remover a si mesmo."));

  const firestore::DocumentReference memberRef =
      firestore_->collection(kMembers).doc(WorkspaceMember::membershipId(memberUid, workspaceId));
  firestore::Firestore& fs = *firestore_;
  const firestore::Query memberships = membershipsOf(workspaceId);

  // Firestore may run this again after a conflict, so the count and the map are local and start
  // empty at each attempt. The acting user's role is checked again too: if two admins remove each
  // other, the later attempt finds its own membership gone and is refused.
  auto removeInTransaction = [&](firestore::Transaction& tx) -> QCoro::Task<void> {
    co_await requireWorkspaceAdmin(fs, &tx, actingUid, workspaceId);

    // Every membership is read through the transaction, so a concurrent removal of another admin makes the
    // commit fail and the count is taken again.
    const firestore::QuerySnapshot listed = co_await memberships.get();
    // Keeps what the transaction read, by path, so that the target need not be read a second time.
    std::map<QString, firestore::DocumentSnapshot> read;
    int admins = 0;
    for (const firestore::DocumentSnapshot& listedDoc : listed.docs) {
      const firestore::DocumentReference ref = fs.doc(listedDoc.path);
      const firestore::DocumentSnapshot doc = co_await tx.get(ref);
      read.emplace(doc.path, doc);
      // The query runs outside the transaction, so a membership it listed may be gone by this
      // read; it must not count as an admin.
      if (!doc.exists) continue;
      // A membership that cannot be read counts by the role it could be read with.
      const WorkspaceMemberProfile profile =
          WorkspaceMemberProfile::fromDocumentsOrUnreadable(doc, missingDocument(doc.path));
      if (profile.isAdmin()) ++admins;
    }

    firestore::DocumentSnapshot target;
    if (auto it = read.find(memberRef.path()); it != read.end()) {
      target = it->second;
    } else {
      // Reached when the query did not list the target, for instance because its membership was
      // created just afterwards.
      target = co_await tx.get(memberRef);
    }
    if (!target.exists) throw MembersException(QStringLiteral("Membro não encontrado."));
    const firestore::Value* role = target.data.find(QStringLiteral("role"));
    // The count matters only when the target is an admin. With one admin and three other members,
    // any of the three can be removed; with two admins, one can remove the other, which leaves
    // one.
    if (role && role->isString() && role->asString() == QLatin1String("admin") && admins <= 1)
      throw MembersException(QStringLiteral("Não é possível remover o único admin do workspace."));

    // The deletion comes after all the reads, as Firestore requires within a transaction.
    tx.remove(memberRef);
  };
  co_await firestore_->runTransaction(removeInTransaction);
}

}  // namespace workspace
