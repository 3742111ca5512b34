// The SQLite layer the embedded store and the local accounts share, on a real file with a second connection
// standing for another program.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <QFile>
#include <QTemporaryDir>

#include "platform/firebase/sqlite/statement.h"
#include "platform/firebase/sqlite/transaction.h"
#include "raw_sqlite.h"

namespace {

using firestoretest::RawDb;

// What the owner's Failure was asked, thrown as its own exception.
struct OwnerError {
  // The code as the layer hands it over, with extended result bits still in it, so a test that
  // wants the primary code masks it with 0xff.
  int rc;
  QString doing;
};

// Gives each test a new file in its own temporary folder, with one connection already open and an
// empty table t. Other connections are opened by the tests themselves on `path`.
class SqliteLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    path = dir.filePath(QStringLiteral("layer.db"));
    ASSERT_EQ(db.open(QFile::encodeName(path), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE), SQLITE_OK);
    // In WAL mode a reader keeps its snapshot while another connection commits, which the
    // read-only case below needs. Column v has no declared type, so SQLite stores each value as
    // the kind it was bound as; a TEXT column, say, would turn the integer -7 into text.
    db.execScript(
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE t (k TEXT PRIMARY KEY, v)");
  }

  // Counts through `db` itself. An aggregate without GROUP BY gives one row even on an empty
  // table, so the result of step() needs no check.
  int rows() {
    sqlite::Statement st(db, "SELECT count(*) FROM t");
    st.step();
    return static_cast<int>(st.integer(0));
  }

  QTemporaryDir dir;
  QString path;
  int failures = 0;
  // Declared after `dir`, so it is destroyed first and the file is closed before its folder is
  // removed. The handler never returns normally: it counts the call and throws, and the count lets
  // a test prove that it was not called.
  sqlite::Connection db{[this](sqlite3*, int rc, const QString& doing) {
    ++failures;
    throw OwnerError{rc, doing};
  }};
};

// Another connection holds the write lock throughout, and each route to a write has to end in
// sqlite::Busy, which a caller can tell from a real failure and try again.
TEST_F(SqliteLayer, ALockedFileIsBusyWhateverMeetsItAndNeverTheOwnersError) {
  RawDb other(path);
  ASSERT_EQ(other.exec("BEGIN IMMEDIATE"), SQLITE_OK);
  // Three routes to the same lock: beginning a transaction, stepping a single statement and
  // running a script.
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"a write transaction", [&] { sqlite::WriteTransaction txn(db); }},
      {"a write on its own", [&] { sqlite::Statement(db, "INSERT INTO t VALUES ('a', 1)").run(); }},
      {"a script", [&] { db.execScript("INSERT INTO t VALUES ('b', 2)"); }},
  };
  for (const auto& [what, attempt] : cases) {
    SCOPED_TRACE(what);
    EXPECT_THROW(attempt(), sqlite::Busy);
    // A refused attempt must not leave a transaction open, or the next case would run inside it.
    EXPECT_FALSE(db.inTransaction());
  }
  // Busy is thrown without passing through the owner's handler, so its counter has not moved.
  EXPECT_EQ(failures, 0);
  ASSERT_EQ(other.exec("ROLLBACK"), SQLITE_OK);
  sqlite::Statement(db, "INSERT INTO t VALUES ('a', 1)").run();  // the same statement once the lock is gone
  // One row, not two: the refused insert of 'b' left nothing behind either.
  EXPECT_EQ(rows(), 1);
}

