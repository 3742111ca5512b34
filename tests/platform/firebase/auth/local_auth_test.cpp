/*
 * Checks what is particular to the embedded backend: the rows and bytes in its database file,
 * several connections and session slots, lock-outs over time, and waiting for a held database
 * lock. A test opens LocalAccounts on the fixture's path, puts a LocalAuthClient on top and, where
 * needed, looks at the stored rows through RawDb. Opening the same path again stands for a restart
 * or another process. Time passes only when a test advances the fake clock or fake scheduler, so
 * lock-outs of minutes take no real waiting.
 */
#include <functional>
#include <vector>

#include <QDirIterator>
#include <QtGlobal>

#include "auth_fixture.h"

using namespace std::chrono_literals;
using namespace authtest;

namespace {

const QString kPassword = QStringLiteral("s3nha-secreta");

class LocalAuth : public LocalAuthFixture {};

// Awaits `task` without a nested event loop and records its outcome like codeOf.
QCoro::Task<void> captureCode(QCoro::Task<UserCredential> task, std::optional<QString>& outcome) {
  // Only AuthError is recorded; any other exception stays in the returned task and leaves outcome
  // empty. Since outcome is a reference, the caller's variable must outlive the task.
  try {
    co_await std::move(task);
    outcome = "<none>";
  } catch (const AuthError& e) {
    outcome = e.code();
  }
}

TEST_F(LocalAuth, AddressIsUniqueWhateverTheLetterCaseEvenWhenTwoCreationsRace) {
  auto accounts = openAccounts();
  auto first = openClient(accounts, "a");
  auto second = openClient(openAccounts(), "b");  // another connection to the same file
  // Both pass the early check before either inserts: the unique key decides.
  QCoro::Task<UserCredential> t1 = first->createUserWithEmailAndPassword("Race@Example.com", kPassword);
  // A QCoro task starts running when it is called, so both creations are under way before codeOf
  // drives the first one to its end.
  QCoro::Task<UserCredential> t2 = second->createUserWithEmailAndPassword("race@EXAMPLE.com", kPassword);
  const QStringList codes = {codeOf(std::move(t1)), codeOf(std::move(t2))};
  // Either creation may win, so the codes are counted rather than compared in order.
  EXPECT_EQ(codes.count("<none>"), 1) << codes.join(",").toStdString();
  EXPECT_EQ(codes.count(codes::emailAlreadyInUse), 1) << codes.join(",").toStdString();

  RawDb raw(path);
  EXPECT_EQ(raw.text("SELECT count(*) FROM auth_users"), "1");
}

TEST_F(LocalAuth, SessionSurvivesANewInstanceOnTheSameFile) {
  std::optional<AuthUser> ana;
  {
    // The scope destroys both the client and its accounts, so the next block can know the session
    // only from the file.
    auto client = openClient(openAccounts());
    ana = testsupport::run(client->createUserWithEmailAndPassword("ana@example.com", kPassword)).user;
    testsupport::run(client->updateDisplayName("Ana"));
  }
  // The copy was taken before the rename, so the expected name is set by hand.
  ana->displayName = "Ana";
  {
    auto client = openClient(openAccounts());
    EXPECT_EQ(client->currentUser(), ana);
    testsupport::run(client->signOut());
  }
  // A third opening shows that the sign-out was stored too, and not just forgotten in memory.
  auto client = openClient(openAccounts());
  EXPECT_FALSE(client->currentUser());
}

TEST_F(LocalAuth, SessionSlotsStandForTwoMachinesOnOneFile) {
  auto a = openClient(openAccounts(), "machine-a");
  auto b = openClient(openAccounts(), "machine-b");
  const auto ana = testsupport::run(a->createUserWithEmailAndPassword("ana@example.com", kPassword)).user;
  const auto bia = testsupport::run(b->createUserWithEmailAndPassword("bia@example.com", kPassword)).user;
  EXPECT_EQ(a->currentUser(), ana);
  EXPECT_EQ(b->currentUser(), bia);
  testsupport::run(b->signOut());
  a.reset();
  b.reset();
  // The sign-out on b cleared its own slot only: machine-a still restores ana from the same file.
  EXPECT_EQ(openClient(openAccounts(), "machine-a")->currentUser(), ana);
  EXPECT_FALSE(openClient(openAccounts(), "machine-b")->currentUser());
}

TEST_F(LocalAuth, RestoredSessionOfADisabledAccountStartsSignedOut) {
  auto accounts = openAccounts();
  // The temporary client goes away at the end of this statement without signing out, which leaves
  // a stored session to restore.
  const auto ana =
      testsupport::run(openClient(accounts)->createUserWithEmailAndPassword("ana@example.com", kPassword))
          .user;
  testsupport::run(accounts->setDisabled(ana->uid, true));
  EXPECT_FALSE(openClient(openAccounts())->currentUser());
  RawDb raw(path);
  // The session row must be gone from the file, not merely ignored when the client opens.
  EXPECT_EQ(raw.text("SELECT count(*) FROM auth_sessions"), "0");
}

TEST_F(LocalAuth, PasswordIsStoredOnlyAsAnArgon2idHashAndNeverLogged) {
  // A Qt message handler is a plain function pointer, so its lambda cannot capture; a static list
  // can be reached without capturing. It outlives the test, hence the clear() for repeated runs.
  static QStringList logged;
  logged.clear();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { logged << m; });
  {
    // The unreachable co_return makes this lambda a coroutine, so the exception is delivered
    // through the task instead of being thrown by the call itself.
    auto hook = [](QString, QString) -> QCoro::Task<void> {
      throw std::runtime_error("store unavailable");
      co_return;
    };
    auto client = openClient(openAccounts(), "default", hook);
    testsupport::run(client->createUserWithEmailAndPassword("ana@example.com", kPassword));
    testsupport::run(client->signOut());
    EXPECT_EQ(codeOf(client->signInWithEmailAndPassword("ana@example.com", kPassword + "!")),
              codes::invalidCredential);
    testsupport::run(client->signInWithEmailAndPassword("ana@example.com", kPassword));
  }
  // Restored before the checks, so that later messages no longer land in the list being examined.
  qInstallMessageHandler(previous);
  EXPECT_FALSE(logged.isEmpty());  // the failed profile hook was reported ...
  for (const QString& line : logged)
    EXPECT_FALSE(line.contains(kPassword)) << line.toStdString();  // ... without the password

