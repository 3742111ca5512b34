/*
 * Pins how a label size, held in inches with a dpmm value, turns into captions, a rendering
 * address, a stored map and a size preset. Sizes enter directly in inches or through
 * fromUnitValues and are compared after each conversion. Inch text is rounded to two decimals and
 * then loses its trailing zeros, and the address cases expect that same text. Presets are checked
 * in both directions, from size to preset and back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "features/templates/domain/label_dimensions.h"
#include "features/templates/domain/label_size_preset.h"

namespace {

// The inch text is private; the inches caption shows it for width and height.
QString inchText(double v) {
  // Height 1.0 and dpmm 8 are filler; the width in front of the × is what gets read back.
  const QString caption =
      templates::LabelDimensions{v, 1.0, 8}.displayLabel(templates::DimensionUnit::inches);
  return caption.left(caption.indexOf(QStringLiteral("×")));
}

TEST(LabelDimensions, InchText) {
  struct Case {
    double value;
    const char* expected;
  };
  // Rounding comes before trimming: 9.998 becomes 10.00 and then 10, losing only the zeros after
  // the point. 1e20 must come out in plain digits, without an exponent.
  const Case cases[] = {
      {3.9995, "4"},
      {3.998, "4"},  // by way of 4.00
      {1.5, "1.5"},
      {2.0, "2"},
      {3.90, "3.9"},
      {100 / 25.4, "3.94"},
      {150 / 25.4, "5.91"},
      // A tie on the exact binary value rounds away from zero; what only looks like a tie follows its
      // exact value.
      {1.125, "1.13"},
      {0.125, "0.13"},
      {2.675, "2.67"},  // really 2.67499999...
      {1.005, "1"},     // 1.00 after rounding, then the zeros go
      {9.998, "10"},
      {10.10, "10.1"},
      {0.0005, "0"},
      {-1.125, "-1.13"},
      {1e20, "100000000000000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(inchText(c.value), QString::fromUtf8(c.expected)) << c.value;
}

TEST(LabelDimensions, InchTextOfNonFiniteValuesDoesNotCrash) {
  EXPECT_EQ(inchText(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(inchText(std::numeric_limits<double>::infinity()), "Infinity");
  // Each side is formatted on its own: beside the NaN width, the height of 1.0 in is 25.4 mm and
  // rounds to 25.
  EXPECT_EQ(templates::LabelDimensions({std::nan(""), 1.0, 8}).displayLabel(templates::DimensionUnit::mm),
            "NaN×25 mm");
}

TEST(LabelDimensions, Captions) {
  const templates::LabelDimensions def;
  // The defaults are 100 / 25.4 and 150 / 25.4, compared exactly, so a default stored as 3.94
  // would fail.
  EXPECT_EQ(def.widthInches, 3.937007874015748);
  EXPECT_EQ(def.heightInches, 5.905511811023622);
  EXPECT_EQ(def.dpmm, 8);
  EXPECT_EQ(def.displayLabel(templates::DimensionUnit::mm), "100×150 mm");
  EXPECT_EQ(def.displayLabel(templates::DimensionUnit::inches), "3.94×5.91″");

  // 6.5 mm is 0.2559... in; back in millimetres that is 6.499999999999999, which rounds to 6.
  const auto small = templates::LabelDimensions::fromUnitValues(6.5, 2.5, templates::DimensionUnit::mm, 8);
  // The 2.5 mm side rounds up to 3; in inches it is 0.098..., which gives 0.10 and then 0.1.
  EXPECT_EQ(small.displayLabel(templates::DimensionUnit::mm), "6×3 mm");
  EXPECT_EQ(small.displayLabel(templates::DimensionUnit::inches), "0.26×0.1″");

  // Inch input is kept as given. In millimetres it is 101.6 and 152.4, hence 102 and 152.
  const auto inches = templates::LabelDimensions::fromUnitValues(4, 6, templates::DimensionUnit::inches, 12);
  EXPECT_EQ(inches, (templates::LabelDimensions{4.0, 6.0, 12}));
  EXPECT_EQ(inches.displayLabel(templates::DimensionUnit::mm), "102×152 mm");
  EXPECT_EQ(inches.displayLabel(templates::DimensionUnit::inches), "4×6″");
}

TEST(LabelDimensions, RenderingAddress) {
  const templates::LabelDimensions def;
  // The address carries the rounded inch text, not the full value, and a plain letter x instead of
  // ×.
  EXPECT_TRUE(def.labelaryUrl().endsWith("/v1/printers/8dpmm/labels/3.94x5.91/0/"));
  EXPECT_TRUE(def.labelaryUrl().startsWith(QStringLiteral(MARVILO_LABELARY_BASE_URL)));
  // The base is passed without a closing slash because the path brings its own.
  EXPECT_EQ((templates::LabelDimensions{4.0, 1.125, 12}).labelaryUrlFor("http://127.0.0.1:8080"),
            "http://127.0.0.1:8080/v1/printers/12dpmm/labels/4x1.13/0/");
}

TEST(LabelDimensions, StoredForm) {
  const templates::LabelDimensions d{4.0, 6.0, 12};
  const auto m = d.toMap();
  // The order matters: a map sorted by key would put altura_polegadas first.
  EXPECT_EQ(m.keys(), (QStringList{"largura_polegadas", "altura_polegadas", "dpmm"}));
  EXPECT_TRUE(m.value("largura_polegadas").isDouble());  // 4.0 stays a floating-point number
  EXPECT_TRUE(m.value("dpmm").isInteger());
  EXPECT_EQ(templates::LabelDimensions::fromMap(m), d);
  // With no keys at all, every field falls back to its default.
  EXPECT_EQ(templates::LabelDimensions::fromMap({}), templates::LabelDimensions{});
}

TEST(DimensionUnit, Labels) {
  EXPECT_EQ(templates::DimensionUnit(templates::DimensionUnit::mm).label(), "mm");
  EXPECT_EQ(templates::DimensionUnit(templates::DimensionUnit::inches).label(), "pol");
}

TEST(LabelSizePreset, Matching) {
  struct Case {
    double widthMm, heightMm;
    templates::LabelSizePreset::Value expected;
  };
  // A side 1.4 mm off still matches (101.4 for 100, 148.6 for 150), while 1.5 or 1.6 mm off gives
  // custom. Orientation counts, so 150 × 100 is not 100 × 150.
  const Case cases[] = {
      {101.4, 148.6, templates::LabelSizePreset::mm100x150}, {101.6, 150, templates::LabelSizePreset::custom},
      {150, 100, templates::LabelSizePreset::custom},        {30, 20, templates::LabelSizePreset::mm30x20},
      {100, 100, templates::LabelSizePreset::mm100x100},     {25, 15, templates::LabelSizePreset::mm25x15},
      {98.6, 150, templates::LabelSizePreset::mm100x150},    {98.5, 150, templates::LabelSizePreset::custom},
  };
  for (const auto& c : cases) {
    const auto d =
        templates::LabelDimensions::fromUnitValues(c.widthMm, c.heightMm, templates::DimensionUnit::mm, 8);
    EXPECT_EQ(templates::LabelSizePreset::fromDimensions(d), c.expected) << c.widthMm << " x " << c.heightMm;
  }
}

TEST(LabelSizePreset, EveryPresetMatchesItsOwnSize) {
  for (const templates::LabelSizePreset p : templates::LabelSizePreset::values()) {
    const auto d = p.toDimensions(12);
    EXPECT_EQ(d.dpmm, 12);
    // custom answers with 100 × 150 mm, which fromDimensions would report as mm100x150, so it
    // cannot make the round trip.
    if (p == templates::LabelSizePreset::custom)
      EXPECT_EQ(d, (templates::LabelDimensions{100 / 25.4, 150 / 25.4, 12}));
    else
      EXPECT_EQ(templates::LabelSizePreset::fromDimensions(d), p);
  }
}

TEST(LabelSizePreset, MenuTexts) {
  EXPECT_EQ(templates::LabelSizePreset(templates::LabelSizePreset::mm100x150)
                .labelForUnit(templates::DimensionUnit::mm),
            "100 × 150 mm — Transporte, logística");
  EXPECT_EQ(templates::LabelSizePreset(templates::LabelSizePreset::mm100x150)
                .labelForUnit(templates::DimensionUnit::inches),
            "3.94 × 5.91″ — Transporte, logística");
  EXPECT_EQ(templates::LabelSizePreset(templates::LabelSizePreset::mm25x15)
                .labelForUnit(templates::DimensionUnit::inches),
            "0.98 × 0.59″ — Fichelas pequenas");
  EXPECT_EQ(templates::LabelSizePreset(templates::LabelSizePreset::custom)
                .labelForUnit(templates::DimensionUnit::mm),
            "Personalizado");
  EXPECT_EQ(templates::LabelSizePreset(templates::LabelSizePreset::custom)
                .labelForUnit(templates::DimensionUnit::inches),
            "Personalizado");

  // Collecting the texts in values() order pins the menu order too, with custom last.
  QStringList all;
  for (const templates::LabelSizePreset p : templates::LabelSizePreset::values())
    all << p.labelForUnit(templates::DimensionUnit::inches);
  EXPECT_EQ(all, (QStringList{"3.94 × 5.91″ — Transporte, logística", "3.94 × 3.94″ — Caixas, estoque",
                              "3.94 × 1.97″ — Produto, volumes", "3.15 × 1.97″ — Produto, patrimônio",
                              "2.36 × 1.57″ — Código de barras, varejo", "1.97 × 1.18″ — SKU, preço",
                              "1.57 × 1.18″ — Preço, código pequeno", "1.18 × 0.79″ — Joias, componentes",
                              "0.98 × 0.59″ — Fichelas pequenas", "Personalizado"}));
}

}  // namespace
