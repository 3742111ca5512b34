/*
 * Reads workspace and membership documents into plain values, and orders and abbreviates
 * workspaces for display. The strict readers throw TypeError. Only the workspace has a lenient
 * variant, so callers of WorkspaceMember::fromFirestore must handle that error themselves.
 */
#include "features/workspace/domain/workspace_models.h"

#include <algorithm>

#include "platform/firebase/partial_read.h"
#include "platform/text/text.h"

namespace workspace {

namespace {

const firestore::Map& requireData(const firestore::DocumentSnapshot& doc) {
  if (!doc.exists) throw firestore::TypeError("document \"" + doc.path.toStdString() + "\" has no data");
  return doc.data;
}

// The first character of `s`, keeping a surrogate pair whole.
QString firstCharacter(const QString& s) {
  if (s.isEmpty()) return {};
  if (s.size() >= 2 && s.at(0).isHighSurrogate() && s.at(1).isLowSurrogate()) return s.left(2);
  return s.left(1);
}

// A run of blanks counts as one separator and no part is empty: " a  b " gives "a" and "b".
QStringList splitAtBlanks(const QString& s) {
  QStringList parts;
  QString current;
  for (QChar c : s) {
    if (text::isTrimmable(c)) {
      // std::exchange hands over the finished word and leaves `current` empty for the next one.
      if (!current.isEmpty()) parts.append(std::exchange(current, QString()));
    } else {
      current.append(c);
    }
  }
  // The last word has no blank after it to close it, so it is added here.
  if (!current.isEmpty()) parts.append(current);
  return parts;
}

}  // namespace

WorkspaceRole WorkspaceRoles::fromString(const QString& stored) {
  // Falling back to `usuario` means that unfamiliar text does not make anyone an administrator.
  return stored == QLatin1String("admin") ? WorkspaceRole::admin : WorkspaceRole::usuario;
}

QString WorkspaceRoles::toStored(WorkspaceRole role) {
  return role == WorkspaceRole::admin ? QStringLiteral("admin") : QStringLiteral("usuario");
}

Workspace Workspace::fromFirestore(const firestore::DocumentSnapshot& doc) {
  const firestore::Map& data = requireData(doc);
  Workspace w;
  w.id = doc.id;
  w.nome = data.requireString("nome");
  (void)data.requireString("criado_por");
  (void)data.optionalTimestamp("criado_em");
  return w;
}

Workspace Workspace::fromFirestoreOrUnreadable(const firestore::DocumentSnapshot& doc) {
  try {
    return fromFirestore(doc);
  } catch (const firestore::TypeError&) {
    // A document without data ends up here too, because requireData throws the same TypeError.
    return Workspace{doc.id, firestore::textOrEmpty(doc.data, QStringLiteral("nome")), true};
  }
}

WorkspaceMember WorkspaceMember::fromFirestore(const firestore::DocumentSnapshot& doc) {
  const firestore::Map& data = requireData(doc);
  WorkspaceMember m;
  m.id = doc.id;
  m.workspaceId = data.requireString("workspace_id");
  m.userId = data.requireString("user_id");
  m.role = WorkspaceRoles::fromString(data.requireString("role"));
  (void)data.optionalTimestamp("entrou_em");
  return m;
}

// The user comes first: u1 and w9 give "u1_w9". Swapping the parts would point at a different
// document.
QString WorkspaceMember::membershipId(const QString& userId, const QString& workspaceId) {
  return userId + QLatin1Char('_') + workspaceId;
}

QString UserWorkspace::initials() const {
  // Only the first two words count: "galpão leste sul" gives "GL", and "galpão" alone gives "G".
  const QStringList parts = splitAtBlanks(text::trim(workspace.nome));
  if (parts.size() >= 2) return (firstCharacter(parts[0]) + firstCharacter(parts[1])).toUpper();
  if (parts.isEmpty()) return QStringLiteral("?");
  return firstCharacter(parts[0]).toUpper();
}

void sortByLowerCasedName(QList<UserWorkspace>& list) {
  // The stable sort keeps workspaces whose lower-cased names are equal in the order in which they
  // arrived.
  std::stable_sort(list.begin(), list.end(), [](const UserWorkspace& a, const UserWorkspace& b) {
    return text::lessByCodeUnits(text::toLower(a.workspace.nome), text::toLower(b.workspace.nome));
  });
}

}  // namespace workspace
