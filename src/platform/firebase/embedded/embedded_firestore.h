#pragma once

// The embedded backend of the store: one SQLite database file in WAL mode, shared by every client that opens
// it (another window, another process, another user's session on the same machine).
//
// Tables (all prefixed "fs_", so other parts of the application may keep their own tables in the same file
// through their own connection):
//   fs_meta(key, value)            schema version and the commit counter
//   fs_documents(path, collection, id, data, version, create_time, update_time)
//                                  one row per document; `data` is the document encoded as described in
//                                  document_codec.h; `version` is the commit counter of its last write, which
//                                  optimistic transactions compare at commit; times are microseconds since
//                                  the epoch (UTC)
//   fs_fields(path, field, collection, rank, val)
//                                  one row per top-level key of each document, the index that equality
//                                  filters and ordering run on: `rank` is the kind in Firestore's order (null
//                                  0, bool 1, number 2, timestamp 3, text 4, list 8, map 9) and `val` the
//                                  value in a form SQLite compares the Firestore way (whole and
//                                  floating-point numbers numerically, so 8 equals 8.0; text by UTF-8 bytes;
//                                  timestamps as 12 big-endian bytes with the sign bit flipped; lists and
//                                  maps as their encoding)
//
// Behaviour: every value reaches SQL as a bound parameter. Writes commit in one short IMMEDIATE transaction;
// transactions are optimistic (reads record versions, the commit checks them), so no lock is held across a
// wait. A busy file is retried on the scheduler's timers with a growing pause, never by sleeping, until the
// busy budget runs out ("unavailable"). Live queries see this client's writes at once and other connections'
// writes when the poll of `PRAGMA data_version` notices them.
#include <chrono>
#include <memory>

#include <QString>

#include "platform/firebase/firestore.h"
#include "platform/time/clock.h"
#include "platform/time/scheduler.h"

namespace firestore {

struct EmbeddedOptions {
  QString databasePath;                          // created with its folder when missing
  timekit::Clock* clock = nullptr;               // server time of commits; default: the system clock
  timekit::Scheduler* scheduler = nullptr;       // polling and busy retries; default: Qt timers
  std::chrono::milliseconds pollInterval{100};   // how often other connections' writes are looked for
  std::chrono::milliseconds busyBudget{10'000};  // how long a locked file is waited for
};

class EmbeddedFirestore final : public Firestore {
 public:
  // Opens the database file (creating it and the tables when missing). Fails with "unavailable" when the file
  // cannot be opened or stays locked, "data-loss" when it is not a database.
  static QCoro::Task<std::unique_ptr<EmbeddedFirestore>> open(EmbeddedOptions options);
  ~EmbeddedFirestore() override;

  const QString& databasePath() const;

  QCoro::Task<DocumentSnapshot> getDocument(const QString& path) override;
  QCoro::Task<void> commit(std::vector<Write> writes) override;
  QCoro::Task<QuerySnapshot> runQuery(QuerySpec querySpec) override;
  ListenerRegistration listen(QuerySpec querySpec, SnapshotCallback onNext, ErrorCallback onError) override;
  QCoro::Task<std::unique_ptr<Transaction>> beginTransaction() override;

  struct State;

 private:
  explicit EmbeddedFirestore(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace firestore
