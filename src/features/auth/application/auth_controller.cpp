/*
 * Runs the account operations and publishes their progress as one shared state. Sign-in, sign-up
 * and password reset go through run, which records the outcome and turns failures into finished
 * sentences; sign-out has its own path because it must also clear, and sometimes restore, the
 * active workspace.
 */
#include "features/auth/application/auth_controller.h"

#include "features/auth/data/auth_error_mapper.h"
#include "features/auth/data/auth_providers.h"
#include "features/auth/domain/auth_exception.h"
#include "features/workspace/application/workspace_providers.h"
#include "platform/firebase/storage_failure.h"

namespace auth {

const cells::NotifierCell<AuthController> authControllerProvider;

std::shared_ptr<AuthService> AuthController::authService() const { return ref().read(authServiceProvider); }

QCoro::Task<void> AuthController::run(QCoro::Task<void> operation) {
  // Kept alive until the operation ends, whatever happens to the cell meanwhile.
  const std::shared_ptr<AuthController> self = shared_from_this();
  std::exception_ptr failure;
  try {
    co_await std::move(operation);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // The state keeps the original error while the caller gets the sentence, and it is set before
    // the throw so that watchers leave loading first.
    self->setState(cells::AsyncValue<void>::error(failure));
    throw AuthException(AuthErrorMapper::fromObject(failure));
  }
  self->setState(cells::AsyncValue<void>::data());
}

QCoro::Task<void> AuthController::signIn(QString email, QString password) {
  // Loading is set here because the service's task, an argument of run, already starts before
  // run's body does.
  setState(cells::AsyncValue<void>::loading());
  co_await run(authService()->signIn(std::move(email), std::move(password)));
}

QCoro::Task<void> AuthController::signUp(QString email, QString name, QString password) {
  setState(cells::AsyncValue<void>::loading());
  co_await run(authService()->signUp(std::move(email), std::move(name), std::move(password)));
}

QCoro::Task<void> AuthController::sendPasswordReset(QString email) {
  setState(cells::AsyncValue<void>::loading());
  co_await run(authService()->sendPasswordReset(std::move(email)));
}

QCoro::Task<void> AuthController::signOut() {
  const std::shared_ptr<AuthController> self = shared_from_this();
  workspace::ActiveWorkspaceNotifier& active = ref().notifier(workspace::activeWorkspaceProvider);
  // Taken before clearOnSignOut, since afterwards the notifier no longer holds the workspace to go
  // back to.
  const std::optional<workspace::UserWorkspace> before = workspace::activeWorkspaceOf(active.state());
  co_await active.clearOnSignOut();
  const std::shared_ptr<AuthService> service = self->authService();
  std::exception_ptr failure;
  try {
    co_await service->signOut();
  } catch (...) {
    failure = std::current_exception();
  }
  // The current user tells the two failures apart: none means the session ended in memory, one
  // means sign-out did not happen.
  if (failure && !service->currentUser()) {
    // Signed out all the same, but the file kept the session (it takes no writes): the sentence says so.
    self->setState(cells::AsyncValue<void>::data());
    throw AuthException(storagefailure::signedOutSessionKept(failure));
  }
  if (failure) {
    // Still signed in: back to the workspace the user was in, and the caller says why.
    if (before) self->ref().notifier(workspace::activeWorkspaceProvider).restoreAfterFailedSignOut(*before);
    // The controller's own state is left untouched on this path.
    std::rethrow_exception(failure);
  }
  self->setState(cells::AsyncValue<void>::data());
}

}  // namespace auth
