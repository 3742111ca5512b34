/*
 * Keeps e-mail accounts, counts of wrong passwords and per-slot sessions in an SQLite file,
 * through one connection per object. open() builds the object and prepares the tables, so it comes
 * before any other operation. Each database step is a lambda handed to withRetry, which runs it
 * again while the file is locked; operations that write await mayWrite first. Creating an account
 * hashes the password and then inserts the row, while checking one goes through the lock test, the
 * hash comparison and then recordFailure or clearFailures. SQLite's failures enter through the
 * handler given to the connection and reach callers as AuthError.
 */
#include "platform/firebase/auth_local_accounts.h"

#include <type_traits>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sodium.h>
#include <sqlite3.h>

#include "platform/files/private_files.h"
#include "platform/firebase/firestore.h"
#include "platform/firebase/sqlite/statement.h"
#include "platform/firebase/sqlite/transaction.h"

namespace firebaseauth {

namespace {

using sqlite::Busy;
using sqlite::Statement;

// A UNIQUE or PRIMARY KEY constraint refused the write.
struct ConstraintError {};

// The accounts' errors for SQLite's failures (a locked file is sqlite::Busy before this is asked).
[[noreturn]] void fail(sqlite3* db, int rc) {
  // Extended result codes keep the primary code in their low byte: SQLITE_CONSTRAINT_UNIQUE is
  // 2067, and 2067 & 0xff is 19, SQLITE_CONSTRAINT. Without the mask the extended codes would miss
  // this branch.
  if ((rc & 0xff) == SQLITE_CONSTRAINT) throw ConstraintError{};
  // The handle's message describes its latest failure in detail; without a handle only the generic
  // text for the code is left.
  const QString detail = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
  throw AuthError(codes::localBackendError, QStringLiteral("account database error: %1").arg(detail));
}

// A constraint that the unit of work did not expect to meet (it handles the ones it expects itself).
AuthError unexpectedConstraint() {
  // withRetry throws this for a ConstraintError that escapes the work, so that the private type
  // never reaches a caller.
  return AuthError(codes::localBackendError, QStringLiteral("account database error: constraint failed"));
}

// IF NOT EXISTS lets this run on a file that holds some of the tables already. The UNIQUE
// email_key is what finally keeps two accounts from sharing an address. No foreign key ties
// auth_sessions to auth_users, so a session row can name a uid that has no account. A NULL
// locked_until means failures were counted but no lock is set.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS auth_users (
  uid TEXT PRIMARY KEY NOT NULL,
  email TEXT NOT NULL,
  email_key TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  display_name TEXT,
  disabled INTEGER NOT NULL DEFAULT 0,
  profile_pending INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS auth_sessions (
  slot TEXT PRIMARY KEY NOT NULL,
  uid TEXT NOT NULL,
  signed_in_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS auth_failures (
  email_key TEXT PRIMARY KEY NOT NULL,
  failures INTEGER NOT NULL,
  last_failure INTEGER NOT NULL,
  locked_until INTEGER
);
)sql";

// readRow reads these columns by position, so the order here and the indexes there must change
// together. The trailing space lets callers append their WHERE clause.
constexpr const char* kSelectAccount =
    "SELECT uid, email, display_name, disabled, profile_pending, password_hash FROM auth_users ";

// The hash stays beside the account rather than in it, so the LocalAccount handed to callers does
// not carry it.
struct Row {
  LocalAccount account;
  QString passwordHash;
};

// Call it only after step() has reported a row. display_name is the one column here that may be
// NULL, hence optionalText.
Row readRow(const Statement& s) {
  Row row;
  row.account.user.uid = s.text(0);
  row.account.user.email = s.text(1);
  row.account.user.displayName = s.optionalText(2);
  row.account.disabled = s.integer(3) != 0;
  row.account.profilePending = s.integer(4) != 0;
  row.passwordHash = s.text(5);
  return row;
}

// randombytes_uniform(62) draws an index from 0 to 61 with equal chances, which covers the letters
// and digits and leaves out the array's closing NUL at index 62. With 28 draws a uid carries about
// 166 bits of randomness.
QString newUid() {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  QString uid;
  uid.reserve(28);
  for (int i = 0; i < 28; ++i) uid.append(QLatin1Char(alphabet[randombytes_uniform(62)]));
  return uid;
}

// Runs `work` inside one IMMEDIATE transaction, rolled back when it throws.
template <typename F>
auto inWriteTransaction(sqlite::Connection& db, F work) {
  sqlite::WriteTransaction txn(db);
  if constexpr (std::is_void_v<decltype(work())>) {
    work();
    txn.commit();
  } else {
    // The result is held back until commit() returns, so a caller never gets a value from a
    // transaction whose commit threw.
    auto result = work();
    txn.commit();
    return result;
  }
}

AuthError badEmail() {
  return AuthError(codes::invalidEmail, QStringLiteral("The email address is badly formatted."));
}

}  // namespace

// Opens nothing yet: open() does that. The hasher reads settings_, not the moved-from parameter,
// so settings_ must stay declared before hasher_ in the class. The handler passes each SQLite
// failure to fail(), which always throws.
LocalAccounts::LocalAccounts(LocalAccountsSettings settings, timekit::Clock& clock,
                             timekit::Scheduler& scheduler)
    : settings_(std::move(settings)),
      clock_(clock),
      scheduler_(scheduler),
      hasher_(settings_.hashLimits),
      db_(std::make_unique<sqlite::Connection>([](sqlite3* db, int rc, const QString&) { fail(db, rc); })) {}

// Defined here because the header only forward-declares sqlite::Connection, and the unique_ptr
// needs the complete type to delete it.
LocalAccounts::~LocalAccounts() = default;

// Runs `work` in one go, without suspending inside it, and runs it again from the start after
// Busy. The work must therefore leave nothing half done when it throws. It may capture the
// caller's locals by reference, because the caller awaits this task and its frame outlives the
// retries.
template <typename F>
auto LocalAccounts::withRetry(F work) -> QCoro::Task<decltype(work())> {
  using T = decltype(work());
  for (int attempt = 0;; ++attempt) {
    // co_await is not allowed inside a catch handler, so the handler only sets this flag and the
    // delay comes after it.
    bool busy = false;
    if constexpr (std::is_void_v<T>) {
      try {
        work();
      } catch (const Busy&) {
        busy = true;
      } catch (const ConstraintError&) {
        throw unexpectedConstraint();
      }
      if (!busy) co_return;
    } else {
      // An optional carries the value out of the try block without asking T for a default
      // constructor. There is no optional<void>, hence the separate branch above.
      std::optional<T> result;
      try {
        result.emplace(work());
      } catch (const Busy&) {
        busy = true;
      } catch (const ConstraintError&) {
        throw unexpectedConstraint();
      }
      if (!busy) co_return std::move(*result);
    }
    // With 250 retries, attempts 0 to 250 make 251 tries with 250 delays between them; at 20 ms
    // each that is about 5 seconds of waiting before giving up.
    if (attempt >= settings_.busyRetries) {
      throw AuthError(codes::localBackendError,
                      QStringLiteral("the account database stayed locked by another program"));
    }
    co_await scheduler_.delay(settings_.busyRetryDelay);
  }
}

// The hook is asked anew each time and its answer is not kept. It may suspend, so what a caller
// read before this call can be out of date by the time it writes; the SQL conditions have to cover
// that.
QCoro::Task<void> LocalAccounts::mayWrite() {
  if (!settings_.beforeWrite) co_return;
  // The store's words name the file and its state ("The database file ... is damaged: ..."), so the
  // sentence for the user names them too.
  std::optional<QString> refused;
  // Whatever standard exception the hook throws is reduced to its text here and thrown below as an
  // AuthError, so callers deal with one failure type.
  try {
    co_await settings_.beforeWrite();
  } catch (const firestore::FirestoreException& e) {
    refused = e.message();
  } catch (const std::exception& e) {
    refused = QString::fromUtf8(e.what());
  }
  if (refused) throw AuthError(codes::localBackendError, *refused);
}

QCoro::Task<std::shared_ptr<LocalAccounts>> LocalAccounts::open(LocalAccountsSettings settings,
                                                                timekit::Clock& clock,
                                                                timekit::Scheduler& scheduler) {
  // The constructor is private, so make_shared cannot reach it. Holding `self` in this coroutine
  // keeps the connection alive for the lambdas that refer to it.
  std::shared_ptr<LocalAccounts> self(new LocalAccounts(std::move(settings), clock, scheduler));
  // The file holds the password hashes: only its owner may read it (SQLite gives its side files the same
  // mode).
  QString why;
  // The folder comes first because the file goes into it. The || stops at the first failure, so
  // `why` belongs to the step that failed.
  if (!privatefiles::ensurePrivateFolder(QFileInfo(self->settings_.databasePath).absolutePath(), &why) ||
      !privatefiles::ensurePrivateFile(self->settings_.databasePath, &why))
    throw AuthError(codes::localBackendError,
                    QStringLiteral("cannot create the account database: %1").arg(why));
  const QByteArray path = QFile::encodeName(self->settings_.databasePath);
  // Waits for locks happen by retrying on the scheduler, never inside SQLite.
  sqlite::Connection& db = *self->db_;
  // NOMUTEX turns off SQLite's own locking of the connection, so it must never be used by two
  // threads at the same time.
  const int rc = db.open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
  if (rc != SQLITE_OK) {
    // A failed open usually still leaves a handle that holds the error text, so the text is copied
    // before close() releases it.
    const QString detail =
        db.handle() ? QString::fromUtf8(sqlite3_errmsg(db.handle())) : QString::fromUtf8(sqlite3_errstr(rc));
    db.close();
    throw AuthError(codes::localBackendError,
                    QStringLiteral("cannot open the account database: %1").arg(detail));
  }
  // A file that already holds this layer's tables is only read here: it may be one the store finds damaged.
  auto ready = [&db] {
    Statement mode(db, "PRAGMA journal_mode");
    if (!mode.step() || mode.text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) return false;
    Statement tables(db,
                     "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('auth_users',"
                     " 'auth_sessions', 'auth_failures')");
    return tables.step() && tables.integer(0) == 3;
  };
  // Returning before mayWrite lets a prepared file open even when the hook would refuse writes.
  if (co_await self->withRetry(ready)) co_return self;
  co_await self->mayWrite();
  auto setUp = [&db] {
    // SQLite cannot switch to WAL inside a transaction, so this runs before the one that creates
    // the tables. The mode is stored in the file, and later opens find it there.
    db.execScript("PRAGMA journal_mode=WAL");
    inWriteTransaction(db, [&db] { db.execScript(kSchema); });
  };
  co_await self->withRetry(setUp);
  co_return self;
}

QString LocalAccounts::normalizedEmail(const QString& email) { return email.toLower(); }

bool LocalAccounts::isValidEmail(const QString& email) { return isWellFormedEmail(email); }

QCoro::Task<bool> LocalAccounts::lockedOut(QString key) {
  sqlite::Connection& db = *db_;
  const std::int64_t now = timekit::microsSinceEpoch(clock_.now());
  auto read = [&db, &key, now] {
    // A NULL locked_until fails the comparison, so a row that only counts failures is not a lock.
    // The lock is over at the very microsecond of locked_until, which agrees with `now >=` in
    // recordFailure.
    Statement s(db, "SELECT locked_until FROM auth_failures WHERE email_key = ?1 AND locked_until > ?2");
    s.bind(1, key).bind(2, now);
    return s.step();
  };
  co_return co_await withRetry(read);
}

QCoro::Task<void> LocalAccounts::recordFailure(QString key) {
  sqlite::Connection& db = *db_;
  const std::int64_t now = timekit::microsSinceEpoch(clock_.now());
  // Converted to microseconds, the unit of the stored times: 15 minutes become 900,000,000.
  const std::int64_t window =
      std::chrono::duration_cast<std::chrono::microseconds>(settings_.lockoutDuration).count();
  const int maxFailures = settings_.maxFailedAttempts;
  co_await mayWrite();
  // Read and written in one transaction, so failures counted by other connections at the same time add up.
  auto record = [&db, &key, now, window, maxFailures] {
    inWriteTransaction(db, [&] {
      std::int64_t failures = 0;
      {
        Statement s(db,
                    "SELECT failures, last_failure, locked_until FROM auth_failures WHERE email_key = ?1");
        s.bind(1, key);
        if (s.step()) {
          // The count starts again once a lock has run out or the last failure is a full window
          // old. With a 15-minute window, a failure at 12:00 no longer counts at 12:15. The
          // conditional applies to `lockOver || stale` as a whole.
          const bool lockOver = !s.isNull(2) && now >= s.integer(2);
          const bool stale = now - s.integer(1) >= window;
          failures = lockOver || stale ? 0 : s.integer(0);
        }
      }
      failures += 1;
      Statement s(
          db,
          "INSERT INTO auth_failures (email_key, failures, last_failure, locked_until)"
          " VALUES (?1, ?2, ?3, ?4) ON CONFLICT (email_key) DO UPDATE SET failures = excluded.failures,"
          " last_failure = excluded.last_failure, locked_until = excluded.locked_until");
      s.bind(1, key).bind(3, now);
      // With a limit of 5, the first four failures store 1 to 4 and no lock; the fifth stores 0
      // and a lock until now + window.
      if (failures >= maxFailures) {
        s.bind(2, std::int64_t{0}).bind(4, now + window);
      } else {
        s.bind(2, failures).bind(4, std::optional<QString>());
      }
      s.step();
    });
  };
  co_await withRetry(record);
}

QCoro::Task<void> LocalAccounts::clearFailures(QString key) {
  sqlite::Connection& db = *db_;
  // Most sign-ins follow no failure: they write nothing (and so pass on a file that takes no writes).
  auto counted = [&db, &key] {
    Statement s(db, "SELECT 1 FROM auth_failures WHERE email_key = ?1");
    s.bind(1, key);
    return s.step();
  };
  // Any row counts here, even one with 0 failures left by a lock that has run out, so a successful
  // sign-in removes that as well.
  if (!co_await withRetry(counted)) co_return;
  co_await mayWrite();
  auto clear = [&db, &key] {
    Statement s(db, "DELETE FROM auth_failures WHERE email_key = ?1");
    s.bind(1, key);
    s.step();
  };
  co_await withRetry(clear);
}

QCoro::Task<LocalAccount> LocalAccounts::createAccount(QString email, QString password) {
  // Keeps this object alive while the coroutine is suspended, even if the caller drops its last
  // reference; db_, hasher_ and scheduler_ are used after each wait.
  auto self = shared_from_this();
  if (!isValidEmail(email)) throw badEmail();
  if (!password.isValidUtf16())
    throw AuthError(codes::weakPassword,
                    QStringLiteral("The password holds a character that cannot be stored (a lone UTF-16 "
                                   "surrogate)."));
  // size() counts UTF-16 code units, so an emoji outside the basic plane counts as two and four of
  // them reach a minimum of 8.
  if (password.size() < settings_.minPasswordLength) {
    throw AuthError(
        codes::weakPassword,
        QStringLiteral("Password should be at least %1 characters").arg(settings_.minPasswordLength));
  }
  const QString stored = normalizedEmail(email);
  const QString key = email.toCaseFolded();
  sqlite::Connection& db = *db_;

  // Checked before hashing so a taken address answers at once; the UNIQUE key decides in the end.
  auto exists = [&db, &key] {
    Statement s(db, "SELECT 1 FROM auth_users WHERE email_key = ?1");
    s.bind(1, key);
    return s.step();
  };
  if (co_await withRetry(exists)) {
    throw AuthError(codes::emailAlreadyInUse,
                    QStringLiteral("The email address is already in use by another account."));
  }

  const QString hash = co_await hasher_.hash(password);
  co_await mayWrite();
  // This object is returned without reading the row back, so its fields must match what the INSERT
  // writes: not disabled, profile pending, no display name.
  LocalAccount account;
  account.user.uid = newUid();
  account.user.email = stored;
  account.profilePending = true;
  const std::int64_t now = timekit::microsSinceEpoch(clock_.now());
  auto insert = [&db, &account, &stored, &key, &hash, now] {
    Statement s(db,
                "INSERT INTO auth_users (uid, email, email_key, password_hash, display_name, disabled, "
                "profile_pending, created_at) VALUES (?1, ?2, ?3, ?4, NULL, 0, 1, ?5)");
    s.bind(1, account.user.uid).bind(2, stored).bind(3, key).bind(4, hash).bind(5, now);
    // Caught inside the work, because withRetry would turn it into a local-backend-error. The
    // false becomes email-already-in-use below, which covers an address taken while this call was
    // hashing.
    try {
      s.step();
    } catch (const ConstraintError&) {
      return false;
    }
    return true;
  };
  if (!co_await withRetry(insert)) {
    throw AuthError(codes::emailAlreadyInUse,
                    QStringLiteral("The email address is already in use by another account."));
  }
  co_return account;
}

QCoro::Task<LocalAccount> LocalAccounts::checkPassword(QString email, QString password) {
  auto self = shared_from_this();
  if (!isValidEmail(email)) throw badEmail();
  const QString key = email.toCaseFolded();
  const AuthError locked(
      codes::tooManyRequests,
      QStringLiteral("Access to this account has been temporarily disabled due to many failed "
                     "login attempts. Try again later."));
  const AuthError wrong(codes::invalidCredential,
                        QStringLiteral("The supplied auth credential is incorrect."));
  // Asked before hashing, so a locked address is refused without the cost of a password check.
  if (co_await lockedOut(key)) throw locked;
  if (!password.isValidUtf16()) {
    // No stored password holds a lone surrogate; hashing would turn it into "?" and match another one.
    co_await recordFailure(key);
    throw wrong;
  }

  sqlite::Connection& db = *db_;
  auto find = [&db, &key]() -> std::optional<Row> {
    Statement s(db, std::string(kSelectAccount) + "WHERE email_key = ?1");
    s.bind(1, key);
    if (!s.step()) return std::nullopt;
    return readRow(s);
  };
  const std::optional<Row> row = co_await withRetry(find);
  bool ok = false;
  // For an unknown address `ok` stays false and the attempt goes on to recordFailure, so such
  // addresses are counted and locked like known ones.
  if (row) ok = co_await hasher_.verify(row->passwordHash, password);
  // Another attempt (of this or another process) may have locked the address while this one was hashing.
  if (co_await lockedOut(key)) throw locked;
  if (!ok) {
    co_await recordFailure(key);
    throw wrong;
  }
  // Runs before the disabled check: the right password ends the series of failures even when the
  // account is disabled.
  co_await clearFailures(key);
  if (row->account.disabled) {
    throw AuthError(codes::userDisabled,
                    QStringLiteral("The user account has been disabled by an administrator."));
  }
  if (hasher_.needsRehash(row->passwordHash)) {
    // Hashed with older limits: redo it now that the password is at hand.
    const QString fresh = co_await hasher_.hash(password);
    const QString uid = row->account.user.uid;
    const QString old = row->passwordHash;
    co_await mayWrite();
    // The old hash in the WHERE clause makes this write only if the password is still the one just
    // verified. If it was replaced in the meantime, no row matches and the newer hash stays.
    auto update = [&db, &fresh, &uid, &old] {
      Statement s(db, "UPDATE auth_users SET password_hash = ?1 WHERE uid = ?2 AND password_hash = ?3");
      s.bind(1, fresh).bind(2, uid).bind(3, old);
      s.step();
    };
    co_await withRetry(update);
  }
  co_return row->account;
}

// An unknown uid gives nullopt, not an error. Disabled accounts are returned too, so the caller
// has to look at `disabled`.
QCoro::Task<std::optional<LocalAccount>> LocalAccounts::findByUid(QString uid) {
  auto self = shared_from_this();
  sqlite::Connection& db = *db_;
  auto find = [&db, &uid]() -> std::optional<LocalAccount> {
    Statement s(db, std::string(kSelectAccount) + "WHERE uid = ?1");
    s.bind(1, uid);
    if (!s.step()) return std::nullopt;
    return readRow(s).account;
  };
  co_return co_await withRetry(find);
}

QCoro::Task<void> LocalAccounts::setDisplayName(QString uid, std::optional<QString> displayName) {
  auto self = shared_from_this();
  sqlite::Connection& db = *db_;
  co_await mayWrite();
  // The change count is read in the same uninterrupted step as the UPDATE, before another
  // statement on this connection can replace it. SQLite counts matched rows even when the value
  // stays the same, so 0 means that no account has this uid.
  auto update = [&db, &uid, &displayName] {
    Statement s(db, "UPDATE auth_users SET display_name = ?1 WHERE uid = ?2");
    s.bind(1, displayName).bind(2, uid);
    s.step();
    return db.changes();
  };
  if (co_await withRetry(update) == 0) {
    throw AuthError(codes::userNotFound,
                    QStringLiteral("There is no user record corresponding to this identifier."));
  }
}

// Changes only the flag: rows in auth_sessions stay, and checkPassword is where the flag refuses a
// sign-in.
QCoro::Task<void> LocalAccounts::setDisabled(QString uid, bool disabled) {
  auto self = shared_from_this();
  sqlite::Connection& db = *db_;
  co_await mayWrite();
  auto update = [&db, &uid, disabled] {
    Statement s(db, "UPDATE auth_users SET disabled = ?1 WHERE uid = ?2");
    s.bind(1, std::int64_t(disabled ? 1 : 0)).bind(2, uid);
    s.step();
    return db.changes();
  };
  if (co_await withRetry(update) == 0) {
    throw AuthError(codes::userNotFound,
                    QStringLiteral("There is no user record corresponding to this identifier."));
  }
}

// Unlike the two setters above, it does not look at the change count: an unknown uid changes
// nothing and raises no error.
QCoro::Task<void> LocalAccounts::setProfilePending(QString uid, bool pending) {
  auto self = shared_from_this();
  sqlite::Connection& db = *db_;
  co_await mayWrite();
  auto update = [&db, &uid, pending] {
    Statement s(db, "UPDATE auth_users SET profile_pending = ?1 WHERE uid = ?2");
    s.bind(1, std::int64_t(pending ? 1 : 0)).bind(2, uid);
    s.step();
  };
  co_await withRetry(update);
}

// Returns the uid as saved, without looking into auth_users. The account may since have been
// disabled or be missing, which findByUid can tell.
QCoro::Task<std::optional<QString>> LocalAccounts::sessionUid(QString slot) {
  auto self = shared_from_this();
  sqlite::Connection& db = *db_;
  auto find = [&db, &slot]() -> std::optional<QString> {
    Statement s(db, "SELECT uid FROM auth_sessions WHERE slot = ?1");
    s.bind(1, slot);
    if (!s.step()) return std::nullopt;
    return s.text(0);
  };
  co_return co_await withRetry(find);
}

QCoro::Task<void> LocalAccounts::saveSession(QString slot, QString uid) {
  auto self = shared_from_this();
  sqlite::Connection& db = *db_;
  const std::int64_t now = timekit::microsSinceEpoch(clock_.now());
  co_await mayWrite();
  // The slot is the primary key, so each slot holds one session: saving B over A leaves only B,
  // with the new sign-in time.
  auto save = [&db, &slot, &uid, now] {
    Statement s(db,
                "INSERT INTO auth_sessions (slot, uid, signed_in_at) VALUES (?1, ?2, ?3) "
                "ON CONFLICT(slot) DO UPDATE SET uid = excluded.uid, signed_in_at = excluded.signed_in_at");
    s.bind(1, slot).bind(2, uid).bind(3, now);
    s.step();
  };
  co_await withRetry(save);
}

QCoro::Task<void> LocalAccounts::clearSession(QString slot, QString uid) {
  auto self = shared_from_this();
  sqlite::Connection& db = *db_;
  co_await mayWrite();
  // mayWrite and the retries can suspend, and another sign-in may take the slot meanwhile. If the
  // slot went from A to B, clearing it for A matches no row and B's session stays; that is not an
  // error.
  auto clear = [&db, &slot, &uid] {
    Statement s(db, "DELETE FROM auth_sessions WHERE slot = ?1 AND uid = ?2");
    s.bind(1, slot).bind(2, uid);
    s.step();
  };
  co_await withRetry(clear);
}

}  // namespace firebaseauth
