#include "features/fichelas/presentation/fichela_print_support.h"

#include "features/auth/application/auth_providers.h"
#include "features/workspace/application/workspace_providers.h"

namespace fichelas::printing {

QString successMessage(std::int64_t quantity) {
  if (quantity == 1) return QStringLiteral("Enviado com sucesso");
  return QString::number(quantity) + QStringLiteral(" fichelas enviadas com sucesso");
}

QString bulkSummary(int sent, int failed) {
  if (failed == 0) return QString::number(sent) + QStringLiteral(" fichela(s) enviada(s) com sucesso.");
  return QString::number(sent) + QStringLiteral(" enviada(s), ") + QString::number(failed) +
         QStringLiteral(" com falha. Confira o log de impressão.");
}

std::optional<PrintSession> printSession(cells::Container& container) {
  const firebaseauth::AuthState user = container.read(accounts::currentUserProvider);
  if (!user) return std::nullopt;
  const auto state = container.read(workspaces::activeWorkspaceProvider);
  const auto* active = state.valueOrNull();
  if (!active || !*active) return std::nullopt;
  return PrintSession{user->uid, (*active)->workspace.id};
}

}  // namespace fichelas::printing
