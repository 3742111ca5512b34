#pragma once

#include <QDateTime>
#include <QString>

namespace core {

// A moment as the lists show it: day/month/year hour:minute in the machine's local time, with two-digit day,
// month, hour and minute and the year as it is ("05/03/2026 06:07").
QString formatLocalDateTime(const QDateTime& time);

}  // namespace core
