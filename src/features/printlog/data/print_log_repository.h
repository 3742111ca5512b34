#pragma once

#include <memory>
#include <optional>

#include <QCoroTask>
#include <QList>
#include <QString>

#include "features/printlog/domain/print_log_filters.h"
#include "features/printlog/domain/print_log_records.h"
#include "features/printlog/domain/print_log_writer.h"
#include "platform/cells/stream.h"
#include "platform/firebase/firestore.h"

namespace printlog {

// The only owner of the collection "print_log": documents are added once and never changed or deleted.
// Store errors and parse errors (firestore::TypeError) pass through unchanged.
class PrintLogRepository {
 public:
  // At most this many newest documents per live list, before the client-side filters.
  static constexpr int kWatchLimit = 200;

  explicit PrintLogRepository(std::shared_ptr<firestore::Firestore> firestore);

  // Adds the entry's document (server time under "timestamp") and reads it back.
  QCoro::Task<PrintLogRecord> createLog(PrintLogEntry entry);
  // None when no document has that id (an id that cannot name a document included). The workspace is not
  // checked here.
  QCoro::Task<std::optional<PrintLogRecord>> getLog(QString id);
  // The workspace's records, newest first: the store filters by workspace and by the user (or else the
  // template), orders and limits; the rest of the filters run here on each result. An entry that cannot be
  // parsed is listed in its place, marked unreadable.
  cells::Stream<QList<PrintLogRecord>> watchLogs(PrintLogFilters filters, QString workspaceId) const;

  // One live result as records. A document this client has just added may still wait for its server time
  // ("timestamp" null while the write is pending): it is left out, and the next result, which has the time,
  // lists it. Any other document that cannot be parsed is listed marked unreadable.
  static QList<PrintLogRecord> recordsOf(const firestore::QuerySnapshot& snapshot);

  // The part of the filters that the query of watchLogs leaves to the client.
  static PrintLogFilters clientSideFilters(const PrintLogFilters& filters);
  firestore::Query watchQuery(const PrintLogFilters& filters, const QString& workspaceId) const;

 private:
  firestore::CollectionReference printLog() const;

  std::shared_ptr<firestore::Firestore> firestore_;
};

// Records attempts through the repository; the created record is dropped.
class FirestorePrintLogWriter final : public PrintLogWriter {
 public:
  explicit FirestorePrintLogWriter(std::shared_ptr<PrintLogRepository> repository);
  QCoro::Task<void> record(PrintLogEntry entry) override;

 private:
  std::shared_ptr<PrintLogRepository> repository_;
};

}  // namespace printlog
