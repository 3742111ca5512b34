/*
 * Converts an invitation's status to and from its stored word. The three values survive a round
 * trip, while an unknown word comes back as "pendente".
 */
#include "features/workspace/domain/invite_status.h"

namespace workspace {

// A new status needs a line here as well as in toStored, or its stored word would read back as
// pendente.
InviteStatus InviteStatuses::fromString(const QString& stored) {
  if (stored == QLatin1String("aceito")) return InviteStatus::aceito;
  if (stored == QLatin1String("expirado")) return InviteStatus::expirado;
  return InviteStatus::pendente;
}

QString InviteStatuses::toStored(InviteStatus status) {
  switch (status) {
    case InviteStatus::aceito:
      return QStringLiteral("aceito");
    case InviteStatus::expirado:
      return QStringLiteral("expirado");
    case InviteStatus::pendente:
      break;
  }
  return QStringLiteral("pendente");
}

}  // namespace workspace
