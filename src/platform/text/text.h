#pragma once

#include <QString>

// Text rules shared by every layer. Lengths are UTF-16 code units and ordering is by UTF-16 code
// units, never by locale collation, so results do not depend on the machine's locale.
namespace text {

// True for Unicode white space and for U+FEFF (the byte-order mark), the set a trim removes.
bool isTrimmable(QChar c);

// Removes Unicode white space and U+FEFF at both ends.
QString trim(const QString& s);

// Removes them at the start or at the end only.
QString trimLeft(const QString& s);
QString trimRight(const QString& s);

// Length in UTF-16 code units.
inline qsizetype utf16Length(const QString& s) { return s.size(); }

// Locale-independent Unicode lower-casing.
QString toLower(const QString& s);

// Three-way comparison by UTF-16 code units.
int compareCodeUnits(const QString& a, const QString& b);

inline bool lessByCodeUnits(const QString& a, const QString& b) { return compareCodeUnits(a, b) < 0; }

}  // namespace text
