/*
 * Runs the creation as one coroutine: it waits for the dialog's name, stores the workspace through
 * the repository and hands the result to the active-workspace notifier. The page can be destroyed
 * during each wait, so it is held as a QPointer and tested again before use.
 */
#include "features/workspace/presentation/workspace_creation.h"

#include "features/auth/data/auth_providers.h"
#include "features/workspace/application/workspace_providers.h"
#include "features/workspace/data/workspace_error_mapper.h"
#include "features/workspace/domain/workspace_exception.h"
#include "features/workspace/presentation/create_workspace_dialog.h"
#include "shared/widgets/screen_action.h"
#include "shared/widgets/snackbar_host.h"

namespace workspace {

QCoro::Task<bool> createWorkspaceWithDialog(QPointer<QWidget> from, core::AppContext context) {
  if (!from) co_return false;
  const std::optional<QString> name = co_await showCreateWorkspaceDialog(from);
  if (!name || !from) co_return false;
  // Read after the dialog closes, so the workspace goes to whoever is signed in at that moment.
  const firebaseauth::AuthState user = context.cells().read(auth::currentUserProvider);
  if (!user) co_return false;
  const auto create = [&]() -> QCoro::Task<void> {
    const std::shared_ptr<WorkspaceRepository> repository = context.cells().read(workspaceRepositoryProvider);
    const UserWorkspace created = co_await repository->createWorkspace(*name, user->uid);
    co_await context.cells().notifier(activeWorkspaceProvider).refreshAfterCreate(created);
  };
  const std::optional<QString> failure = co_await screenaction::failureOf<WorkspaceException>(
      create(), [](std::exception_ptr error) { return WorkspaceErrorMapper::fromObject(error); });
  // An empty text counts as success: no snackbar appears and the caller gets true.
  if (!failure || failure->isEmpty()) co_return true;
  if (from) widgets::showSnackbar(from, *failure);
  co_return false;
}

}  // namespace workspace