  RawDb raw(path);
  const QString hash = raw.text("SELECT password_hash FROM auth_users");
  // The prefix spells out the minimum limits: 8 KiB of memory, one pass and one lane.
  EXPECT_TRUE(hash.startsWith("$argon2id$v=19$m=8,t=1,p=1$")) << hash.toStdString();
  EXPECT_NE(hash, kPassword);
  EXPECT_FALSE(hash.contains(kPassword));
  // Moves any write-ahead log content into the main file and empties the log, so the scan below
  // sees the stored data where it finally lives.
  raw.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  // Every file in the folder is searched as raw bytes, which also covers places that a query would
  // not show, such as journal files beside the database.
  QDirIterator files(dir.path(), QDir::Files);
  while (files.hasNext()) {
    QFile f(files.next());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains(kPassword.toUtf8())) << f.fileName().toStdString();
  }
}

TEST_F(LocalAuth, HashMadeWithOlderLimitsIsRedoneAtTheNextSignIn) {
  // This hash is made with the fixture's minimum limits, so it starts out with t=1.
  testsupport::run(openClient(openAccounts())->createUserWithEmailAndPassword("ana@example.com", kPassword));
  LocalAccountsSettings stronger = settings();
  stronger.hashLimits.opsLimit = 2;
  auto client = openClient(openAccounts(stronger));
  // The new client restores the session from the file, so it must sign out first; the hash can be
  // redone only at a sign-in, when the plain password is at hand.
  testsupport::run(client->signOut());
  testsupport::run(client->signInWithEmailAndPassword("ana@example.com", kPassword));
  RawDb raw(path);
  EXPECT_TRUE(raw.text("SELECT password_hash FROM auth_users").startsWith("$argon2id$v=19$m=8,t=2,p=1$"));
  testsupport::run(client->signOut());
  // Shows that the rewritten hash still verifies the same password.
  EXPECT_EQ(codeOf(client->signInWithEmailAndPassword("ana@example.com", kPassword)), "<none>");
}

