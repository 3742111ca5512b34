/*
 * Follows a text style from its stored values to what Qt makes of it: the QFont, a label's font
 * and palette, the style sheet text and finally the font face picked from the database. A size or
 * weight left unset must stay unset along that path, so that a widget can inherit it. The face
 * checks need the embedded fonts registered first, either directly or by a worker that is then
 * waited for. Font registration is process-wide, so its effects carry over from one test to the
 * next.
 */
#include <QDeadlineTimer>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QRawFont>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include "shared/theme/app_typography.h"

namespace {

using theme::AppTypography;
using theme::TextStyle;
using theme::TextTheme;

// Opaque colours in AARRGGBB form. They and the family names are written out here rather than read
// from the theme, so a change in the theme shows up as a failure.
constexpr QRgb ink = 0xFF181A17;
constexpr QRgb muted = 0xFF54544C;
const QString sans = QStringLiteral("IBM Plex Sans");
const QString mono = QStringLiteral("IBM Plex Mono");

struct Role {
  const char* name;
  // A pointer to member lets one loop read a different field of the theme for each row.
  TextStyle TextTheme::*member;
  QString family;
  int size;
  // Empty means that the role sets no weight, which differs from asking for the regular weight,
  // 400.
  std::optional<int> weight;
  QRgb color;
};

TEST(TextTheme, EachRoleHasItsFamilySizeWeightAndColour) {
  const Role roles[] = {
      {"displayLarge", &TextTheme::displayLarge, mono, 22, 600, ink},
      {"displayMedium", &TextTheme::displayMedium, mono, 18, 600, ink},
      {"displaySmall", &TextTheme::displaySmall, mono, 16, 600, ink},
      {"headlineMedium", &TextTheme::headlineMedium, sans, 20, 500, ink},
      {"headlineSmall", &TextTheme::headlineSmall, sans, 18, 500, ink},
      {"titleLarge", &TextTheme::titleLarge, sans, 16, 500, ink},
      {"titleMedium", &TextTheme::titleMedium, sans, 14, 500, ink},
      {"bodyLarge", &TextTheme::bodyLarge, sans, 14, std::nullopt, ink},
      {"bodyMedium", &TextTheme::bodyMedium, sans, 13, std::nullopt, ink},
      {"bodySmall", &TextTheme::bodySmall, sans, 12, std::nullopt, muted},
      {"labelLarge", &TextTheme::labelLarge, sans, 13, 500, ink},
      {"labelMedium", &TextTheme::labelMedium, mono, 11, std::nullopt, muted},
      {"labelSmall", &TextTheme::labelSmall, mono, 10, std::nullopt, muted},
  };
  const TextTheme& textTheme = AppTypography::textTheme();
  for (const Role& role : roles) {
    SCOPED_TRACE(role.name);
    const TextStyle& style = textTheme.*role.member;
    EXPECT_EQ(style.family, role.family);
    EXPECT_EQ(style.fontSize, role.size);
    EXPECT_EQ(style.fontWeight, role.weight);
    EXPECT_EQ(style.color.rgba(), role.color);
    const QFont font = style.font();
    // The list holds exactly one family, so a fallback added to the style would fail here.
    EXPECT_EQ(font.families(), QStringList{role.family});
    EXPECT_EQ(font.pixelSize(), role.size);
    // An unset weight must not be written into the font, or it would override the parent's weight.
    EXPECT_EQ(bool(font.resolveMask() & QFont::WeightResolved), role.weight.has_value());
  }
  // Comparing addresses shows that a second call returns the same object, not an equal copy.
  EXPECT_EQ(&AppTypography::textTheme(), &textTheme) << "the theme is built once and shared";
}

TEST(TextStyle, DefaultsToInkAndKeepsAGivenColourSizeAndWeight) {
  const QColor red = QColor::fromRgba(0xFFB9482F);
  struct Case {
    const char* name;
    TextStyle style;
    QString family;
    QRgb color;
  } cases[] = {
      {"sans default", AppTypography::sansFont(), sans, ink},
      {"sans red", AppTypography::sansFont(red), sans, 0xFFB9482F},
      {"mono default", AppTypography::monoFont(), mono, ink},
      {"mono red", AppTypography::monoFont(red), mono, 0xFFB9482F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.style.family, c.family);
    EXPECT_EQ(c.style.color.rgba(), c.color);
    EXPECT_FALSE(c.style.fontSize.has_value());
    EXPECT_FALSE(c.style.fontWeight.has_value());
    const QFont font = c.style.font();
    // A QFont always reports some size and weight, so their values cannot show that they were left
    // unset. The resolve mask can: its bit is set only for what was given explicitly.
    EXPECT_FALSE(font.resolveMask() & QFont::SizeResolved);
    EXPECT_FALSE(font.resolveMask() & QFont::WeightResolved);
  }
  // Without a colour the style falls back to ink even when size and weight are given. Weight 700
  // is QFont::Bold.
  const TextStyle given = AppTypography::monoFont(std::nullopt, 24, 700);
  EXPECT_EQ(given.font().pixelSize(), 24);
  EXPECT_EQ(given.font().weight(), QFont::Bold);
  EXPECT_EQ(given.color.rgba(), ink);
}

TEST(TextStyle, UnsetSizeAndWeightAreInheritedFromTheParent) {
  QWidget parent;
  QFont parentFont;
  // 17 pixels and DemiBold are unlikely defaults, so finding them on the label shows that they
  // came from the parent.
  parentFont.setPixelSize(17);
  parentFont.setWeight(QFont::DemiBold);
  parent.setFont(parentFont);
  auto* label = new QLabel(&parent);
  // Only the family and colour are set here; Qt fills the unset parts of the label's font from its
  // parent.
  AppTypography::monoFont(QColor::fromRgba(muted)).applyTo(label);
  EXPECT_EQ(label->font().families(), QStringList{mono});
  EXPECT_EQ(label->font().pixelSize(), 17);
  EXPECT_EQ(label->font().weight(), QFont::DemiBold);
  EXPECT_EQ(label->palette().color(QPalette::WindowText).rgba(), muted);

  // A second style on the same label overrides the inherited 17 pixels with 12, and its missing
  // colour puts ink back in place of muted.
  AppTypography::sansFont(std::nullopt, 12, 500).applyTo(label);
  EXPECT_EQ(label->font().pixelSize(), 12);
  EXPECT_EQ(label->font().weight(), QFont::Medium);
  EXPECT_EQ(label->palette().color(QPalette::WindowText).rgba(), ink);
}

TEST(TextStyle, StyleSheetDeclaresOnlyWhatIsSet) {
  // The exact text also fixes the order, which is family, size, weight, colour. Unset parts leave
  // no declaration behind, and the colour is written without its alpha: 0xFF181A17 becomes
  // #181a17.
  EXPECT_EQ(AppTypography::sansFont().styleSheet(),
            QStringLiteral("font-family: \"IBM Plex Sans\"; color: #181a17;"));
  EXPECT_EQ(
      AppTypography::monoFont(QColor::fromRgba(muted), 11, 600).styleSheet(),
      QStringLiteral("font-family: \"IBM Plex Mono\"; font-size: 11px; font-weight: 600; color: #54544c;"));
}

// The fonts are Qt resources of a static library, which a linker may silently drop: check that they arrive.
TEST(EmbeddedFonts, BothFamiliesAreRegisteredFromTheResources) {
  // Checked before registering, so a resource missing from the binary can be told apart from a
  // font that fails to load.
  EXPECT_TRUE(QFile::exists(QStringLiteral(":/fonts/ibm-plex-sans/500Medium/IBMPlexSans_500Medium.ttf")));
  EXPECT_TRUE(QFile::exists(QStringLiteral(":/fonts/ibm-plex-mono/700Bold/IBMPlexMono_700Bold.ttf")));
  const QStringList registered = AppTypography::registerFonts();
  EXPECT_TRUE(registered.contains(sans)) << registered.join(", ").toStdString();
  EXPECT_TRUE(registered.contains(mono)) << registered.join(", ").toStdString();
  EXPECT_EQ(AppTypography::registerFonts(), registered) << "registering again changes nothing";
  // The returned list is the registering code's own account; this asks Qt's database whether the
  // families can really be used.
  const QStringList families = QFontDatabase::families();
  EXPECT_TRUE(families.contains(sans));
  EXPECT_TRUE(families.contains(mono));
}

// Fonts must be registered before this is called. ASSERT_TRUE needs a function returning void and
// leaves only this helper, so the calling test goes on after a failure.
void expectEachWeightResolvesToItsOwnFace() {
  const std::pair<int, QString> weights[] = {
      {400, QStringLiteral("Regular")},
      {500, QStringLiteral("Medium")},
      {600, QStringLiteral("SemiBold")},
      {700, QStringLiteral("Bold")},
  };
  for (const QString& family : {sans, mono}) {
    for (const auto& [weight, styleName] : weights) {
      SCOPED_TRACE((family + QLatin1Char(' ') + QString::number(weight)).toStdString());
      const TextStyle style = family == sans ? AppTypography::sansFont(std::nullopt, 20, weight)
                                             : AppTypography::monoFont(std::nullopt, 20, weight);
      // QFont would merely repeat the request, while QRawFont gives the physical face chosen for
      // it. If the 600 face were missing, a neighbouring one would be picked and its style name
      // would not be "SemiBold".
      const QRawFont raw = QRawFont::fromFont(style.font());
      ASSERT_TRUE(raw.isValid());
      EXPECT_EQ(raw.familyName(), family);
      EXPECT_EQ(raw.styleName(), styleName);
    }
  }
}

TEST(EmbeddedFonts, EachWeightResolvesToItsOwnFace) {
  AppTypography::registerFonts();
  expectEachWeightResolvesToItsOwnFace();
}

// The start adds the faces on a worker while the database opens, then waits for them before it builds the
// first page: the wait must give every face, not return while the worker is still adding them.
TEST(EmbeddedFonts, FacesAddedOnAWorkerAreAllInPlaceOnceWaitedFor) {
  AppTypography::startRegisteringFonts();
  // Let the worker begin, so that the wait below meets it half-way (adding the faces takes milliseconds).
  // Whoever comes first, the wait must give the same.
  QDeadlineTimer deadline(1000);
  // The count stays at zero until a pool thread is busy. The one-second deadline ends the loop
  // when no activity is ever seen, for example because the work was over before the first look.
  while (QThreadPool::globalInstance()->activeThreadCount() == 0 && !deadline.hasExpired()) {
    QThread::yieldCurrentThread();
  }
  QThread::msleep(4);
  const QStringList registered = AppTypography::registerFonts();
  EXPECT_TRUE(registered.contains(sans) && registered.contains(mono)) << registered.join(", ").toStdString();
  // A family is listed as soon as one of its faces is in, so the family check alone could pass
  // half-way; this one needs all four weights of both families.
  expectEachWeightResolvesToItsOwnFace();
}

}  // namespace