// A connection told to wait (a worker's own) gets through a lock another connection lets go of within its
// wait; one opened read-only is refused a write as its owner's error, and reads a snapshot in its
// transaction.
TEST_F(SqliteLayer, AWaitingConnectionOutlastsAShortLockAndAReadOnlyOneNeverWrites) {
  sqlite::Connection waiting{[](sqlite3*, int rc, const QString& doing) { throw OwnerError{rc, doing}; }};
  ASSERT_EQ(waiting.open(QFile::encodeName(path), SQLITE_OPEN_READWRITE), SQLITE_OK);
  // Far longer than the 100 ms for which the lock is held below, so a slow machine does not turn
  // the wait into Busy.
  waiting.waitWhenBusy(std::chrono::seconds(10));
  {
    RawDb other(path);
    // Taken before the releasing thread starts, so the insert cannot get in ahead of the lock. The
    // COMMIT has no rows to write and merely lets go of it.
    ASSERT_EQ(other.exec("BEGIN IMMEDIATE"), SQLITE_OK);
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      other.exec("COMMIT");
    });
    // An EXPECT, not an ASSERT: a fatal failure would return before join(), and destroying a
    // thread that is still joinable ends the whole program.
    EXPECT_NO_THROW(sqlite::Statement(waiting, "INSERT INTO t VALUES ('w', 1)").run());
    release.join();
  }
  EXPECT_EQ(rows(), 1);

  sqlite::Connection reader{[](sqlite3*, int rc, const QString& doing) { throw OwnerError{rc, doing}; }};
  ASSERT_EQ(reader.open(QFile::encodeName(path), SQLITE_OPEN_READONLY), SQLITE_OK);
  try {
    sqlite::Statement(reader, "INSERT INTO t VALUES ('r', 1)").run();
    FAIL() << "a read-only connection wrote";
  } catch (const OwnerError& e) {
    EXPECT_EQ(e.rc & 0xff, SQLITE_READONLY);
  }
  sqlite::ReadTransaction read(reader);
  sqlite::Statement first(reader, "SELECT count(*) FROM t");
  // Once this read has stepped, the transaction holds its snapshot, in which 'w' is the only row.
  ASSERT_TRUE(first.step());
  EXPECT_EQ(first.integer(0), 1);
  // Commits while the reader's transaction is still open, which WAL allows.
  sqlite::Statement(db, "INSERT INTO t VALUES ('a', 1)").run();
  // Both 'w' and 'a' match this condition, so a reader that saw the new commit would count 2.
  sqlite::Statement again(reader, "SELECT count(*) FROM t WHERE k <> ''");
  ASSERT_TRUE(again.step());
  EXPECT_EQ(again.integer(0), 1) << "the transaction's snapshot moved";
}

// Two failures at different stages, one while running and one while preparing, each told apart by
// the `doing` text that reaches the owner.
TEST_F(SqliteLayer, OtherFailuresBecomeTheOwnersErrorWithWhatWasBeingDone) {
  sqlite::Statement(db, "INSERT INTO t VALUES ('a', 1)").run();
  try {
    sqlite::Statement(db, "INSERT INTO t VALUES ('a', 2)").run();
    FAIL() << "a duplicate key was written";
  } catch (const OwnerError& e) {
    // The low byte is the primary code. A duplicate primary key, for instance, is 1555 = 6 * 256 +
    // 19, and 1555 & 0xff gives 19, SQLITE_CONSTRAINT.
    EXPECT_EQ(e.rc & 0xff, SQLITE_CONSTRAINT);  // extended codes are on
    EXPECT_NE(e.rc, SQLITE_CONSTRAINT);
    EXPECT_EQ(e.doing, QStringLiteral("running a statement"));
  }
  try {
    // Constructing the statement is enough to fail, as SQLite looks up table names when it
    // prepares; nothing is run here.
    sqlite::Statement(db, std::string("SELECT nothing FROM nowhere"));
    FAIL() << "a statement on a missing table was prepared";
  } catch (const OwnerError& e) {
    EXPECT_EQ(e.doing, QStringLiteral("preparing a statement"));
  }
  EXPECT_EQ(rows(), 1);
}

// The exception leaves the block before commit(), so the destructor of `txn` has to roll back.
TEST_F(SqliteLayer, AWriteTransactionLeftWithoutCommitLeavesNothing) {
  try {
    sqlite::WriteTransaction txn(db);
    sqlite::Statement(db, "INSERT INTO t VALUES ('a', 1)").run();
    // By default SQLite undoes just the statement that broke the constraint and keeps the
    // transaction open. The first insert is therefore still pending here, and the rollback is what
    // removes it.
    sqlite::Statement(db, "INSERT INTO t VALUES ('a', 2)").run();  // fails half-way
    txn.commit();
  } catch (const OwnerError&) {
  }
  EXPECT_FALSE(db.inTransaction());
  EXPECT_EQ(rows(), 0);
  {
    // The same key goes in again, which also shows that the connection takes a new transaction
    // after the rollback.
    sqlite::WriteTransaction txn(db);
    sqlite::Statement(db, "INSERT INTO t VALUES ('a', 1)").run();
    txn.commit();
  }
  EXPECT_EQ(rows(), 1);
}

