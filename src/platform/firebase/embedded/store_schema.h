#pragma once

// The embedded store's schema (its tables are described in embedded_firestore.h): its version and the
// structures that hold nothing but what the documents give, which the repair at open may drop and make again.
#include <cstdint>

namespace firestore::embedded {

inline constexpr std::int64_t kSchemaVersion = 3;

// The tables and indexes that hold nothing but what the documents give: index definitions (made again by
// the first query of their shape), their entries, the change records of live queries, and SQLite's indexes.
inline constexpr const char* kDerivedTables[] = {
    "CREATE TABLE IF NOT EXISTS fs_indexes (id INTEGER PRIMARY KEY, collection_id TEXT NOT NULL,"
    " filters BLOB NOT NULL, order_field TEXT NOT NULL, UNIQUE (collection_id, filters, order_field))",
    "CREATE TABLE IF NOT EXISTS fs_index_entries (ix INTEGER NOT NULL, collection TEXT NOT NULL,"
    " eq BLOB NOT NULL, rank INTEGER NOT NULL, val NOT NULL, id TEXT NOT NULL,"
    " PRIMARY KEY (ix, collection, eq, rank, val, id)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS fs_changes (seq INTEGER NOT NULL, path TEXT NOT NULL,"
    " PRIMARY KEY (seq, path)) WITHOUT ROWID",
};
inline constexpr const char* kDerivedIndexes[] = {
    "CREATE INDEX IF NOT EXISTS fs_documents_by_collection ON fs_documents (collection, id)",
    "CREATE INDEX IF NOT EXISTS fs_index_entries_by_document ON fs_index_entries (collection, id)",
};

}  // namespace firestore::embedded
