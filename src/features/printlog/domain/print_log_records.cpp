/*
 * Parses print log documents into records, strictly or with tolerance for bad data. The strict
 * parse throws at the first field that does not fit; the tolerant one tries it first and, on a
 * type error, builds a fresh record from whatever fields can still be read. Stored status text and
 * quantities are converted here too.
 */
#include "features/printlog/domain/print_log_records.h"

#include <cmath>
#include <limits>

#include "platform/firebase/partial_read.h"
#include "platform/firebase/timestamp_range.h"

namespace printlog {

namespace {

std::int64_t wholeQuantity(const firestore::Map& data) {
  const firestore::Value* value = data.find(QStringLiteral("quantidade"));
  if (!value || !value->isNumber()) throw firestore::TypeError("\"quantidade\" must be a number");
  // Integers are returned directly, since a detour through double would lose exactness above 2^53.
  // Fractions are cut: 2.9 gives 2 and -2.9 gives -2.
  if (value->isInteger()) return value->asInteger();
  const double truncated = std::trunc(value->asDouble());
  // Outside this range the conversion has no defined result; such a count is not a count of copies.
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  // The finite check rejects NaN and the infinities. The upper bound is exclusive because 2^63
  // does not fit in the result type, while -2^63 does and is accepted.
  if (!std::isfinite(truncated) || truncated >= kLimit || truncated < -kLimit)
    throw firestore::TypeError("\"quantidade\" is not a whole number in range");
  return static_cast<std::int64_t>(truncated);
}

}  // namespace

QString PrintLogStatus::storedValue() const {
  return value_ == sucesso ? QStringLiteral("sucesso") : QStringLiteral("falha");
}

PrintLogStatus PrintLogStatus::fromString(const QString& text) {
  return text == QLatin1String("sucesso") ? sucesso : falha;
}

PrintLogRecord PrintLogRecord::fromFirestore(const firestore::DocumentSnapshot& doc) {
  const firestore::Map& data = doc.requireData();
  PrintLogRecord r;
  r.id = doc.id;
  r.workspaceId = data.requireString("workspace_id");
  r.userId = data.requireString("user_id");
  r.fichelaId = data.requireString("fichela_id");
  r.fichelaVersionId = data.requireString("fichela_version_id");
  r.templateId = data.requireString("template_id");
  r.templateVersionId = data.requireString("template_version_id");
  r.impressoraId = data.requireString("impressora_id");
  r.status = PrintLogStatus::fromString(data.requireString("status"));
  r.timestamp = firestore::requireTimestampInRange(data, "timestamp").toLocalDateTime();
  r.quantidade = wholeQuantity(data);
  r.motivoFalha = data.optionalString("motivo_falha");
  r.reimpressaoDe = data.optionalString("reimpressao_de");
  return r;
}

// In the fallback the quantity, status, failure reason and reprint id keep their defaults (0,
// falha, none, none) even if the document holds good values for them. An unreadable record
// therefore adds nothing to the sums. Only type errors are caught; other exceptions pass through.
PrintLogRecord PrintLogRecord::fromFirestoreOrUnreadable(const firestore::DocumentSnapshot& doc) {
  try {
    return fromFirestore(doc);
  } catch (const firestore::TypeError&) {
    const firestore::Map& data = doc.data;
    PrintLogRecord r;
    r.id = doc.id;
    r.workspaceId = firestore::textOrEmpty(data, QStringLiteral("workspace_id"));
    r.userId = firestore::textOrEmpty(data, QStringLiteral("user_id"));
    r.fichelaId = firestore::textOrEmpty(data, QStringLiteral("fichela_id"));
    r.fichelaVersionId = firestore::textOrEmpty(data, QStringLiteral("fichela_version_id"));
    r.templateId = firestore::textOrEmpty(data, QStringLiteral("template_id"));
    r.templateVersionId = firestore::textOrEmpty(data, QStringLiteral("template_version_id"));
    r.impressoraId = firestore::textOrEmpty(data, QStringLiteral("impressora_id"));
    const firestore::Value* t = data.find(QStringLiteral("timestamp"));
    // The type and range are checked before the conversion. If either fails, the timestamp stays
    // an invalid QDateTime, which applyPrintLogFilters drops as soon as a start or end date is
    // set.
    if (t && t->isTimestamp() && firestore::isInTimestampRange(t->asTimestamp()))
      r.timestamp = t->asTimestamp().toLocalDateTime();
    r.unreadable = true;
    return r;
  }
}

}  // namespace printlog
