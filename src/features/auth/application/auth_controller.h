#pragma once

// The one notifier through which screens sign in, sign up, ask for a password reset and sign out. Its state
// (idle, loading, failed) is shared by the three authentication pages, which lock their forms while loading.
// Every failure of the first three operations reaches the caller as an AuthException with a finished
// sentence.
#include <memory>

#include <QCoroTask>
#include <QString>

#include "features/auth/data/auth_service.h"
#include "platform/cells/cells.h"

namespace auth {

class AuthController : public cells::Notifier<cells::AsyncValue<void>>,
                       public std::enable_shared_from_this<AuthController> {
 public:
  cells::AsyncValue<void> build() override { return cells::AsyncValue<void>::data(); }

  QCoro::Task<void> signIn(QString email, QString password);
  QCoro::Task<void> signUp(QString email, QString name, QString password);
  QCoro::Task<void> sendPasswordReset(QString email);
  // Clears the active workspace (its stored id stays), signs out, state idle. No loading state; errors pass
  // unchanged.
  QCoro::Task<void> signOut();

 private:
  std::shared_ptr<AuthService> authService() const;
  // Loading, then the operation; idle on success, failed (and an AuthException thrown) on failure.
  QCoro::Task<void> run(QCoro::Task<void> operation);
};

extern const cells::NotifierCell<AuthController> authControllerProvider;

}  // namespace auth
