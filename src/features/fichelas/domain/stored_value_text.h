#pragma once

#include <QString>

#include "platform/firebase/value.h"

namespace fichelas {

// The ordinary text form of a stored value, as fichela values and tags read it: a text stays as it is, a
// whole number reads 5, a floating-point number 2.5 or 5.0 (whole and floating-point stay distinct), a
// bool true/false, a null "". Lists, maps and timestamps get a readable form; nothing here throws.
QString storedValueText(const firestore::Value& value);

// The shortest text that reads back as the same double, with ".0" on whole values below 1e21 and an
// exponent outside [1e-6, 1e21): 2.5, 5.0, 0.1, 1e+21, 1.5e-7, NaN, Infinity, -Infinity.
QString doubleText(double value);

}  // namespace fichelas
