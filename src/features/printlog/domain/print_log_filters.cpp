/*
 * Derives new print log filters from old ones and applies a filter to a list of records. Changes
 * go into a copy, so the filter a caller already holds stays as it was.
 */
#include "features/printlog/domain/print_log_filters.h"

#include <QTime>

namespace printlog {

PrintLogFilters PrintLogFilters::copyWith(const Changes& changes) const {
  PrintLogFilters next = *this;
  if (changes.clearUserId) {
    next.userId.reset();
  } else if (changes.userId) {
    next.userId = changes.userId;
  }
  if (changes.clearTemplateId) {
    next.templateId.reset();
  } else if (changes.templateId) {
    next.templateId = changes.templateId;
  }
  if (changes.startDate) next.startDate = changes.startDate;
  // A date left out of the changes means "keep the current one", since there is no clear flag for
  // dates.
  if (changes.endDate) next.endDate = changes.endDate;
  return next;
}

const PrintLogFilters& PrintLogFilters::empty() {
  static const PrintLogFilters kEmpty;
  return kEmpty;
}

QDateTime endOfFilterDay(const QDateTime& endDate) {
  // The time of day in endDate is discarded: the 5th at 10:00 becomes the 5th at 23:59:59.999, so
  // a record from 18:00 that day still passes.
  return QDateTime(endDate.date(), QTime(23, 59, 59, 999), Qt::LocalTime);
}

QList<PrintLogRecord> applyPrintLogFilters(const QList<PrintLogRecord>& records,
                                           const PrintLogFilters& filters) {
  const std::optional<QDateTime> endLimit =
      filters.endDate ? std::optional(endOfFilterDay(*filters.endDate)) : std::nullopt;
  QList<PrintLogRecord> kept;
  for (const PrintLogRecord& record : records) {
    if (filters.userId && record.userId != *filters.userId) continue;
    if (filters.templateId && record.templateId != *filters.templateId) continue;
    // An entry without a readable time cannot be placed in a period.
    if ((filters.startDate || endLimit) && !record.timestamp.isValid()) continue;
    if (filters.startDate && record.timestamp < *filters.startDate) continue;
    // Both bounds are inclusive, as only strictly earlier or later records are skipped.
    if (endLimit && record.timestamp > *endLimit) continue;
    kept.append(record);
  }
  return kept;
}

}  // namespace printlog
