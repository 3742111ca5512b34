/*
 * Turns a moment into fixed-order text in local time, whatever the system's locale.
 */
#include "shared/core/date_text.h"

namespace core {

QString formatLocalDateTime(const QDateTime& time) {
  const QDateTime local = time.toLocalTime();
  const QDate d = local.date();
  const QTime t = local.time();
  // Pads with zeros to two places: 6 gives "06", 12 stays "12".
  const auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
  return two(d.day()) + QLatin1Char('/') + two(d.month()) + QLatin1Char('/') + QString::number(d.year()) +
         QLatin1Char(' ') + two(t.hour()) + QLatin1Char(':') + two(t.minute());
}

}  // namespace core
