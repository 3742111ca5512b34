#pragma once

#include <ostream>

#include <QString>

#include "support/test_support.h"

namespace usbtest {
using testsupport::run;
}  // namespace usbtest

// Readable QString values in assertion messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