TEST_F(LocalAuth, RepeatedWrongPasswordsLockTheAccountForAWhileOnTheClock) {
  auto client = openClient(openAccounts());
  testsupport::run(client->createUserWithEmailAndPassword("ana@example.com", kPassword));
  testsupport::run(client->createUserWithEmailAndPassword("bia@example.com", kPassword));
  testsupport::run(client->signOut());
  auto wrong = [&](QString email) {
    return codeOf(client->signInWithEmailAndPassword(email, "not-the-password"));
  };
  auto right = [&](QString email) { return codeOf(client->signInWithEmailAndPassword(email, kPassword)); };

  // The fifth failure is itself still answered with invalidCredential; the lock shows from the
  // next attempt on.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(wrong("ana@example.com"), codes::invalidCredential) << i;
  EXPECT_EQ(right("ana@example.com"), codes::tooManyRequests);  // the right password too, while locked
  EXPECT_EQ(wrong("ANA@example.com"), codes::tooManyRequests);  // the same account in other case
  EXPECT_EQ(right("bia@example.com"), "<none>");                // other accounts are not affected
  testsupport::run(client->signOut());

  // The lock lasts 15 minutes: still closed after 14, open after 14 + 1. The refused attempts in
  // between do not extend it, or the last sign-in would fail.
  clock.advance(14min);
  EXPECT_EQ(right("ana@example.com"), codes::tooManyRequests);
  clock.advance(1min);
  EXPECT_EQ(right("ana@example.com"), "<none>");
}

TEST_F(LocalAuth, OnlyRecentConsecutiveFailuresCount) {
  auto client = openClient(openAccounts());
  testsupport::run(client->createUserWithEmailAndPassword("ana@example.com", kPassword));
  testsupport::run(client->signOut());
  // Signs out after each attempt, so a success does not leave a user signed in for the next one.
  auto attempt = [&](QString password) {
    const QString code = codeOf(client->signInWithEmailAndPassword("ana@example.com", password));
    testsupport::run(client->signOut());
    return code;
  };
  // Four failures are one short of the five that lock the account.
  for (int i = 0; i < 4; ++i) attempt("wrong");
  EXPECT_EQ(attempt(kPassword), "<none>");  // a success starts the count again
  // Eight wrong passwords so far, but never more than four in a row. Had the success not reset the
  // count, the first of these would have been the fifth failure and locked the account.
  for (int i = 0; i < 4; ++i) attempt("wrong");
  clock.advance(15min);  // old failures are forgotten
  // If the four old failures still counted, this would be the fifth and the right password below
  // would get tooManyRequests.
  EXPECT_EQ(attempt("wrong"), codes::invalidCredential);
  EXPECT_EQ(attempt(kPassword), "<none>");
}

// The lock-out is kept in the file: a restarted application and another process see it alike.
TEST_F(LocalAuth, TheLockOutSurvivesARestartAndIsSharedByConnections) {
  {
    auto client = openClient(openAccounts());
    testsupport::run(client->createUserWithEmailAndPassword("ana@example.com", kPassword));
    testsupport::run(client->signOut());
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(codeOf(client->signInWithEmailAndPassword("ana@example.com", "wrong")),
                codes::invalidCredential);
  }
  // A restart keeps the four failures; the fifth, made through another connection, locks the address.
  auto first = openClient(openAccounts(), "a");
  // Opened before the fifth failure, like first, so neither client can learn of the lock just by
  // being opened after it.
  auto second = openClient(openAccounts(), "b");
  EXPECT_EQ(codeOf(second->signInWithEmailAndPassword("ana@example.com", "wrong")), codes::invalidCredential);
  // The failure was made through second, so first must consult the shared file rather than a count
  // of its own.
  EXPECT_EQ(codeOf(first->signInWithEmailAndPassword("ana@example.com", kPassword)), codes::tooManyRequests);
  auto restarted = openClient(openAccounts(), "c");
  EXPECT_EQ(codeOf(restarted->signInWithEmailAndPassword("ana@example.com", kPassword)),
            codes::tooManyRequests);
  // The clock is shared by all connections of the fixture, so the lock runs out for the restarted
  // client as well.
  clock.advance(15min);
  EXPECT_EQ(codeOf(restarted->signInWithEmailAndPassword("ana@example.com", kPassword)), "<none>");
}

