/*
 * Maps between a fixed table of millimetre sizes and label dimensions held in inches. The
 * accessors index the table by the enumeration value, and conversion, matching and menu text read
 * sizes through them. Matching converts the inches back to millimetres first, so the comparison is
 * made in the table's own unit.
 */
#include "features/templates/domain/label_size_preset.h"

#include <cmath>

namespace templates {

namespace {

// Rows must stand in the order of LabelSizePreset::Value, because the value is the row index.
// custom has no row, so it has to stay last and be ruled out before a lookup.
struct PresetRow {
  int widthMm;
  int heightMm;
  const char* use;  // UTF-8
};

// Table order is menu order and matching order.
constexpr PresetRow kRows[] = {
    {100, 150, "Transporte, logística"}, {100, 100, "Caixas, estoque"},        {100, 50, "Produto, volumes"},
    {80, 50, "Produto, patrimônio"},     {60, 40, "Código de barras, varejo"}, {50, 30, "SKU, preço"},
    {40, 30, "Preço, código pequeno"},   {30, 20, "Joias, componentes"},       {25, 15, "Fichelas pequenas"},
};

}  // namespace

std::optional<int> LabelSizePreset::widthMm() const {
  if (value_ == custom) return std::nullopt;
  return kRows[value_].widthMm;
}

std::optional<int> LabelSizePreset::heightMm() const {
  if (value_ == custom) return std::nullopt;
  return kRows[value_].heightMm;
}

std::optional<QString> LabelSizePreset::use() const {
  if (value_ == custom) return std::nullopt;
  return QString::fromUtf8(kRows[value_].use);
}

LabelDimensions LabelSizePreset::toDimensions(int dpmm) const {
  return LabelDimensions{widthMm().value_or(100) / LabelDimensions::kMmPerInch,
                         heightMm().value_or(150) / LabelDimensions::kMmPerInch, dpmm};
}

LabelSizePreset LabelSizePreset::fromDimensions(const LabelDimensions& dimensions) {
  const double widthMm = dimensions.widthInches * LabelDimensions::kMmPerInch;
  const double heightMm = dimensions.heightInches * LabelDimensions::kMmPerInch;
  for (const LabelSizePreset preset : values()) {
    // custom has no size: dereferencing its empty optionals below would be undefined behaviour.
    if (preset == custom) continue;
    // The tolerance absorbs rounded inches: 3.94 by 5.91 gives about 100.08 by 150.11 mm and still
    // matches 100 by 150.
    if (std::fabs(widthMm - *preset.widthMm()) < 1.5 && std::fabs(heightMm - *preset.heightMm()) < 1.5)
      return preset;
  }
  return custom;
}

QString LabelSizePreset::labelForUnit(DimensionUnit unit) const {
  if (value_ == custom) return QStringLiteral("Personalizado");
  const int w = *widthMm();
  const int h = *heightMm();
  const QString tail = QStringLiteral(" — ") + *use();
  if (unit == DimensionUnit::mm)
    return QString::number(w) + QStringLiteral(" × ") + QString::number(h) + QStringLiteral(" mm") + tail;
  return LabelDimensions::formatInches(w / LabelDimensions::kMmPerInch) + QStringLiteral(" × ") +
         LabelDimensions::formatInches(h / LabelDimensions::kMmPerInch) + QStringLiteral("″") + tail;
}

}  // namespace templates
