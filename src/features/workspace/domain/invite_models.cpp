/*
 * Turns invitation and membership documents into the values that lists show. Each type has a
 * strict reader that throws TypeError, and a lenient one that tries the strict reader first and,
 * on that error, salvages what it can key by key. Invitation ids are derived from the workspace
 * and the normalized address, so the same pair gives the same id.
 */
#include "features/workspace/domain/invite_models.h"

#include "platform/firebase/partial_read.h"
#include "platform/firebase/timestamp_range.h"
#include "platform/text/text.h"

namespace workspace {

namespace {

// The returned reference points into `doc`, so the snapshot must outlive its use.
const firestore::Map& requireData(const firestore::DocumentSnapshot& doc) {
  if (!doc.exists) throw firestore::TypeError("document \"" + doc.path.toStdString() + "\" has no data");
  return doc.data;
}

}  // namespace

WorkspaceInvite WorkspaceInvite::fromFirestore(const firestore::DocumentSnapshot& doc) {
  const firestore::Map& data = requireData(doc);
  WorkspaceInvite invite;
  invite.id = doc.id;
  invite.email = data.requireString("email");
  invite.workspaceId = data.requireString("workspace_id");
  invite.workspaceNome = data.optionalString("workspace_nome").value_or(QString());
  // Unknown status words pass, because they read as pendente; only a value that requireString
  // refuses makes the document fail.
  invite.status = InviteStatuses::fromString(data.requireString("status"));
  // The discarded reads that follow this one serve as type checks: a document that breaks one of
  // those keys is refused although no field keeps the value.
  if (const auto expira = firestore::optionalTimestampInRange(data, "expira_em"))
    invite.expiraEm = expira->toInstant();
  (void)data.requireString("criado_por");
  (void)data.optionalTimestamp("criado_em");
  (void)data.optionalTimestamp("ultimo_envio_em");
  return invite;
}

WorkspaceInvite WorkspaceInvite::fromFirestoreOrUnreadable(const firestore::DocumentSnapshot& doc) {
  try {
    return fromFirestore(doc);
  } catch (const firestore::TypeError&) {
    WorkspaceInvite invite;
    invite.id = doc.id;
    invite.email = firestore::textOrEmpty(doc.data, QStringLiteral("email"));
    invite.workspaceId = firestore::textOrEmpty(doc.data, QStringLiteral("workspace_id"));
    invite.workspaceNome = firestore::textOrEmpty(doc.data, QStringLiteral("workspace_nome"));
    invite.status = InviteStatuses::fromString(firestore::textOrEmpty(doc.data, QStringLiteral("status")));
    // Type and range are tested by hand here, since the strict helper would throw again inside the
    // handler. An expiry that fails either test stays empty, and isExpired is then false.
    const firestore::Value* expira = doc.data.find(QStringLiteral("expira_em"));
    if (expira && expira->isTimestamp() && firestore::isInTimestampRange(expira->asTimestamp()))
      invite.expiraEm = expira->asTimestamp().toInstant();
    invite.unreadable = true;
    return invite;
  }
}

QString WorkspaceInvite::normalizeEmail(const QString& email) { return text::toLower(text::trim(email)); }

QString WorkspaceInvite::inviteDocId(const QString& workspaceId, const QString& email) {
  // For workspace w9, the text " A.B@C " becomes w9_a_dot_b_at_c, so letter case and outer blanks
  // do not lead to a second id.
  QString key = normalizeEmail(email);
  key.replace(QLatin1Char('@'), QLatin1String("_at_"));
  key.replace(QLatin1Char('.'), QLatin1String("_dot_"));
  return workspaceId + QLatin1Char('_') + key;
}

WorkspaceMemberProfile WorkspaceMemberProfile::fromDocuments(const firestore::DocumentSnapshot& membership,
                                                             const firestore::DocumentSnapshot& profile) {
  const firestore::Map& data = requireData(membership);
  WorkspaceMemberProfile p;
  p.userId = data.requireString("user_id");
  p.role = data.requireString("role");
  (void)data.requireString("workspace_id");
  (void)data.optionalTimestamp("entrou_em");

  // A missing profile never fails the member: a missing document, an absent key, a non-text value
  // and a blank name all lead to the default name.
  const firestore::Value* nome = profile.exists ? profile.data.find("nome") : nullptr;
  p.nome = nome && nome->isString() && !text::trim(nome->asString()).isEmpty() ? nome->asString()
                                                                               : QStringLiteral("Usuário");
  const firestore::Value* email = profile.exists ? profile.data.find("email") : nullptr;
  // Unlike the name, an empty e-mail text is kept as it is and not replaced by the dash.
  p.email = email && email->isString() ? email->asString() : QStringLiteral("—");
  return p;
}

WorkspaceMemberProfile WorkspaceMemberProfile::fromDocumentsOrUnreadable(
    const firestore::DocumentSnapshot& membership, const firestore::DocumentSnapshot& profile) {
  try {
    return fromDocuments(membership, profile);
  } catch (const firestore::TypeError&) {
    // The profile is not consulted in this branch, even if it is readable: name and e-mail take
    // their defaults.
    WorkspaceMemberProfile p;
    p.userId = firestore::textOrEmpty(membership.data, QStringLiteral("user_id"));
    p.role = firestore::textOrEmpty(membership.data, QStringLiteral("role"));
    p.nome = QStringLiteral("Usuário");
    p.email = QStringLiteral("—");
    p.unreadable = true;
    return p;
  }
}

}  // namespace workspace