// SQLite refuses a BEGIN inside an open transaction, so the inner reader has to join the outer
// one, and its end must not commit or roll back the writes around it.
TEST_F(SqliteLayer, AReadTransactionInsideAWriteOneLeavesItOpen) {
  sqlite::WriteTransaction txn(db);
  { sqlite::ReadTransaction read(db); }
  EXPECT_TRUE(db.inTransaction());
  sqlite::Statement(db, "INSERT INTO t VALUES ('a', 1)").run();
  txn.commit();
  EXPECT_EQ(rows(), 1);
}

// Every kind of value comes back as the kind it was bound as; a kept statement starts its next use with no
// bindings left from the last.
TEST_F(SqliteLayer, ValuesKeepTheirKindAndAKeptStatementForgetsItsBindings) {
  // The length is given because the constructor would otherwise stop at the NUL and keep "a"
  // alone.
  const QByteArray withNul("a\0b", 3);
  // `type` is the answer expected from SQLite's typeof(), and `bytes` the column read as a blob,
  // for which SQLite turns numbers into their text: -7 becomes "-7".
  struct Case {
    const char* key;
    std::function<void(sqlite::Statement&)> bind;
    const char* type;
    QByteArray bytes;
  };
  // Emptiness is kept apart from null: an optional without a value is stored as NULL, but a
  // default QString as empty text and a default QByteArray as an empty blob.
  const Case cases[] = {
      {"null", [](sqlite::Statement& s) { s.bind(2, sqlite::Value{}); }, "null", {}},
      {"no text", [](sqlite::Statement& s) { s.bind(2, std::optional<QString>()); }, "null", {}},
      {"whole", [](sqlite::Statement& s) { s.bind(2, std::int64_t{-7}); }, "integer", "-7"},
      {"real", [](sqlite::Statement& s) { s.bind(2, sqlite::Value{2.5}); }, "real", "2.5"},
      {"text", [](sqlite::Statement& s) { s.bind(2, QStringLiteral("ção")); }, "text", "ção"},
      {"empty text", [](sqlite::Statement& s) { s.bind(2, QString()); }, "text", ""},
      {"sql text", [](sqlite::Statement& s) { s.bind(2, sqlite::Value{sqlite::Text{"x"}}); }, "text", "x"},
      {"empty blob", [](sqlite::Statement& s) { s.bind(2, QByteArray()); }, "blob", ""},
      {"blob", [&](sqlite::Statement& s) { s.bind(2, withNul); }, "blob", withNul},
  };
  for (const Case& c : cases) {
    sqlite::Statement st(db, "INSERT INTO t VALUES (?1, ?2)");
    st.bind(1, QString::fromLatin1(c.key));
    c.bind(st);
    st.run();
  }
  // Same text as in the loop, but ?2 is left unbound, which SQLite takes as NULL. The loop's last
  // case bound a blob there, and it would turn up in this row if bindings outlived their use.
  sqlite::Statement(db, "INSERT INTO t VALUES (?1, ?2)").bind(1, QStringLiteral("unbound")).run();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    sqlite::Statement st(db, "SELECT typeof(v), v FROM t WHERE k = ?1");
    st.bind(1, QString::fromLatin1(c.key));
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.text(0), QString::fromLatin1(c.type));
    EXPECT_EQ(st.blob(1), c.bytes);
    // blobOnly() gives a value just for a column stored as a blob, where blob() also converts text
    // and numbers. The QByteArray makes this a comparison of contents, not of pointers.
    EXPECT_EQ(st.blobOnly(1).has_value(), QByteArray(c.type) == "blob");
  }
  sqlite::Statement st(db, "SELECT v FROM t WHERE k = 'unbound'");
  ASSERT_TRUE(st.step());
  EXPECT_TRUE(st.isNull(0));
  EXPECT_FALSE(st.optionalText(0).has_value());
}

}  // namespace
