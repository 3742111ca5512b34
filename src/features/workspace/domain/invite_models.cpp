#include "features/workspace/domain/invite_models.h"

#include "platform/firebase/timestamp_range.h"
#include "platform/text/text.h"

namespace workspace {

namespace {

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
  invite.status = InviteStatuses::fromString(data.requireString("status"));
  if (const auto expira = firestore::optionalTimestampInRange(data, "expira_em"))
    invite.expiraEm = expira->toInstant();
  (void)data.requireString("criado_por");
  (void)data.optionalTimestamp("criado_em");
  (void)data.optionalTimestamp("ultimo_envio_em");
  return invite;
}

QString WorkspaceInvite::normalizeEmail(const QString& email) { return text::toLower(text::trim(email)); }

QString WorkspaceInvite::inviteDocId(const QString& workspaceId, const QString& email) {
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

  const firestore::Value* nome = profile.exists ? profile.data.find("nome") : nullptr;
  p.nome = nome && nome->isString() && !text::trim(nome->asString()).isEmpty() ? nome->asString()
                                                                               : QStringLiteral("Usuário");
  const firestore::Value* email = profile.exists ? profile.data.find("email") : nullptr;
  p.email = email && email->isString() ? email->asString() : QStringLiteral("—");
  return p;
}

}  // namespace workspace