// Text that cannot be stored as it is (a lone UTF-16 surrogate, NUL) is refused with the contract's codes,
// never altered: a password ending in a lone surrogate would otherwise be kept as "?" and match "...?".
TEST_F(LocalAuth, AnAddressOrPasswordThatCannotBeStoredAsItIsIsRefused) {
  auto client = openClient(openAccounts());
  // A high surrogate without its low partner, which has no valid UTF-8 form.
  const QString lone = QString(QChar(0xD800));
  struct Case {
    const char* name;
    QString email;
    QString password;
    QString code;
  };
  // The refused password has nine UTF-16 units, eight letters plus the surrogate, so its length
  // cannot be the reason for weakPassword.
  const std::vector<Case> cases = {
      {"lone surrogate in the address", "an" + lone + "a@example.com", kPassword, codes::invalidEmail},
      {"NUL in the address", QStringLiteral("ana@example.com") + QChar(0) + "x", kPassword,
       codes::invalidEmail},
      {"lone surrogate in the password", "ana@example.com", "abcdefgh" + lone, codes::weakPassword},
  };
  for (const Case& c : cases)
    EXPECT_EQ(codeOf(client->createUserWithEmailAndPassword(c.email, c.password)), c.code) << c.name;
  RawDb raw(path);
  EXPECT_EQ(raw.text("SELECT count(*) FROM auth_users"), "0");

  // Stores exactly the text that a replaced surrogate would turn into, so any silent alteration at
  // sign-in would show up as a match.
  testsupport::run(client->createUserWithEmailAndPassword("ana@example.com", "abcdefgh?"));
  testsupport::run(client->signOut());
  // At sign-in the unstorable password counts as a wrong one, not a weak one, while the unstorable
  // address is still invalidEmail.
  EXPECT_EQ(codeOf(client->signInWithEmailAndPassword("ana@example.com", "abcdefgh" + lone)),
            codes::invalidCredential);
  EXPECT_EQ(codeOf(client->signInWithEmailAndPassword("ana@example.com" + lone, "abcdefgh?")),
            codes::invalidEmail);
  EXPECT_EQ(codeOf(client->signInWithEmailAndPassword("ana@example.com", "abcdefgh?")), "<none>");
}

TEST_F(LocalAuth, PasswordResetFailsClearlyInsteadOfPretendingAMailWasSent) {
  auto client = openClient(openAccounts());
  testsupport::run(client->createUserWithEmailAndPassword("ana@example.com", kPassword));
  try {
    testsupport::run(client->sendPasswordResetEmail("ana@example.com"));
    FAIL() << "reset reported success";
  } catch (const AuthError& e) {
    EXPECT_EQ(e.code(), codes::operationNotAllowed);
    ASSERT_TRUE(e.message());
    EXPECT_EQ(*e.message(), LocalAuthClient::passwordResetUnavailableMessage());
    EXPECT_TRUE(e.message()->contains(QStringLiteral("redefinição de senha não está disponível")));
  }
  // An unknown address gets the same answer as a known one, so the reply does not tell whether an
  // account exists; only a malformed address is refused differently.
  EXPECT_EQ(codeOf(client->sendPasswordResetEmail("nobody@example.com")), codes::operationNotAllowed);
  EXPECT_EQ(codeOf(client->sendPasswordResetEmail("not an address")), codes::invalidEmail);
}

TEST_F(LocalAuth, ProfileHookRunsAfterCreationAndIsRetriedAtSignInUntilItSucceeds) {
  struct Call {
    QString uid, email;
    std::optional<AuthUser> signedIn;
  };
  std::vector<Call> calls;
  bool failing = true;
  // The hook needs the client it is passed to, which exists only once openClient returns. Until
  // self is set below, the hook must not run; opening an empty file gives it no account to run
  // for.
  LocalAuthClient* self = nullptr;
  auto hook = [&](QString uid, QString email) -> QCoro::Task<void> {
    calls.push_back({uid, email, self->currentUser()});
    if (failing) throw std::runtime_error("unavailable");
    co_return;
  };
  auto client = openClient(openAccounts(), "default", hook);
  self = client.get();
  const auto ana =
      testsupport::run(client->createUserWithEmailAndPassword("Ana@Example.com", kPassword)).user;
  ASSERT_EQ(calls.size(), 1u);  // the account stands although its profile failed
  EXPECT_EQ(calls[0].uid, ana->uid);
  EXPECT_EQ(calls[0].email, QStringLiteral("ana@example.com"));
  EXPECT_EQ(calls[0].signedIn, ana);  // already signed in when the profile is written

  failing = false;
  testsupport::run(client->signOut());
  testsupport::run(client->signInWithEmailAndPassword("ana@example.com", kPassword));
  // The profile was still pending from the failed creation, so this sign-in calls the hook a
  // second time, and now it succeeds.
  EXPECT_EQ(calls.size(), 2u);
  testsupport::run(client->signOut());
  testsupport::run(client->signInWithEmailAndPassword("ana@example.com", kPassword));
  EXPECT_EQ(calls.size(), 2u);  // written once, never again

  client->setProfileHook({});
  testsupport::run(client->createUserWithEmailAndPassword("bia@example.com", kPassword));
  EXPECT_EQ(calls.size(), 2u);  // no hook: an account without its profile document
}

