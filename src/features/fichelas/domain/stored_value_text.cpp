/*
 * Gives a stored value of any kind a text form. Lists and maps are built by recursion through
 * nestedText, and floating-point numbers go through doubleText, which keeps a whole number
 * recognisable as a double: 3.0 reads "3.0", while the integer 3 reads "3".
 */
#include "features/fichelas/domain/stored_value_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include <QStringList>

namespace fichelas {

QString doubleText(double value) {
  if (std::isnan(value)) return QStringLiteral("NaN");
  if (std::isinf(value)) return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
  // Negative zero is not less than 0, so the sign step at the end would miss it.
  if (value == 0) return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");

  // Shortest round-trip digits and their decimal exponent, then laid out like a number literal.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  const std::string sci(buf, res.ptr);
  const std::size_t e = sci.find('e');
  std::string digits = sci.substr(0, e);
  if (digits.size() > 1) digits.erase(1, 1);  // drop the point after the first digit
  const int k = static_cast<int>(digits.size());
  // 1500 is written "1.5e+03", which gives digits "15", k = 2 and n = 4.
  const int n = std::atoi(sci.c_str() + e + 1) + 1;  // value = 0.digits × 10^n

  std::string out;
  // Whole numbers below 10^21: "15" with n = 4 gets two zeros and becomes "1500.0".
  if (k <= n && n <= 21) {
    out = digits + std::string(static_cast<std::size_t>(n - k), '0') + ".0";
  } else if (0 < n && n <= 21) {
    // The point falls inside the digits: "125" with n = 2 becomes "12.5".
    out = digits.substr(0, static_cast<std::size_t>(n)) + "." + digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    // Small fractions down to 10^-6: 0.05 has digits "5" and n = -1, so one zero follows the
    // point.
    out.assign("0.");
    out.append(static_cast<std::size_t>(-n), '0');
    out.append(digits);
  } else {
    // Exponent form for the rest: 10^21 becomes "1e+21" and 0.00000015 becomes "1.5e-7".
    out = digits.substr(0, 1);
    if (k > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.append(n - 1 >= 0 ? "e+" : "e-");
    out.append(std::to_string(std::abs(n - 1)));
  }
  if (value < 0) out.insert(out.begin(), '-');
  return QString::fromLatin1(out.c_str());
}

namespace {

// Inside a list or map a null must stay visible, so it reads "null"; on its own it gives an empty
// text.
QString nestedText(const firestore::Value& value) {
  return value.isNull() ? QStringLiteral("null") : storedValueText(value);
}

}  // namespace

QString storedValueText(const firestore::Value& value) {
  using Kind = firestore::Value::Kind;
  switch (value.kind()) {
    case Kind::Null:
    case Kind::ServerTimestamp:
      return QString();
    case Kind::String:
      return value.asString();
    case Kind::Bool:
      return value.asBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Kind::Integer:
      return QString::number(value.asInteger());
    case Kind::Double:
      return doubleText(value.asDouble());
    case Kind::Timestamp: {
      const auto t = value.asTimestamp();
      return QStringLiteral("Timestamp(seconds=%1, nanoseconds=%2)").arg(t.seconds).arg(t.nanoseconds);
    }
    case Kind::List: {
      QStringList parts;
      for (const auto& e : value.asList()) parts << nestedText(e);
      return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case Kind::Map: {
      QStringList parts;
      for (const auto& [k, e] : value.asMap()) parts << k + QStringLiteral(": ") + nestedText(e);
      return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
  }
  return QString();
}

}  // namespace fichelas
