#pragma once

#include <memory>

#include <QCoroTask>
#include <QList>
#include <QString>

#include "features/workspace/domain/invite_models.h"
#include "platform/cells/stream.h"
#include "platform/firebase/firestore.h"

namespace workspace {

// The member list of a workspace (memberships joined with profiles) and the removal of a member.
class MembersRepository {
 public:
  explicit MembersRepository(std::shared_ptr<firestore::Firestore> firestore);

  // Ordered by lower-cased name (code units).
  QCoro::Task<QList<WorkspaceMemberProfile>> listWorkspaceMembers(QString workspaceId) const;
  // One list per result of the workspace's memberships query, mapped one result at a time in order.
  cells::Stream<QList<WorkspaceMemberProfile>> watchWorkspaceMembers(QString workspaceId) const;
  // Members whose role is exactly "admin".
  QCoro::Task<int> countAdmins(QString workspaceId) const;

  // Removes the membership of `memberUid`. Refuses: the acting user themself (MembersException, before
  // anything is read); an acting user who is not an admin of the workspace (FirestoreException
  // "permission-denied"); a missing membership; the last admin. The admin count, the checks and the
  // deletion run in one transaction, so two admins removing each other at once cannot both succeed.
  QCoro::Task<void> removeMember(QString actingUid, QString memberUid, QString workspaceId);

 private:
  static QCoro::Task<QList<WorkspaceMemberProfile>> mapMembers(
      std::shared_ptr<firestore::Firestore> firestore, firestore::QuerySnapshot snapshot);
  firestore::Query membershipsOf(const QString& workspaceId) const;

  std::shared_ptr<firestore::Firestore> firestore_;
};

// Throws FirestoreException "permission-denied" unless `uid` holds an admin membership of the workspace.
// Reads through `tx` when given, so a transaction sees the change if the role is lost meanwhile.
QCoro::Task<void> requireWorkspaceAdmin(firestore::Firestore& firestore, firestore::Transaction* tx,
                                        QString uid, QString workspaceId);

}  // namespace workspace