TEST_F(LocalAuth, DisplayNameIsKeptWithoutAStateEvent) {
  auto client = openClient(openAccounts());
  const auto ana =
      testsupport::run(client->createUserWithEmailAndPassword("ana@example.com", kPassword)).user;
  testsupport::run(client->updateDisplayName("Ana Silva"));
  EXPECT_EQ(client->currentUser()->displayName, QStringLiteral("Ana Silva"));
  // Reads the account back through the store, so a name changed only in the client's current user
  // would not pass.
  const auto stored = testsupport::run(client->accounts()->findByUid(ana->uid));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->user.displayName, QStringLiteral("Ana Silva"));
}

TEST_F(LocalAuth, WriteWaitsForAnotherConnectionsLockWithoutBlocking) {
  // Retry delays elapse only when the test advances this scheduler, so the test decides when each
  // new attempt is made.
  timekit::FakeScheduler fake(clock);
  auto accounts = openAccounts(std::nullopt, &fake);
  auto client = openClient(accounts);
  RawDb other(path);
  // Takes SQLite's write lock at once, without needing a write, so the creation below finds the
  // database busy.
  ASSERT_EQ(other.exec("BEGIN IMMEDIATE"), SQLITE_OK);

  std::optional<QString> outcome;
  // Started but not driven with run(), which would wait for a creation that cannot finish until
  // this same test releases the lock.
  QCoro::Task<void> task =
      captureCode(client->createUserWithEmailAndPassword("ana@example.com", kPassword), outcome);
  auto finished = [&] { return outcome.has_value(); };
  ASSERT_TRUE(
      testsupport::waitUntil([&] { return fake.pendingCount() > 0; }));  // a retry waits on the scheduler
  // The delay passes while the lock is still held, so the creation has to stay unfinished and try
  // again later.
  fake.advance(20ms);
  testsupport::drainEvents();
  EXPECT_FALSE(finished());
  ASSERT_EQ(other.exec("COMMIT"), SQLITE_OK);
  // With the lock released, the next attempt can go through.
  fake.advance(20ms);
  ASSERT_TRUE(testsupport::waitUntil(finished));
  EXPECT_EQ(outcome, "<none>");
}

TEST_F(LocalAuth, ALockThatIsNeverReleasedEndsInAClearError) {
  timekit::FakeScheduler fake(clock);
  LocalAccountsSettings s = settings();
  // A small retry budget, so the creation gives up after a few steps of the fake scheduler.
  s.busyRetries = 3;
  auto accounts = openAccounts(s, &fake);
  auto client = openClient(accounts);
  RawDb other(path);
  ASSERT_EQ(other.exec("BEGIN IMMEDIATE"), SQLITE_OK);
  std::optional<QString> outcome;
  QCoro::Task<void> task =
      captureCode(client->createUserWithEmailAndPassword("ana@example.com", kPassword), outcome);
  // Ten rounds leave room for the three retries yet keep the loop finite; if the creation never
  // ends, the assertion below fails instead.
  for (int i = 0; i < 10 && !outcome; ++i) {
    // Waits for either an outcome or a newly queued delay before advancing, because time advanced
    // earlier would not count towards a delay that is not queued yet.
    testsupport::waitUntil([&] { return outcome || fake.pendingCount() > 0; });
    fake.advance(20ms);
  }
  ASSERT_TRUE(testsupport::waitUntil([&] { return outcome.has_value(); }));
  EXPECT_EQ(*outcome, codes::localBackendError);
  other.exec("ROLLBACK");
  // The client uses the default slot, so a session saved by the failed creation would be found
  // here.
  EXPECT_FALSE(testsupport::run(accounts->sessionUid("default")));  // nothing was half-written
}

TEST_F(LocalAuth, UnopenableFileFailsWithALocalBackendError) {
  LocalAccountsSettings s = settings();
  // Its folder cannot be made: a file stands where it would be.
  QFile blocker(dir.filePath("not-a-folder"));
  // Opening for writing creates the file on disk; its existence is all that is needed, so it is
  // closed again at once.
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  s.databasePath = dir.filePath("not-a-folder/marvilo.sqlite");
  EXPECT_EQ(codeOf(LocalAccounts::open(s, clock, scheduler)), codes::localBackendError);
}

}  // namespace
