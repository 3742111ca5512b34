/*
 * Signs users in and out against accounts kept in a local store, holding the current user in
 * memory and the session's uid in the store under a slot name. A sign-in or sign-up goes through
 * the store first, then the saved session, then memory and listeners, and last the profile hook.
 * Coroutines that touch members after a store call copy what they need beforehand and check the
 * shared alive flag afterwards, because the client may be destroyed while they wait.
 */
#include "platform/firebase/auth_local_client.h"

#include <QDebug>
#include <QLoggingCategory>

#include "platform/firebase/storage_failure.h"

namespace firebaseauth {

namespace {
Q_LOGGING_CATEGORY(lcLocalAuth, "marvilo.auth.local")
}

LocalAuthClient::LocalAuthClient(std::shared_ptr<LocalAccounts> accounts, QString sessionSlot,
                                 ProfileHook profileHook)
    : accounts_(std::move(accounts)), slot_(std::move(sessionSlot)), profileHook_(std::move(profileHook)) {}

// Waiting coroutines hold their own reference to this flag, so they can still read it once the
// members are gone.
LocalAuthClient::~LocalAuthClient() { *alive_ = false; }

QCoro::Task<std::unique_ptr<LocalAuthClient>> LocalAuthClient::open(std::shared_ptr<LocalAccounts> accounts,
                                                                    QString sessionSlot,
                                                                    ProfileHook profileHook) {
  std::unique_ptr<LocalAuthClient> client(new LocalAuthClient(accounts, sessionSlot, std::move(profileHook)));
  if (const std::optional<QString> uid = co_await accounts->sessionUid(sessionSlot)) {
    const std::optional<LocalAccount> account = co_await accounts->findByUid(*uid);
    if (account && !account->disabled) {
      // Assigned without publishing: no listener can be registered before the client is returned.
      client->current_ = account->user;
    } else {
      // A session whose account is gone or disabled is dropped from the slot, and the client
      // starts signed out.
      co_await accounts->clearSession(sessionSlot, *uid);
    }
  }
  co_return client;
}

QString LocalAuthClient::passwordResetUnavailableMessage() {
  return QStringLiteral("o modo local não envia emails, então a redefinição de senha não está disponível");
}

void LocalAuthClient::setCurrent(AuthState user) {
  current_ = std::move(user);
  listeners_.publish(current_);
}

QCoro::Task<void> LocalAuthClient::writeProfile(AuthUser user) {
  if (!profileHook_ || !user.email) co_return;
  // The hook and the store are copied because the client may be gone when the hook returns.
  std::shared_ptr<LocalAccounts> accounts = accounts_;
  ProfileHook hook = profileHook_;
  bool written = false;
  try {
    co_await hook(user.uid, *user.email);
    written = true;
  } catch (const std::exception& e) {
    // The account stands; its profile is tried again at the next sign-in.
    qCWarning(lcLocalAuth) << "profile document of" << user.uid << "not written:" << e.what();
  }
  // Kept outside the try, so a store error here reaches the caller instead of being logged as a
  // failed profile write.
  if (written) co_await accounts->setProfilePending(user.uid, false);
}

QCoro::Task<UserCredential> LocalAuthClient::signInWithEmailAndPassword(QString email, QString password) {
  std::shared_ptr<LocalAccounts> accounts = accounts_;
  std::shared_ptr<bool> alive = alive_;
  const QString slot = slot_;
  const LocalAccount account = co_await accounts->checkPassword(email, password);
  // Saved before memory changes: if this throws, the current user stays as it was and no listener
  // is told.
  co_await accounts->saveSession(slot, account.user.uid);
  // With the client gone there is no state to update, but the session is already saved and the
  // caller still gets its credential.
  if (!*alive) co_return UserCredential{account.user};
  setCurrent(account.user);
  if (account.profilePending) {
    co_await writeProfile(account.user);
  }
  co_return UserCredential{account.user};
}

QCoro::Task<UserCredential> LocalAuthClient::createUserWithEmailAndPassword(QString email, QString password) {
  std::shared_ptr<LocalAccounts> accounts = accounts_;
  std::shared_ptr<bool> alive = alive_;
  const QString slot = slot_;
  const LocalAccount account = co_await accounts->createAccount(email, password);
  co_await accounts->saveSession(slot, account.user.uid);
  if (!*alive) co_return UserCredential{account.user};
  // Signed in at once, before the profile document exists, as with the hosted service.
  setCurrent(account.user);
  co_await writeProfile(account.user);
  co_return UserCredential{account.user};
}

QCoro::Task<void> LocalAuthClient::updateDisplayName(QString displayName) {
  if (!current_) throw AuthError(codes::noCurrentUser, QStringLiteral("No user is signed in."));
  std::shared_ptr<LocalAccounts> accounts = accounts_;
  std::shared_ptr<bool> alive = alive_;
  // Compared again after the wait, so that a user who signed in meanwhile does not receive this
  // name.
  const QString uid = current_->uid;
  co_await accounts->setDisplayName(uid, displayName);
  // The state stream is for sign-in and sign-out only; the current user just shows the new name.
  if (*alive && current_ && current_->uid == uid) current_->displayName = displayName;
}

QCoro::Task<void> LocalAuthClient::sendPasswordResetEmail(QString email) {
  if (!LocalAccounts::isValidEmail(email)) {
    throw AuthError(codes::invalidEmail, QStringLiteral("The email address is badly formatted."));
  }
  // Never report a mail as sent when none can be.
  throw AuthError(codes::operationNotAllowed, passwordResetUnavailableMessage());
  // Never reached, but it makes the function a coroutine, so the errors above surface when the
  // task is awaited.
  co_return;
}

QCoro::Task<void> LocalAuthClient::signOut() {
  if (!current_) co_return;
  std::shared_ptr<LocalAccounts> accounts = accounts_;
  std::shared_ptr<bool> alive = alive_;
  const QString uid = current_->uid;
  const QString slot = slot_;
  std::exception_ptr kept;
  try {
    co_await accounts->clearSession(slot, uid);
  } catch (const AuthError&) {
    // A damaged file takes no write, not even this one: the user is signed out here all the same, and the
    // caller learns that the session stays in the file.
    const std::optional<storagefailure::Diagnosis> d = storagefailure::diagnose(std::current_exception());
    // Any other failure leaves the user signed in, so memory and the stored session still agree.
    if (!d || d->cause != storagefailure::Cause::Damaged) throw;
    kept = std::current_exception();
  }
  // Listeners hear of the sign-out before the kept error is rethrown; a different user who signed
  // in during the wait is left alone.
  if (*alive && current_ && current_->uid == uid) setCurrent(std::nullopt);
  if (kept) std::rethrow_exception(kept);
}

AuthStateRegistration LocalAuthClient::addAuthStateListener(AuthStateListener listener) {
  return listeners_.add(std::move(listener), current_);
}

}  // namespace firebaseauth
