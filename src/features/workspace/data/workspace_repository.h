#pragma once

#include <memory>

#include <QCoroTask>
#include <QList>
#include <QString>

#include "features/workspace/domain/workspace_models.h"
#include "platform/cells/stream.h"
#include "platform/firebase/firestore.h"

namespace workspace {

// Owns the collections "workspaces" and "workspace_members": creating a workspace and the live list of a
// user's workspaces.
class WorkspaceRepository {
 public:
  explicit WorkspaceRepository(std::shared_ptr<firestore::Firestore> firestore);

  // Writes the workspace and the creator's admin membership in one transaction, then reads both back.
  // Fails with WorkspaceException "Informe o nome do workspace" for a blank name (nothing is written), or
  // with the store's error unchanged.
  QCoro::Task<UserWorkspace> createWorkspace(QString nome, QString uid);

  // One list per result of the user's memberships query, sorted by lower-cased name; memberships whose
  // workspace document is missing are left out; a document that fails to parse or a failed read makes that
  // result an error event.
  cells::Stream<QList<UserWorkspace>> watchUserWorkspaces(QString uid) const;

  const std::shared_ptr<firestore::Firestore>& firestore() const { return firestore_; }

 private:
  firestore::CollectionReference workspacesCollection() const;
  firestore::CollectionReference membersCollection() const;
  static QCoro::Task<QList<UserWorkspace>> mapMemberships(std::shared_ptr<firestore::Firestore> firestore,
                                                          firestore::QuerySnapshot snapshot);

  std::shared_ptr<firestore::Firestore> firestore_;
};

}  // namespace workspace
