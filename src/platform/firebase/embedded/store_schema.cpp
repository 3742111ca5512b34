#include <set>

#include "platform/firebase/embedded/store_schema.h"
#include "platform/firebase/embedded/store_state.h"

namespace firestore {

using namespace embedded;
using State = EmbeddedFirestore::State;

std::set<QString> State::storeTables() {
  Stmt st(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'fs\\_%' ESCAPE '\\'");
  std::set<QString> names;
  while (st.step()) names.insert(st.text(0));
  return names;
}

std::optional<std::int64_t> State::meta(const char* key) {
  Stmt st(db, "SELECT value FROM fs_meta WHERE key = ?1");
  st.bind(1, QString::fromLatin1(key));
  if (!st.step()) return std::nullopt;
  return st.integer(0);
}

void State::requireTables(const std::set<QString>& present, std::initializer_list<const char*> wanted) {
  for (const char* t : wanted)
    if (!present.count(QString::fromLatin1(t)))
      throw damaged(file(), QStringLiteral("the table %1 is missing").arg(QLatin1String(t)));
}

void State::createTables() {
  exec("CREATE TABLE IF NOT EXISTS fs_meta (key TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID");
  exec(
      "CREATE TABLE IF NOT EXISTS fs_documents (path TEXT PRIMARY KEY, collection TEXT NOT NULL,"
      " id TEXT NOT NULL, data BLOB NOT NULL, version INTEGER NOT NULL, create_time INTEGER NOT NULL,"
      " update_time INTEGER NOT NULL) WITHOUT ROWID");
  for (const Derived& d : kDerivedTables) Stmt(db, std::string(d.create)).run();
}

bool State::sqlIndexesPresent() {
  Stmt st(
      db,
      "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name IN ('fs_documents_by_collection',"
      " 'fs_index_entries_by_document')");
  return st.step() && st.integer(0) == 2;
}

// Indexes of SQLite's own hold nothing that cannot be rebuilt: made again when missing.
void State::createSqlIndexes() {
  for (const Derived& d : kDerivedIndexes) Stmt(db, std::string(d.create)).run();
}

// Brings the file to this schema. Reads only when it is already there; anything else writes, and waits
// for the check of a file that held something.
void State::initialise() {
  {
    // Another program's database where the data file should be: nothing of it is ours to change, not even
    // its journal mode.
    Stmt other(db,
               "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'fs\\_%' ESCAPE '\\'"
               " AND name NOT LIKE 'auth\\_%' ESCAPE '\\' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
    if (other.step() && other.integer(0) > 0 && storeTables().empty())
      throw FirestoreException(
          code::kFailedPrecondition,
          QStringLiteral("The database file %1 is not a data file of this application: it holds another "
                         "program's tables.")
              .arg(file()));
  }
  auto isWal = [this] {
    Stmt mode(db, "PRAGMA journal_mode");
    return mode.step() && mode.text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
  };
  {
    if (!isWal()) {
      requireChecked();
      Stmt set(db, "PRAGMA journal_mode=WAL");
      if (!set.step() || set.text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        throw FirestoreException(
            code::kFailedPrecondition,
            QStringLiteral("The database file %1 cannot use write-ahead logging.").arg(file()));
    }
  }
  // In WAL mode NORMAL keeps the file consistent across crashes without a sync on every commit.
  exec("PRAGMA synchronous=NORMAL");
  WriteTxn txn = beginWrite();
  const std::set<QString> tables = storeTables();
  if (tables.empty()) {
    requireChecked();
    createTables();
    exec(
        "INSERT INTO fs_meta (key, value) VALUES ('schema_version', 3), ('commit_seq', 0),"
        " ('changes_pruned', 0), ('index_generation', 0)");
  } else {
    requireTables(tables, {"fs_meta"});
    const std::optional<std::int64_t> version = meta("schema_version");
    if (!version) throw damaged(file(), QStringLiteral("it has no schema version"));
    if (*version == 1) {
      requireTables(tables, {"fs_documents", "fs_fields"});
      requireChecked();
      migrateFromVersion1();
    } else if (*version == 2) {
      requireTables(tables, {"fs_documents", "fs_indexes", "fs_index_entries", "fs_changes"});
      requireChecked();
      migrateFromVersion2();
    } else if (*version == kSchemaVersion) {
      requireTables(tables, {"fs_documents", "fs_indexes", "fs_index_entries", "fs_changes"});
    } else {
      throw FirestoreException(
          code::kFailedPrecondition,
          QStringLiteral("The database file %1 was written by another version of the application.")
              .arg(file()));
    }
    for (const char* key : {"commit_seq", "changes_pruned", "index_generation"})
      if (!meta(key))
        throw damaged(file(), QStringLiteral("its counter %1 is missing").arg(QLatin1String(key)));
  }
  if (!sqlIndexesPresent()) {
    requireChecked();
    createSqlIndexes();
  }
  seenSeq = lastCommit();
  txn.commit();
  dataVersion = readDataVersion();
  narrowOwnFiles();
}

// Version 1 kept one index row per top-level key of every document (fs_fields); its indexes are now
// defined per query shape and filled when first used.
void State::migrateFromVersion1() {
  exec("DROP TABLE fs_fields");
  createTables();
  exec(
      "INSERT INTO fs_meta (key, value) VALUES ('changes_pruned', 0), ('index_generation', 0)"
      " ON CONFLICT (key) DO NOTHING");
  exec("UPDATE fs_meta SET value = 3 WHERE key = 'schema_version'");
}

// Version 2 counted commits in fs_meta, one more page written by every commit; the counter it reached
// stays there as the floor of the one now read from the change records.
void State::migrateFromVersion2() { exec("UPDATE fs_meta SET value = 3 WHERE key = 'schema_version'"); }

std::int64_t State::lastCommit() {
  Stmt st(db, "SELECT " MARVILO_LAST_COMMIT_SQL);
  if (!st.step() || st.isNull(0)) throw damaged(file(), QStringLiteral("its commit counter is missing"));
  return st.integer(0);
}

std::int64_t State::readDataVersion() {
  Stmt st(db, "PRAGMA data_version");
  st.step();
  return st.integer(0);
}

}  // namespace firestore
