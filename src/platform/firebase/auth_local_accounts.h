#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QString>

#include "platform/firebase/auth_client.h"
#include "platform/firebase/auth_password.h"
#include "platform/time/clock.h"
#include "platform/time/scheduler.h"

namespace sqlite {
class Connection;
}

namespace firebaseauth {

struct LocalAccountsSettings {
  // The database file, shared with the document store; this layer keeps to its own tables (auth_*).
  QString databasePath;
  PasswordHashLimits hashLimits = PasswordHashLimits::interactive();
  // Same rule as the sign-up form: at least this many UTF-16 code units.
  int minPasswordLength = 8;
  // This many wrong passwords in a row for one address lock it for `lockoutDuration`; a failure older than
  // `lockoutDuration` no longer counts. Counted in the file, for every process that uses it.
  int maxFailedAttempts = 5;
  std::chrono::milliseconds lockoutDuration = std::chrono::minutes(15);
  // While another connection holds the write lock, a statement is tried again after this delay, up to
  // `busyRetries` times, on the scheduler (never by sleeping).
  std::chrono::milliseconds busyRetryDelay = std::chrono::milliseconds(20);
  int busyRetries = 250;
  // Awaited before anything is written to the file; it throws when nothing may be written there (the
  // document store sharing the file found it damaged). The write then fails with "local-backend-error"
  // carrying the thrown message. None: writes go ahead.
  std::function<QCoro::Task<void>()> beforeWrite;
};

// An account as stored.
struct LocalAccount {
  AuthUser user;
  bool disabled = false;
  // The account's profile document is still to be written (its hook failed or was absent).
  bool profilePending = false;
};

// The local accounts in an SQLite file: creation, password checks with a lock-out after repeated failures,
// display names and per-slot sessions. Shared by the Authentication client and the in-process REST responder,
// so both count wrong passwords together. UI thread only; hashing runs off it.
//
// Tables: auth_users(uid, email, email_key UNIQUE, password_hash, display_name, disabled, profile_pending,
// created_at), auth_sessions(slot PRIMARY KEY, uid, signed_in_at) and auth_failures(email_key PRIMARY KEY,
// failures, last_failure, locked_until): wrong passwords in a row and the lock-out they led to, times in
// microseconds of the injected clock.
class LocalAccounts : public std::enable_shared_from_this<LocalAccounts> {
 public:
  // Opens (creating when missing) the file and this layer's tables, in WAL mode.
  // Fails with AuthError "local-backend-error".
  static QCoro::Task<std::shared_ptr<LocalAccounts>> open(LocalAccountsSettings settings,
                                                          timekit::Clock& clock,
                                                          timekit::Scheduler& scheduler);
  ~LocalAccounts();
  LocalAccounts(const LocalAccounts&) = delete;
  LocalAccounts& operator=(const LocalAccounts&) = delete;

  // The e-mail as stored (lower case) and the uniqueness key (case-folded).
  static QString normalizedEmail(const QString& email);
  static bool isValidEmail(const QString& email);

  // "invalid-email", "weak-password", "email-already-in-use".
  QCoro::Task<LocalAccount> createAccount(QString email, QString password);
  // "invalid-email", "too-many-requests", "invalid-credential" (unknown address or wrong password alike),
  // "user-disabled" (only after the right password).
  QCoro::Task<LocalAccount> checkPassword(QString email, QString password);

  QCoro::Task<std::optional<LocalAccount>> findByUid(QString uid);
  // "user-not-found" when the account is gone.
  QCoro::Task<void> setDisplayName(QString uid, std::optional<QString> displayName);
  QCoro::Task<void> setDisabled(QString uid, bool disabled);
  QCoro::Task<void> setProfilePending(QString uid, bool pending);

  QCoro::Task<std::optional<QString>> sessionUid(QString slot);
  QCoro::Task<void> saveSession(QString slot, QString uid);
  // Removes the slot's session only while it still names `uid`.
  QCoro::Task<void> clearSession(QString slot, QString uid);

  const LocalAccountsSettings& settings() const { return settings_; }
  const QString& databasePath() const { return settings_.databasePath; }

 private:
  LocalAccounts(LocalAccountsSettings settings, timekit::Clock& clock, timekit::Scheduler& scheduler);
  // Wrong passwords are counted in the file (auth_failures), so a restart or another process sees them.
  QCoro::Task<bool> lockedOut(QString key);
  QCoro::Task<void> recordFailure(QString key);
  QCoro::Task<void> clearFailures(QString key);

  template <typename F>
  auto withRetry(F work) -> QCoro::Task<decltype(work())>;
  // Before every write: the file must not have been found damaged.
  QCoro::Task<void> mayWrite();

  LocalAccountsSettings settings_;
  timekit::Clock& clock_;
  timekit::Scheduler& scheduler_;
  PasswordHasher hasher_;
  std::unique_ptr<sqlite::Connection> db_;
};

}  // namespace firebaseauth
