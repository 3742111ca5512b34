#pragma once

// The application's one visual theme: a QPalette plus one application style sheet, built from the palette
// below and the shared text styles.
//
// How screens mark their widgets (the style sheet keys on these dynamic properties; set them before the
// widget is shown, or use the helpers below, which re-polish):
//
//   QPushButton property "variant":
//     "filled"    raised/primary action: accent fill, white label, flat (no shadow), pill-shaped
//     "danger"    the same in the failure red (confirming a deletion)
//     "outlined"  secondary action: ink label on a line-coloured border (also the look of a button with
//                 no variant, e.g. a QDialogButtonBox button)
//     "text"      low-emphasis action: accent label, no border or fill
//   Every button label is IBM Plex Sans 13 px, weight 500.
//
//   property "role":
//     "topBar" on a QFrame         paper top bar, flat, a hairline divider below; 56 px high
//     "topBarTitle" on a QLabel    top-bar title: IBM Plex Sans 20 px, weight 500, ink
//     "surface" on a QFrame        a card: paper with a line-coloured border, rounded
//     "page" on a QWidget          the page background (top-level windows get it from the palette)
//     "plainList" on an item view  a list that paints its own rows on the page background, unframed
//     "clear" on a scroll area     transparent and unframed: what it scrolls paints its own cards
//     "error" on a QLabel          text in the failure red
//     "code" on a field            IBM Plex Mono instead of Sans (ZPL, label code)
//
//   Fields (QLineEdit, QPlainTextEdit, QTextEdit, spin boxes, QComboBox): paper fill, line-coloured border,
//   ink border while focused, IBM Plex Sans 13 px; placeholder (hint) text in the muted colour. A field
//   with the property "error" set to true gets the failure-red border.
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QAbstractButton;
class QApplication;
class QWidget;

namespace theme {

struct AppThemeData {
  QPalette palette;
  QString styleSheet;
  QFont font;  // default text: IBM Plex Sans 13 px

  // Installs the theme on the whole application (style, palette, default font, style sheet).
  void applyTo(QApplication& app) const;
  // The same in two steps, for a start that builds its first widgets in between: everything but the
  // style sheet, then the style sheet. Under an application style sheet every reparenting restyles the
  // moved subtree, so widgets built before it is set are styled once instead of at each step.
  void applyBaseTo(QApplication& app) const;
  void applyStyleSheetTo(QApplication& app) const;
};

class AppTheme {
 public:
  static constexpr QRgb ink = 0xFF181A17;
  static constexpr QRgb muted = 0xFF54544C;
  static constexpr QRgb line = 0xFFD8D6CC;
  static constexpr QRgb paper = 0xFFFAFAF7;
  static constexpr QRgb page = 0xFFF1F0EA;
  static constexpr QRgb accent = 0xFFFF5A1F;
  static constexpr QRgb error = 0xFFB9482F;
  static constexpr QRgb success = 0xFF2E7D4F;
  static constexpr QRgb onAccent = 0xFFFFFFFF;

  static QColor color(QRgb rgba) { return QColor::fromRgba(rgba); }
  // The label of a disabled filled button (opaque, readable on its fill); icons and spinners drawn on
  // such a button take it too.
  static QColor solidDisabledText();

  // A new theme object on each call.
  static AppThemeData light();

  enum class ButtonVariant { Filled, Danger, Outlined, Text };
  static void setButtonVariant(QAbstractButton* button, ButtonVariant variant);
  // Sets the "role" property and re-polishes the widget.
  static void setRole(QWidget* widget, const char* role);
  // Marks a field as failing (red border) or not, and re-polishes it.
  static void setFieldError(QWidget* field, bool failing);
};

}  // namespace theme
