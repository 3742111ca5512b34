#pragma once

#include <array>

#include <QString>

#include "platform/firebase/value.h"

// The base address (scheme and host) of the outside ZPL rendering service; a setting of the build.
#ifndef MARVILO_LABELARY_BASE_URL
#define MARVILO_LABELARY_BASE_URL "https://api.labelary.com"
#endif

namespace templates {

// The unit in which the template editor takes and shows sizes.
class DimensionUnit {
 public:
  enum Value { mm, inches };

  constexpr DimensionUnit(Value v = mm) : value_(v) {}
  constexpr operator Value() const { return value_; }
  static constexpr std::array<DimensionUnit, 2> values() { return {mm, inches}; }

  QString label() const;  // "mm", "pol"

 private:
  Value value_;
};

// Size and print density of a label. Inches and millimetres convert by 25.4, never rounded on the way.
struct LabelDimensions {
  static constexpr double kMmPerInch = 25.4;
  static constexpr double kDefaultWidthInches = 100 / kMmPerInch;
  static constexpr double kDefaultHeightInches = 150 / kMmPerInch;
  static constexpr int kDefaultDpmm = 8;

  double widthInches = kDefaultWidthInches;
  double heightInches = kDefaultHeightInches;
  int dpmm = kDefaultDpmm;

  // Reads "largura_polegadas", "altura_polegadas" (whole or floating-point numbers) and "dpmm" (a whole
  // number); each missing key takes its default. Throws firestore::TypeError for a value of another type.
  static LabelDimensions fromMap(const firestore::Map& map);
  firestore::Map toMap() const;

  // Width and height as typed in `unit`.
  static LabelDimensions fromUnitValues(double width, double height, DimensionUnit unit, int dpmm);

  // The size caption: "100×150 mm" or "3.94×5.91″".
  QString displayLabel(DimensionUnit unit) const;

  // Address of the rendering request for this size behind the configured base address.
  QString labelaryUrl() const;
  // The same behind another base address (scheme and host, no trailing slash).
  QString labelaryUrlFor(const QString& baseUrl) const;

  friend bool operator==(const LabelDimensions&, const LabelDimensions&) = default;

 private:
  friend class LabelSizePreset;
  // The inch text of the caption, the address and the preset labels: whole numbers without a point, else
  // two decimals (halves away from zero, on the exact binary value) without trailing zeros.
  static QString formatInches(double value);
};

}  // namespace templates
