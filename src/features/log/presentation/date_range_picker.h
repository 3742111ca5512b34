#pragma once

// The date-range picker of the print log's period filter: a calendar limited to [first, last] in which the
// first press sets the start and the second the end (a press before the start moves the start). "Save" gives
// the range (the start again as the end when only the start was chosen); "Cancel", a press outside or Escape
// give none. Its own texts are the toolkit's, in English, like the toolkit's other built-in texts.
#include <optional>

#include <QCoroTask>
#include <QDate>

class QWidget;

struct DateRange {
  QDate start;
  QDate end;
  friend bool operator==(const DateRange&, const DateRange&) = default;
};

QCoro::Task<std::optional<DateRange>> showDateRangePicker(QWidget* parent, QDate firstDate, QDate lastDate,
                                                          std::optional<DateRange> initialRange);
