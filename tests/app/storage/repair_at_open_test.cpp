// The repair at open shares its file with the local accounts and with whatever a later version keeps there:
// rebuilding what the documents give must leave all of that as it was. A file with an account, its session,
// a workspace and a list of documents, one derived structure damaged at a time.
#include <sqlite3.h>

#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/flows/app_harness.h"
#include "app/shell/app_shell.h"
#include "features/workspace/data/workspace_repository.h"
#include "platform/firebase/embedded/store_schema.h"
#include "support/test_support.h"

namespace {

using accountstest::kPassword;
using flowtest::App;

// Every row of `sql` on `file`, each column as text, one line per row.
QStringList rows(const QString& file, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* st = nullptr;
  QStringList out;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
    out << QStringLiteral("<error: %1>").arg(QString::fromUtf8(sqlite3_errmsg(db)));
  } else {
    while (sqlite3_step(st) == SQLITE_ROW) {
      QStringList columns;
      for (int i = 0; i < sqlite3_column_count(st); ++i)
        columns << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
      out << columns.join(QLatin1Char('|'));
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

void exec(const QString& file, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

QByteArray bytesOf(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What is not derived from the documents, as stored: the accounts, their sessions and counted failures, and
// a table of a later version.
QStringList kept(const QString& file) {
  QStringList out;
  out << rows(file, "SELECT * FROM auth_users ORDER BY uid");
  out << rows(file, "SELECT * FROM auth_sessions ORDER BY slot");
  out << rows(file, "SELECT * FROM auth_failures ORDER BY email_key");
  out << rows(file, "SELECT * FROM later_notes ORDER BY id");
  out << rows(file, "SELECT path, hex(data), version FROM fs_documents ORDER BY path");
  return out;
}

QStringList idsOf(const firestore::QuerySnapshot& snapshot) {
  QStringList ids;
  for (const auto& doc : snapshot.docs) ids << doc.id;
  return ids;
}

TEST(RepairAtOpen, RebuildingWhatTheDocumentsGiveKeepsTheAccountsTheSessionAndEveryOtherTable) {
  QStandardPaths::setTestModeEnabled(true);
  QTemporaryDir pristineDir;
  const QString pristine = pristineDir.filePath(QStringLiteral("marvilo.sqlite"));
  QString uid;
  QStringList items;
  {
    accountstest::Backend backend(pristineDir.path());
    uid = backend.createAccount(QStringLiteral("ana@example.com"), QStringLiteral("Ana Souza"));
    testsupport::run(
        workspace::WorkspaceRepository(backend.store).createWorkspace(QStringLiteral("Loja Centro"), uid));
    for (int i = 0; i < 120; ++i)
      backend.set(QStringLiteral("itens/i%1").arg(i, 3, 10, QLatin1Char('0')),
                  firestore::Map{{"workspace_id", i % 2 ? "w1" : "w2"},
                                 {"nome", QStringLiteral("item %1").arg((i * 37) % 120)},
                                 {"texto", QString(200, QLatin1Char('a' + i % 26))}});
    // A query of its own shape defines an index and fills its entries.
    items = idsOf(testsupport::run(
        backend.store->collection("itens").where("workspace_id", "w1").orderBy("nome").get()));
    // A wrong password is counted in the file.
    EXPECT_THROW(testsupport::run(backend.localAccounts->checkPassword(QStringLiteral("ana@example.com"),
                                                                     QStringLiteral("errada123"))),
                 firebaseauth::AuthError);
  }
  ASSERT_EQ(items.size(), 60);
  exec(pristine,
       "CREATE TABLE later_notes (id INTEGER PRIMARY KEY, note TEXT NOT NULL);"
       "INSERT INTO later_notes (note) VALUES ('de uma versão futura'), ('segunda nota');"
       "PRAGMA wal_checkpoint(TRUNCATE)");
  const QStringList before = kept(pristine);
  ASSERT_EQ(rows(pristine, "SELECT count(*) FROM auth_sessions"), QStringList{"1"});
  ASSERT_EQ(rows(pristine, "SELECT count(*) FROM auth_failures"), QStringList{"1"});
  const int pageSize = rows(pristine, "PRAGMA page_size").value(0).toInt();
  const QByteArray original = bytesOf(pristine);

  QStringList derived{QStringLiteral("sqlite_autoindex_fs_indexes_1")};
  for (const auto& d : firestore::embedded::kDerivedTables) derived << QString::fromLatin1(d.name);
  for (const auto& d : firestore::embedded::kDerivedIndexes) derived << QString::fromLatin1(d.name);
  QRandomGenerator rng(28);
  for (const QString& btree : derived) {
    SCOPED_TRACE(btree.toStdString());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("marvilo.sqlite"));
    const int root =
        rows(pristine, QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = '%1'").arg(btree)
                           .toUtf8()
                           .constData())
            .value(0)
            .toInt();
    ASSERT_GT(root, 1);
    QByteArray bytes = original;
    for (int i = 0; i < pageSize; ++i) bytes[(root - 1) * pageSize + i] = static_cast<char>(rng.bounded(256));
    {
      QFile f(file);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(bytes);
    }
    ASSERT_NE(rows(file, "PRAGMA integrity_check"), QStringList{"ok"});

    {
      accountstest::Backend backend(dir.path());
      auto* embedded = dynamic_cast<firestore::EmbeddedFirestore*>(backend.store.get());
      ASSERT_NE(embedded, nullptr);
      EXPECT_EQ(accountstest::failureOf(embedded->checked()), QStringLiteral("<none>"));
      // The session of the file still signs the user in at start.
      ASSERT_TRUE(backend.auth->currentUser().has_value());
      EXPECT_EQ(backend.auth->currentUser()->uid, uid);
      EXPECT_EQ(kept(file), before) << "the repair changed what the documents do not give";

      // Signed out, the same password signs the same user in again, who finds the same workspace.
      App app(backend);
      ASSERT_NE(app.waitFor<shell::AppShell>(QStringLiteral("/fichelas")), nullptr);
      app.click(app.find<shell::AppShell>()->sidebar()->logoutButton());
      app.signInThroughTheForm(QStringLiteral("ana@example.com"), kPassword);
      auto* appShell = app.waitFor<shell::AppShell>(QStringLiteral("/fichelas"));
      ASSERT_NE(appShell, nullptr);
      ASSERT_TRUE(testsupport::waitUntil(
          [&] { return appShell->sidebar()->footer()->title() == QStringLiteral("Loja Centro"); }));
      EXPECT_EQ(backend.auth->currentUser()->uid, uid);
      EXPECT_EQ(idsOf(testsupport::run(
                    backend.store->collection("itens").where("workspace_id", "w1").orderBy("nome").get())),
                items);
      EXPECT_EQ(testsupport::run(backend.store->collection("itens").get()).docs.size(), 120u);
    }
    EXPECT_EQ(rows(file, "PRAGMA integrity_check"), QStringList{"ok"});
    EXPECT_EQ(rows(file, "SELECT * FROM later_notes ORDER BY id"),
              (QStringList{"1|de uma versão futura", "2|segunda nota"}));
    EXPECT_EQ(rows(file, "SELECT uid FROM auth_users"), QStringList{uid});
  }
}

}  // namespace
