#pragma once

#include <QList>
#include <QString>

#include "platform/firebase/snapshot.h"

namespace workspace {

enum class WorkspaceRole { admin, usuario };

struct WorkspaceRoles {
  // The value whose stored text is exactly `stored`; any other text (other letter case, empty) is `usuario`.
  static WorkspaceRole fromString(const QString& stored);
  static QString toStored(WorkspaceRole role);  // "admin" / "usuario"
};

struct Workspace {
  QString id;
  QString nome;
  // The workspace document could not be read: `nome` is what of it could be read ("" otherwise). The
  // membership, not this document, gives access, so such a workspace is still listed and usable.
  bool unreadable = false;

  // Fails (firestore::TypeError) when the document has no data, when `nome` or `criado_por` is not text, or
  // when `criado_em` is neither a timestamp nor absent.
  static Workspace fromFirestore(const firestore::DocumentSnapshot& doc);
  // As fromFirestore, or else marked unreadable. Never throws for the document's data.
  static Workspace fromFirestoreOrUnreadable(const firestore::DocumentSnapshot& doc);

  friend bool operator==(const Workspace&, const Workspace&) = default;
};

struct WorkspaceMember {
  QString id;  // user id + "_" + workspace id
  QString workspaceId;
  QString userId;
  WorkspaceRole role = WorkspaceRole::usuario;

  // Fails (firestore::TypeError) when the document has no data, when `workspace_id`, `user_id` or `role` is
  // not text, or when `entrou_em` is neither a timestamp nor absent.
  static WorkspaceMember fromFirestore(const firestore::DocumentSnapshot& doc);
  static QString membershipId(const QString& userId, const QString& workspaceId);

  friend bool operator==(const WorkspaceMember&, const WorkspaceMember&) = default;
};

// A workspace with the signed-in user's membership in it: the unit that is listed, chosen and made active.
struct UserWorkspace {
  Workspace workspace;
  WorkspaceMember member;

  // Up to two upper-cased initials of the workspace name; "?" for a blank name.
  QString initials() const;

  friend bool operator==(const UserWorkspace&, const UserWorkspace&) = default;
};

// Orders by the lower-cased workspace name, by UTF-16 code units (an accented first letter sorts after z).
void sortByLowerCasedName(QList<UserWorkspace>& list);

}  // namespace workspace
