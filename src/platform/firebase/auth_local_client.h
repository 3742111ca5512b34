#pragma once

#include <functional>
#include <memory>

#include "platform/firebase/auth_client.h"
#include "platform/firebase/auth_local_accounts.h"

namespace firebaseauth {

// The embedded backend's Authentication client over local accounts. Its session (the signed-in uid) is kept
// in the database under a slot name, so a new client on the same file and slot starts signed in; two clients
// with different slots on one file stand for two machines.
class LocalAuthClient final : public AuthClient {
 public:
  // Writes the new account's profile document ("users"/uid with `email`), as the hosted project does outside
  // the application. Awaited after the account is created and signed in; when it fails (or is absent) the
  // profile stays pending and is tried again at the account's next sign-in.
  using ProfileHook = std::function<QCoro::Task<void>(QString uid, QString email)>;

  // Restores the slot's session when its account still exists and is enabled.
  static QCoro::Task<std::unique_ptr<LocalAuthClient>> open(std::shared_ptr<LocalAccounts> accounts,
                                                            QString sessionSlot = QStringLiteral("default"),
                                                            ProfileHook profileHook = {});
  ~LocalAuthClient() override;

  QCoro::Task<UserCredential> signInWithEmailAndPassword(QString email, QString password) override;
  QCoro::Task<UserCredential> createUserWithEmailAndPassword(QString email, QString password) override;
  QCoro::Task<void> updateDisplayName(QString displayName) override;
  // Always fails: this backend sends no e-mail. Code "operation-not-allowed" ("invalid-email" first for a
  // malformed address).
  QCoro::Task<void> sendPasswordResetEmail(QString email) override;
  // On a file found damaged the session cannot be cleared from it: the user is signed out here, and the
  // call still fails with that error (the session comes back at the next start on that file).
  QCoro::Task<void> signOut() override;
  AuthStateRegistration addAuthStateListener(AuthStateListener listener) override;
  AuthState currentUser() const override { return current_; }

  // Null: accounts are created without their profile document (for tests of the profile waits).
  void setProfileHook(ProfileHook hook) { profileHook_ = std::move(hook); }
  const std::shared_ptr<LocalAccounts>& accounts() const { return accounts_; }

  // The message of the reset failure, for the mapper's sentence.
  static QString passwordResetUnavailableMessage();

 private:
  LocalAuthClient(std::shared_ptr<LocalAccounts> accounts, QString sessionSlot, ProfileHook profileHook);
  QCoro::Task<void> writeProfile(AuthUser user);
  void setCurrent(AuthState user);

  std::shared_ptr<LocalAccounts> accounts_;
  QString slot_;
  ProfileHook profileHook_;
  AuthState current_;
  AuthStateListeners listeners_;
  // Lets coroutines notice that the client went away while they waited.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace firebaseauth
