/*
 * Adds print attempts to a Firestore collection and reads them back, singly or as a live list. For
 * the live list a filter is split in two: watchQuery puts part of it into the store's query,
 * clientSideFilters returns the remainder, and watchLogs applies that remainder to each snapshot
 * once recordsOf has parsed it. Both halves must choose the same field for the query, or a
 * condition would be lost. The writer class at the end forwards to createLog and drops the record
 * it returns.
 */
#include "features/printlog/data/print_log_repository.h"

#include "platform/firebase/streams.h"

namespace printlog {

namespace {

const QString kPrintLog = QStringLiteral("print_log");

// Turns the exception from checkId into a yes or no, so that getLog can answer a malformed id with
// none before it builds a reference.
bool canNameDocument(const QString& id) {
  try {
    firestore::paths::checkId(id, "print log id");
    return true;
  } catch (const firestore::FirestoreException&) {
    return false;
  }
}

// A null time counts as waiting only while a write is pending. Without one, the null is simply bad
// data, and recordsOf passes the document on to the parser.
bool waitsForServerTime(const firestore::DocumentSnapshot& doc) {
  if (!doc.hasPendingWrites || !doc.exists) return false;
  const firestore::Value* time = doc.data.find(QStringLiteral("timestamp"));
  return time && time->isNull();
}

}  // namespace

PrintLogRepository::PrintLogRepository(std::shared_ptr<firestore::Firestore> firestore)
    : firestore_(std::move(firestore)) {}

firestore::CollectionReference PrintLogRepository::printLog() const {
  return firestore_->collection(kPrintLog);
}

QCoro::Task<PrintLogRecord> PrintLogRepository::createLog(PrintLogEntry entry) {
  firestore::Map data{
      {"workspace_id", entry.workspaceId},
      {"user_id", entry.userId},
      {"timestamp", firestore::Value::serverTimestamp()},
      {"fichela_id", entry.fichelaId},
      {"fichela_version_id", entry.fichelaVersionId},
      {"template_id", entry.templateId},
      {"template_version_id", entry.templateVersionId},
      {"impressora_id", entry.impressoraId},
      {"quantidade", firestore::Value(entry.quantidade)},
      {"status", entry.status.storedValue()},
  };
  if (entry.motivoFalha && !entry.motivoFalha->isEmpty()) data.set("motivo_falha", *entry.motivoFalha);
  if (entry.reimpressaoDe && !entry.reimpressaoDe->isEmpty())
    data.set("reimpressao_de", *entry.reimpressaoDe);

  const firestore::DocumentReference ref = co_await printLog().add(std::move(data));
  // The entry holds no id and only a marker for the server time, so the record has to come from a
  // second read. If that read or the parse throws, the document has already been added, and
  // calling createLog again would add another.
  const firestore::DocumentSnapshot doc = co_await ref.get();
  co_return PrintLogRecord::fromFirestore(doc);
}

QCoro::Task<std::optional<PrintLogRecord>> PrintLogRepository::getLog(QString id) {
  if (!canNameDocument(id)) co_return std::nullopt;
  const firestore::DocumentSnapshot doc = co_await printLog().doc(id).get();
  if (!doc.exists) co_return std::nullopt;
  co_return PrintLogRecord::fromFirestore(doc);
}

// Follows the same if/else as watchQuery. With user "u1" and template "t1", the query takes "u1"
// and the rest keeps "t1" and the dates; with only "t1" set, the rest keeps just the dates.
PrintLogFilters PrintLogRepository::clientSideFilters(const PrintLogFilters& filters) {
  PrintLogFilters rest = filters;
  if (filters.userId) {
    rest.userId.reset();
  } else if (filters.templateId) {
    rest.templateId.reset();
  }
  return rest;
}

firestore::Query PrintLogRepository::watchQuery(const PrintLogFilters& filters,
                                                const QString& workspaceId) const {
  firestore::Query query = printLog().where(QStringLiteral("workspace_id"), workspaceId);
  if (filters.userId) {
    query = query.where(QStringLiteral("user_id"), *filters.userId);
  } else if (filters.templateId) {
    query = query.where(QStringLiteral("template_id"), *filters.templateId);
  }
  // Descending order makes the limit keep the newest documents. The remaining filters see only
  // those, so if 200 arrive and 30 fall within the dates, 30 are listed.
  return query.orderBy(QStringLiteral("timestamp"), firestore::Direction::Descending).limit(kWatchLimit);
}

QList<PrintLogRecord> PrintLogRepository::recordsOf(const firestore::QuerySnapshot& snapshot) {
  QList<PrintLogRecord> records;
  records.reserve(static_cast<qsizetype>(snapshot.docs.size()));
  for (const firestore::DocumentSnapshot& doc : snapshot.docs) {
    if (waitsForServerTime(doc)) continue;
    // The parse that tolerates bad data turns one malformed document into one marked row; the
    // throwing one would lose the whole result.
    records.append(PrintLogRecord::fromFirestoreOrUnreadable(doc));
  }
  return records;
}

cells::Stream<QList<PrintLogRecord>> PrintLogRepository::watchLogs(PrintLogFilters filters,
                                                                   QString workspaceId) const {
  const PrintLogFilters rest = clientSideFilters(filters);
  // The lambda keeps its own copy of the remaining filters because it runs for each later
  // snapshot, after this call has returned.
  return firestore::snapshots(watchQuery(filters, workspaceId))
      .map([rest](const firestore::QuerySnapshot& snapshot) {
        return applyPrintLogFilters(recordsOf(snapshot), rest);
      });
}

FirestorePrintLogWriter::FirestorePrintLogWriter(std::shared_ptr<PrintLogRepository> repository)
    : repository_(std::move(repository)) {}

QCoro::Task<void> FirestorePrintLogWriter::record(PrintLogEntry entry) {
  (void)co_await repository_->createLog(std::move(entry));
}

}  // namespace printlog
