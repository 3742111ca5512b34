#pragma once

// The embedded store's schema (its tables are described in embedded_firestore.h): its version and the
// structures that hold nothing but what the documents give, which the repair at open may drop and make again.
#include <cstdint>

namespace firestore::embedded {

inline constexpr std::int64_t kSchemaVersion = 3;

// A structure of the file that holds nothing but what the documents give: its name and how it is made.
struct Derived {
  const char* name;
  const char* create;
};

// The one list of what is derived from the documents: index definitions (made again by the first query of
// their shape), their entries, the change records of live queries, and SQLite's indexes over the documents
// and the entries. The repair at open strikes these, and only these (with the indexes SQLite keeps for
// their keys), and makes them again; every other table of the file (fs_meta, fs_documents, the local
// accounts' auth_* tables, anything a later version adds) is kept as it is.
inline constexpr Derived kDerivedTables[] = {
    {"fs_indexes",
     "CREATE TABLE IF NOT EXISTS fs_indexes (id INTEGER PRIMARY KEY, collection_id TEXT NOT NULL,"
     " filters BLOB NOT NULL, order_field TEXT NOT NULL, UNIQUE (collection_id, filters, order_field))"},
    {"fs_index_entries",
     "CREATE TABLE IF NOT EXISTS fs_index_entries (ix INTEGER NOT NULL, collection TEXT NOT NULL,"
     " eq BLOB NOT NULL, rank INTEGER NOT NULL, val NOT NULL, id TEXT NOT NULL,"
     " PRIMARY KEY (ix, collection, eq, rank, val, id)) WITHOUT ROWID"},
    {"fs_changes",
     "CREATE TABLE IF NOT EXISTS fs_changes (seq INTEGER NOT NULL, path TEXT NOT NULL,"
     " PRIMARY KEY (seq, path)) WITHOUT ROWID"},
};
inline constexpr Derived kDerivedIndexes[] = {
    {"fs_documents_by_collection",
     "CREATE INDEX IF NOT EXISTS fs_documents_by_collection ON fs_documents (collection, id)"},
    {"fs_index_entries_by_document",
     "CREATE INDEX IF NOT EXISTS fs_index_entries_by_document ON fs_index_entries (collection, id)"},
};

}  // namespace firestore::embedded
