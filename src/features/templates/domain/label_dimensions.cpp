#include "features/templates/domain/label_dimensions.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace templates {

namespace {

QString nonFiniteText(double v) {
  if (std::isnan(v)) return QStringLiteral("NaN");
  return v > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
}

// A whole-valued double written out in full, without a decimal point.
QString wholeText(double whole) {
  if (!std::isfinite(whole)) return nonFiniteText(whole);
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.0f", whole + 0.0);  // + 0.0 turns -0 into 0
  return QString::fromLatin1(buf);
}

// Two decimals, rounding a tie away from zero. The decision is made on the exact decimal expansion of the
// double (glibc prints it exactly), so 1.125 (exact in binary) gives 1.13 while 2.675 (really
// 2.67499999...) gives 2.67, and no intermediate multiplication can move a value across the tie.
QString fixedTwoDecimals(double value) {
  const bool negative = std::signbit(value);
  // Callers pass values below 2^52 in magnitude and at least 0.001 away from zero: their exact expansion
  // has at most 62 fraction digits, so 70 are exact.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.70f", std::fabs(value));
  std::string s(buf);
  const std::size_t point = s.find('.');
  std::string digits = s.substr(0, point) + s.substr(point + 1, 2);
  const bool roundUp = s[point + 3] >= '5';
  if (roundUp) {
    int i = static_cast<int>(digits.size()) - 1;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i < 0)
      digits.insert(digits.begin(), '1');
    else
      ++digits[i];
  }
  std::string out = digits.substr(0, digits.size() - 2) + "." + digits.substr(digits.size() - 2);
  const bool zero = out.find_first_not_of("0.") == std::string::npos;
  if (negative && !zero) out.insert(out.begin(), '-');
  return QString::fromLatin1(out.c_str());
}

// What the pattern "\.?0+$" removes from a text with a point and two decimals.
QString stripTrailingZeros(QString s) {
  if (!s.endsWith(QLatin1Char('0'))) return s;
  while (s.endsWith(QLatin1Char('0'))) s.chop(1);
  if (s.endsWith(QLatin1Char('.'))) s.chop(1);
  return s;
}

}  // namespace

QString DimensionUnit::label() const { return value_ == mm ? QStringLiteral("mm") : QStringLiteral("pol"); }

LabelDimensions LabelDimensions::fromMap(const firestore::Map& map) {
  LabelDimensions d;
  d.widthInches = map.optionalNumber(QStringLiteral("largura_polegadas")).value_or(kDefaultWidthInches);
  d.heightInches = map.optionalNumber(QStringLiteral("altura_polegadas")).value_or(kDefaultHeightInches);
  const std::int64_t dpmm = map.optionalInteger(QStringLiteral("dpmm")).value_or(kDefaultDpmm);
  if (dpmm < std::numeric_limits<int>::min() || dpmm > std::numeric_limits<int>::max())
    throw firestore::TypeError("key \"dpmm\": whole number out of range");
  d.dpmm = static_cast<int>(dpmm);
  return d;
}

firestore::Map LabelDimensions::toMap() const {
  return firestore::Map{{QStringLiteral("largura_polegadas"), widthInches},
                        {QStringLiteral("altura_polegadas"), heightInches},
                        {QStringLiteral("dpmm"), dpmm}};
}

LabelDimensions LabelDimensions::fromUnitValues(double width, double height, DimensionUnit unit, int dpmm) {
  if (unit == DimensionUnit::mm) return LabelDimensions{width / kMmPerInch, height / kMmPerInch, dpmm};
  return LabelDimensions{width, height, dpmm};
}

QString LabelDimensions::displayLabel(DimensionUnit unit) const {
  if (unit == DimensionUnit::mm) {
    return wholeText(std::round(widthInches * kMmPerInch)) + QStringLiteral("×") +
           wholeText(std::round(heightInches * kMmPerInch)) + QStringLiteral(" mm");
  }
  return formatInches(widthInches) + QStringLiteral("×") + formatInches(heightInches) + QStringLiteral("″");
}

QString LabelDimensions::labelaryUrl() const {
  return labelaryUrlFor(QStringLiteral(MARVILO_LABELARY_BASE_URL));
}

QString LabelDimensions::labelaryUrlFor(const QString& baseUrl) const {
  return baseUrl + QStringLiteral("/v1/printers/") + QString::number(dpmm) + QStringLiteral("dpmm/labels/") +
         formatInches(widthInches) + QStringLiteral("x") + formatInches(heightInches) + QStringLiteral("/0/");
}

QString LabelDimensions::formatInches(double value) {
  if (!std::isfinite(value)) return nonFiniteText(value);
  const double whole = std::round(value);  // halves away from zero
  if (std::fabs(value - whole) < 0.001) return wholeText(whole);
  return stripTrailingZeros(fixedTwoDecimals(value));
}

}  // namespace templates
