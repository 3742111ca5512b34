#pragma once

#include <functional>
#include <memory>

#include <QCoroTask>
#include <QString>

#include "features/auth/data/identity_toolkit_rest.h"
#include "platform/cells/stream.h"
#include "platform/firebase/auth_client.h"
#include "platform/firebase/firestore.h"
#include "platform/time/scheduler.h"

namespace auth {

// Sign-in (after the REST pre-check), sign-up with the profile name, password reset and sign-out over the
// Authentication client; owns the "users" profile documents' `nome`.
class AuthService {
 public:
  // Receives the debug lines of a failed sign-in (console only). Default: qDebug.
  using DebugSink = std::function<void(const QString&)>;

  AuthService(std::shared_ptr<firebaseauth::AuthClient> auth, std::shared_ptr<firestore::Firestore> firestore,
              std::shared_ptr<IdentityToolkitRest> rest,
              timekit::Scheduler& scheduler = timekit::QtScheduler::instance(), DebugSink debug = {});
  ~AuthService();
  AuthService(const AuthService&) = delete;
  AuthService& operator=(const AuthService&) = delete;

  // Fails only with AuthException. The Authentication client is called only after the pre-check passed.
  QCoro::Task<void> signIn(QString email, QString password);
  // Fails with AuthException (client errors mapped) or with the store's error unchanged (profile name).
  QCoro::Task<void> signUp(QString email, QString name, QString password);
  // Fails only with AuthException; a backend that sends no e-mail gives `passwordResetUnavailable`.
  QCoro::Task<void> sendPasswordReset(QString email);
  static inline const QString passwordResetUnavailable = QStringLiteral(
      "A redefinição de senha não está disponível: esta instalação não envia emails.");
  // The client's sign-out; its errors pass unchanged.
  QCoro::Task<void> signOut();

  // The signed-in user or none: the current state first, then one at every sign-in and sign-out.
  cells::Stream<firebaseauth::AuthState> authStateChanges() const;
  firebaseauth::AuthState currentUser() const;
  // Why the service ended the last session by itself, if it did (see AuthClient::sessionEndReason).
  std::optional<firebaseauth::AuthError> sessionEndReason() const { return auth_->sessionEndReason(); }

  const std::shared_ptr<firebaseauth::AuthClient>& auth() const { return auth_; }
  // The preferences key under which a sign-up keeps the typed name of the account it has just created, until
  // that account's profile holds it. Bound to the uid: a name typed for an address that already had an
  // account never reaches that account.
  static QString pendingNameKey(const QString& uid);
  const std::shared_ptr<firestore::Firestore>& firestore() const { return firestore_; }

 private:
  // Waits for the profile document that the backend creates shortly after the account (five reads, waits of
  // 300 to 1500 ms), updates its `nome`, or writes `nome` with merge when it never came.
  QCoro::Task<void> saveUserName(QString uid, QString name);
  static QCoro::Task<void> saveProfileName(std::shared_ptr<firestore::Firestore> firestore,
                                           timekit::Scheduler& scheduler, QString uid, QString name);
  void debugLine(const QString& line) const;
  // A sign-up that ended after its account was made but before the name reached the profile (the
  // application was closed, a write failed) is completed when that user is next signed in here.
  void onAuthState(const firebaseauth::AuthState& user);
  QCoro::Task<void> completePendingName(firebaseauth::AuthUser user, QString name);

  std::shared_ptr<firebaseauth::AuthClient> auth_;
  std::shared_ptr<firestore::Firestore> firestore_;
  std::shared_ptr<IdentityToolkitRest> rest_;
  timekit::Scheduler& scheduler_;
  DebugSink debug_;
  int signUpsRunning_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  firebaseauth::AuthStateRegistration authState_;
};

}  // namespace auth
