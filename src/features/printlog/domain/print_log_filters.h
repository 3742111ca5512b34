#pragma once

#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>

#include "features/printlog/domain/print_log_records.h"

namespace printlog {

// The print log's filter. It has deliberately no equality: every value set as the filter state counts as a
// change and starts a new query.
struct PrintLogFilters {
  std::optional<QString> userId;
  std::optional<QString> templateId;
  std::optional<QDateTime> startDate;  // records at or after this instant
  std::optional<QDateTime> endDate;    // records up to the end of this date's day (23:59:59.999 local)

  struct Changes {
    std::optional<QString> userId;
    std::optional<QString> templateId;
    std::optional<QDateTime> startDate;
    std::optional<QDateTime> endDate;
    bool clearUserId = false;
    bool clearTemplateId = false;
  };

  // A new filter: each field given replaces the current one; a clear flag empties its field even when a value
  // is given for it. Dates are never emptied by a copy (only by clearing the whole filter).
  PrintLogFilters copyWith(const Changes& changes) const;

  // The filter with nothing set: the initial state and what clearing gives.
  static const PrintLogFilters& empty();
};

// The last instant that an end date keeps: its year, month and day at 23:59:59.999 local time.
QDateTime endOfFilterDay(const QDateTime& endDate);

// The records that pass every set filter, in their given order: user, template, not before the start
// instant, not after the end of the end date's day.
QList<PrintLogRecord> applyPrintLogFilters(const QList<PrintLogRecord>& records,
                                           const PrintLogFilters& filters);

}  // namespace printlog
