#pragma once

#include <memory>
#include <optional>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "platform/firebase/auth_local_accounts.h"
#include "platform/firebase/auth_local_client.h"
#include "platform/time/scheduler.h"
#include "support/test_support.h"

namespace authtest {

using namespace firebaseauth;

// The code of the AuthError a task fails with, "<none>" when it succeeds, "<other>" for another error.
template <typename T>
QString codeOf(QCoro::Task<T>&& task) {
  try {
    testsupport::run(std::move(task));
  } catch (const AuthError& e) {
    return e.code();
  } catch (...) {
    return QStringLiteral("<other>");
  }
  return QStringLiteral("<none>");
}

// A database file in a temporary folder, a fake clock, and the cheapest Argon2id limits.
class LocalAuthFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    path = dir.filePath(QStringLiteral("marvilo.sqlite"));
  }

  LocalAccountsSettings settings() const {
    LocalAccountsSettings s;
    s.databasePath = path;
    s.hashLimits = PasswordHashLimits::minimum();
    return s;
  }

  std::shared_ptr<LocalAccounts> openAccounts(std::optional<LocalAccountsSettings> s = std::nullopt,
                                              timekit::Scheduler* sched = nullptr) {
    return testsupport::run(LocalAccounts::open(s ? *s : settings(), clock, sched ? *sched : scheduler));
  }

  std::unique_ptr<LocalAuthClient> openClient(std::shared_ptr<LocalAccounts> accounts,
                                              QString slot = QStringLiteral("default"),
                                              LocalAuthClient::ProfileHook hook = {}) {
    return testsupport::run(LocalAuthClient::open(std::move(accounts), slot, std::move(hook)));
  }

  // A plain second connection, for looking at what is stored and for holding locks.
  struct RawDb {
    sqlite3* db = nullptr;
    explicit RawDb(const QString& path) { sqlite3_open(path.toUtf8().constData(), &db); }
    ~RawDb() { sqlite3_close(db); }
    QString text(const char* sql) {
      sqlite3_stmt* stmt = nullptr;
      sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
      QString out;
      if (sqlite3_step(stmt) == SQLITE_ROW)
        out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
      sqlite3_finalize(stmt);
      return out;
    }
    int exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
  };

  QTemporaryDir dir;
  QString path;
  timekit::FakeClock clock;
  timekit::QtScheduler scheduler;
};

}  // namespace authtest
