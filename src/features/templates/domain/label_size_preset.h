#pragma once

#include <array>
#include <optional>

#include <QString>

#include "features/templates/domain/label_dimensions.h"

namespace templates {

// The label sizes the template editor offers, in menu order; `custom` stands for any other size.
class LabelSizePreset {
 public:
  enum Value { mm100x150, mm100x100, mm100x50, mm80x50, mm60x40, mm50x30, mm40x30, mm30x20, mm25x15, custom };

  constexpr LabelSizePreset(Value v = custom) : value_(v) {}
  constexpr operator Value() const { return value_; }
  static constexpr std::array<LabelSizePreset, 10> values() {
    return {mm100x150, mm100x100, mm100x50, mm80x50, mm60x40, mm50x30, mm40x30, mm30x20, mm25x15, custom};
  }

  std::optional<int> widthMm() const;   // none for `custom`
  std::optional<int> heightMm() const;  // none for `custom`
  std::optional<QString> use() const;   // none for `custom`

  // The preset's size (the default size for `custom`) at `dpmm`.
  LabelDimensions toDimensions(int dpmm) const;
  // The first preset within 1.5 mm of the size in both directions (width with width), else `custom`.
  static LabelSizePreset fromDimensions(const LabelDimensions& dimensions);
  // The text of the preset in the editor's size menu.
  QString labelForUnit(DimensionUnit unit) const;

 private:
  Value value_;
};

}  // namespace templates
