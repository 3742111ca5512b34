#pragma once

// The text styles every screen shares: IBM Plex Sans and IBM Plex Mono, embedded in the build.
//
// A `TextStyle` names a family and a colour, and optionally a size and a weight. A size or weight that was
// not given stays unset, so a widget that takes the style inherits it from its parent (QFont keeps a
// resolve mask: only the attributes set here override the parent's font).
//
//   label->setFont(AppTypography::textTheme().titleMedium.font());
//   AppTypography::textTheme().bodySmall.applyTo(caption);   // font and text colour together
//
// Sizes are logical pixels (QFont::setPixelSize); Qt scales them by the screen's DPI.
#include <optional>

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

class QWidget;

namespace theme {

struct TextStyle {
  QString family;
  QColor color;
  std::optional<int> fontSize;    // logical pixels; unset = inherited
  std::optional<int> fontWeight;  // 100..900 as in CSS (QFont::Weight uses the same scale); unset = inherited

  // A font with the family always set and the size and weight only when given.
  QFont font() const;
  // Sets the widget's font (merged with what it inherits) and its text colour (WindowText and Text roles).
  void applyTo(QWidget* widget) const;
  // The same declarations for a style sheet rule: "font-family: ...; font-size: 13px; ...; color: #rrggbb;".
  QString styleSheet() const;

  bool operator==(const TextStyle&) const = default;
};

struct TextTheme {
  TextStyle displayLarge;
  TextStyle displayMedium;
  TextStyle displaySmall;
  TextStyle headlineMedium;
  TextStyle headlineSmall;
  TextStyle titleLarge;
  TextStyle titleMedium;
  TextStyle bodyLarge;
  TextStyle bodyMedium;
  TextStyle bodySmall;
  TextStyle labelLarge;
  TextStyle labelMedium;
  TextStyle labelSmall;
};

class AppTypography {
 public:
  static inline const QString sansFamily = QStringLiteral("IBM Plex Sans");
  static inline const QString monoFamily = QStringLiteral("IBM Plex Mono");
  static constexpr QRgb defaultColor = 0xFF181A17;

  static TextStyle sansFont(std::optional<QColor> color = std::nullopt,
                            std::optional<int> fontSize = std::nullopt,
                            std::optional<int> fontWeight = std::nullopt);
  static TextStyle monoFont(std::optional<QColor> color = std::nullopt,
                            std::optional<int> fontSize = std::nullopt,
                            std::optional<int> fontWeight = std::nullopt);

  // Built on first use and kept for the run.
  static const TextTheme& textTheme();

  // Adds every embedded face (":/fonts/...") to the application's font database; safe to call again, from
  // any thread. Needs a QGuiApplication. Returns the families now available from the embedded files; a face
  // that cannot be added is left out (text then falls back to a system face). A call made while the faces
  // are being added (see startRegisteringFonts) waits for them and gives the same families.
  static QStringList registerFonts();
  // Starts registerFonts() on a worker thread and returns at once. Reading the system's font configuration
  // and adding the faces then overlaps with other start-up work (opening the database); call
  // registerFonts() before building anything that draws text, so that no text is laid out in a fallback.
  static void startRegisteringFonts();
};

}  // namespace theme
