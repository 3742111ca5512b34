#pragma once

// The date-range picker of the print log's period filter: a calendar limited to [first, last] in which the
// first press sets the start and the second the end (a press before the start moves the start). "Save" gives
// the range (the start again as the end when only the start was chosen); "Cancel", a press outside or Escape
// give none. Its own texts are the toolkit's, in English, like the toolkit's other built-in texts.
#include <map>
#include <optional>

#include <QCalendarWidget>
#include <QCoroTask>
#include <QDate>

class QWidget;

namespace printlog {

// The picker's calendar: it paints the chosen range (a band between two filled ends), days it does not offer
// (before the first or after the last date) faded, and the days of the neighbouring months muted; its month
// arrows are the application's chevrons.
class RangeCalendar : public QCalendarWidget {
  Q_OBJECT

 public:
  explicit RangeCalendar(QWidget* parent = nullptr);

  // The chosen range as painted: a start alone, or a start and an end.
  void setRange(QDate start, QDate end);
  // Where `date` was last painted, in the coordinates of the calendar's grid viewport (empty when it was
  // not).
  QRect paintedRect(QDate date) const;
  QWidget* grid() const;

 protected:
  void paintCell(QPainter* painter, const QRect& rect, QDate date) const override;

 private:
  QDate start_;
  QDate end_;
  mutable std::map<QDate, QRect> painted_;
};

struct DateRange {
  QDate start;
  QDate end;
  friend bool operator==(const DateRange&, const DateRange&) = default;
};

QCoro::Task<std::optional<DateRange>> showDateRangePicker(QWidget* parent, QDate firstDate, QDate lastDate,
                                                          std::optional<DateRange> initialRange);

}  // namespace printlog
