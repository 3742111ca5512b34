/*
 * Turns the theme's colour and type constants into a palette, a style sheet and a default font.
 * light() bundles the three, and nothing changes on screen until applyTo() puts them on the
 * application, base first and sheet second. The sheet selects on the dynamic properties variant,
 * role and error, which the setters here write on single widgets before calling repolish().
 * Property values and selectors are plain strings, so a change to one side needs the same change
 * on the other.
 */
#include "shared/theme/app_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <string_view>

#include "shared/theme/app_typography.h"
#include "shared/theme/input_guard.h"

namespace theme {

namespace {

// Gives "#rrggbb"; the colour's own alpha is dropped, so translucent colours must go through
// alpha().
QString hex(QRgb rgba) { return QColor::fromRgba(rgba).name(QColor::HexRgb); }

// "rgba(r, g, b, a)" of a palette colour at the given opacity, for hover and disabled overlays.
QString alpha(QRgb rgba, double opacity) {
  // The opacity is written as a whole number from 0 to 255: 0.12 gives 30.6, rounded to 31, and
  // 0.38 gives 97. Any alpha already in the colour is ignored.
  const QColor c = QColor::fromRgba(rgba);
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(c.red())
      .arg(c.green())
      .arg(c.blue())
      .arg(qRound(opacity * 255));
}

// Moves each channel from base towards over: amount 0 gives base, 1 gives over. A channel going
// from 255 to 0 at 0.12 becomes 224. The result is opaque, and an amount outside 0 to 1 could
// leave the valid channel range.
QColor mixedColor(QRgb base, QRgb over, double amount) {
  const QColor a = QColor::fromRgba(base);
  const QColor b = QColor::fromRgba(over);
  const auto mix = [amount](int x, int y) { return qRound(x + (y - x) * amount); };
  return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

// The opaque counterpart of alpha(): the colour does not depend on what lies behind the widget.
QString mixed(QRgb base, QRgb over, double amount) {
  return mixedColor(base, over, amount).name(QColor::HexRgb);
}

// Covers what the sheet leaves open, such as placeholder text and the text colour of fields. The
// colours repeat those used in the sheet, so both have to be kept in step.
QPalette makePalette() {
  const QColor ink = QColor::fromRgba(AppTheme::ink);
  const QColor muted = QColor::fromRgba(AppTheme::muted);
  const QColor line = QColor::fromRgba(AppTheme::line);
  const QColor paper = QColor::fromRgba(AppTheme::paper);
  const QColor page = QColor::fromRgba(AppTheme::page);
  const QColor accent = QColor::fromRgba(AppTheme::accent);
  const QColor white = QColor::fromRgba(AppTheme::onAccent);

  QPalette p;
  // Active and Inactive get the same colours, so a window that loses focus does not change its
  // look, selections included.
  for (const auto group : {QPalette::Active, QPalette::Inactive}) {
    p.setColor(group, QPalette::Window, page);
    p.setColor(group, QPalette::WindowText, ink);
    p.setColor(group, QPalette::Base, paper);
    p.setColor(group, QPalette::AlternateBase, page);
    p.setColor(group, QPalette::Text, ink);
    p.setColor(group, QPalette::PlaceholderText, muted);
    p.setColor(group, QPalette::Button, paper);
    p.setColor(group, QPalette::ButtonText, ink);
    p.setColor(group, QPalette::BrightText, white);
    p.setColor(group, QPalette::Highlight, accent);
    p.setColor(group, QPalette::HighlightedText, white);
    p.setColor(group, QPalette::Link, accent);
    p.setColor(group, QPalette::LinkVisited, accent);
    // Tooltips are inverted, ink behind paper-coloured text, as in the sheet's QToolTip rule.
    p.setColor(group, QPalette::ToolTipBase, ink);
    p.setColor(group, QPalette::ToolTipText, paper);
    p.setColor(group, QPalette::Light, paper);
    p.setColor(group, QPalette::Midlight, line);
    p.setColor(group, QPalette::Mid, line);
    p.setColor(group, QPalette::Dark, muted);
    p.setColor(group, QPalette::Shadow, ink);
  }
  // Disabled: ink at 38 % on the page, the Material convention.
  QColor disabledText = ink;
  // The same 0.38 as the sheet's @disabledText; change both together.
  disabledText.setAlphaF(0.38f);
  // Disabled fields and buttons take the page colour and so sink into the background. Roles not
  // set for this group, such as Link, keep what the default-constructed palette holds.
  p.setColor(QPalette::Disabled, QPalette::Window, page);
  p.setColor(QPalette::Disabled, QPalette::Base, page);
  p.setColor(QPalette::Disabled, QPalette::Button, page);
  p.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
  p.setColor(QPalette::Disabled, QPalette::Text, disabledText);
  p.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
  p.setColor(QPalette::Disabled, QPalette::PlaceholderText, disabledText);
  // A selection in a disabled widget stays visible, but in the neutral line colour instead of the
  // accent.
  p.setColor(QPalette::Disabled, QPalette::Highlight, line);
  p.setColor(QPalette::Disabled, QPalette::HighlightedText, ink);
  return p;
}

// Fields take their text colour from the palette (Text = ink): a "color" in their rule would make Qt derive
// the placeholder colour from it (ink at half opacity) instead of the palette's muted PlaceholderText.
QString makeStyleSheet() {
  const TextTheme& t = AppTypography::textTheme();
  // Names starting with "@" are placeholders filled in below. Where selectors are equally specific
  // the later rule wins, so the error border comes after the focus one and a failing field stays
  // marked while focused. Button sizes are balanced: 38 + 2×1, 36 + 2×2 and 40 without a border
  // all give 40 px in height, and the radius of 20 is half of that. Likewise a focused tool button
  // trades one pixel of padding for its border, so nothing shifts.
  QString css = QStringLiteral(R"(
QToolTip { background: @ink; color: @paper; border: none; padding: 4px 8px; }

QLineEdit, QPlainTextEdit, QTextEdit, QAbstractSpinBox, QComboBox {
  background: @paper; border: 1px solid @line; border-radius: 8px;
  padding: 8px 12px; font-family: "@sans"; font-size: 13px;
  selection-background-color: @accent; selection-color: @white;
}
QPlainTextEdit, QTextEdit { padding: 4px 6px; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QAbstractSpinBox:focus, QComboBox:focus,
QComboBox:on { border-color: @ink; }
QLineEdit[error="true"], QPlainTextEdit[error="true"], QTextEdit[error="true"],
QAbstractSpinBox[error="true"], QComboBox[error="true"] { border-color: @error; }
QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled, QAbstractSpinBox:disabled,
QComboBox:disabled { background: @page; color: @disabledText; }
QComboBox { padding-right: 32px; }
QComboBox::drop-down { subcontrol-origin: border; subcontrol-position: center right; width: 32px; border: none; }
QComboBox::down-arrow { image: url(:/theme/chevron_down.svg); width: 12px; height: 12px; }
QPlainTextEdit[role="code"], QTextEdit[role="code"], QLineEdit[role="code"] { font-family: "@mono"; }
QComboBox QAbstractItemView {
  background: @paper; border: 1px solid @line; outline: 0; padding: 4px;
  selection-background-color: @accentTint; selection-color: @ink;
}

QPushButton {
  font-family: "@sans"; font-size: 13px; font-weight: 500;
  min-height: 38px; padding: 0 24px; border-radius: 20px;
  background: transparent; color: @ink; border: 1px solid @line;
  outline: 0; /* each variant marks focus itself; the style's focus rect would draw a box inside it */
}
QPushButton:hover { background: @inkHover; }
QPushButton:pressed { background: @inkPressed; }
QPushButton:focus { border-color: @ink; }
QPushButton:disabled { color: @disabledText; border-color: @disabledFill; background: transparent; }

QPushButton[variant="filled"], QPushButton[variant="danger"] {
  color: @white; min-height: 36px; padding: 0 23px; border: 2px solid transparent;
}
QPushButton[variant="filled"] { background: @accent; }
QPushButton[variant="filled"]:hover { background: @accentHover; }
QPushButton[variant="filled"]:pressed { background: @accentPressed; }
QPushButton[variant="danger"] { background: @error; }
QPushButton[variant="danger"]:hover { background: @errorHover; }
QPushButton[variant="danger"]:pressed { background: @errorPressed; }
QPushButton[variant="filled"]:focus, QPushButton[variant="danger"]:focus { border-color: @ink; }
QPushButton[variant="filled"]:disabled, QPushButton[variant="danger"]:disabled {
  background: @solidDisabledFill; color: @solidDisabledText; border-color: transparent;
}
QPushButton[variant="text"] {
  background: transparent; color: @accent; border: none; min-height: 40px; padding: 0 12px;
}
QPushButton[variant="text"]:hover { background: @accentHover8; }
QPushButton[variant="text"]:pressed, QPushButton[variant="text"]:focus { background: @accentTint; }
QPushButton[variant="text"]:disabled { color: @disabledText; background: transparent; }

QToolButton { background: transparent; border: none; border-radius: 14px; padding: 6px; color: @ink; }
/* Icon buttons reached with Tab show where the keyboard is; a mouse click does not focus them. */
QToolButton:focus { background: @inkHover; border: 1px solid @ink; padding: 5px; }
QToolButton:hover { background: @inkHover; }
QToolButton:pressed { background: @inkPressed; }

QFrame[role="topBar"] { background: @paper; border: none; border-bottom: 1px solid @line; min-height: 56px; }
QLabel[role="topBarTitle"] { @topBarTitle }
QFrame[role="surface"] { background: @paper; border: 1px solid @line; border-radius: 12px; }
QWidget[role="page"] { background: @page; }
QLabel[role="error"] { color: @error; }
QDialog { background: @paper; }

QMenu { background: @paper; border: 1px solid @line; padding: 4px; }
QMenu::item { padding: 6px 20px 6px 12px; border-radius: 4px; color: @ink; background: transparent; }
QMenu::item:selected { background: @inkHover; }
QMenu::item:disabled { color: @disabledText; }
QMenu::separator { height: 1px; background: @line; margin: 4px 0; }

QAbstractItemView { background: @paper; border: 1px solid @line; border-radius: 8px; outline: 0; }
QAbstractItemView::item { border: 0; background: transparent; padding: 6px 8px; color: @ink; }
QAbstractItemView::item:hover { background: @inkHover; }
QAbstractItemView::item:selected { background: @accentTint; color: @ink; }
QAbstractItemView[role="plainList"] { background: @page; border: none; border-radius: 0; }
QAbstractScrollArea[role="clear"] { background: transparent; border: none; }

QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }
QScrollBar::handle { background: @line; border-radius: 3px; margin: 2px; }
QScrollBar::handle:vertical { min-height: 32px; }
QScrollBar::handle:horizontal { min-width: 32px; }
QScrollBar::handle:hover { background: @lineStrong; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
)");
  // Order matters, because each replacement runs over the whole text, including values already put
  // in. With @ink first, "@inkHover" would turn into a colour followed by "Hover". Values must
  // therefore hold no placeholder of an earlier entry, and a name used in the sheet but not listed
  // here would stay in it as raw text.
  const std::pair<const char*, QString> values[] = {
      // Opaque, so that a disabled filled button keeps a readable label on any background (also on the
      // dark bulk-print bar, where ink at low opacity vanished into the bar).
      {"@solidDisabledFill", mixed(AppTheme::paper, AppTheme::ink, 0.12)},
      {"@solidDisabledText", AppTheme::solidDisabledText().name(QColor::HexRgb)},
      {"@disabledText", alpha(AppTheme::ink, 0.38)},
      {"@disabledFill", alpha(AppTheme::ink, 0.12)},
      {"@inkHover", alpha(AppTheme::ink, 0.06)},
      {"@inkPressed", alpha(AppTheme::ink, 0.12)},
      {"@accentHover8", alpha(AppTheme::accent, 0.08)},
      {"@accentTint", alpha(AppTheme::accent, 0.14)},
      {"@accentHover", mixed(AppTheme::accent, AppTheme::ink, 0.08)},
      {"@accentPressed", mixed(AppTheme::accent, AppTheme::ink, 0.16)},
      {"@errorHover", mixed(AppTheme::error, AppTheme::ink, 0.08)},
      {"@errorPressed", mixed(AppTheme::error, AppTheme::ink, 0.16)},
      {"@lineStrong", mixed(AppTheme::line, AppTheme::ink, 0.2)},
      {"@topBarTitle", t.headlineMedium.styleSheet()},
      {"@sans", AppTypography::sansFamily},
      {"@mono", AppTypography::monoFamily},
      {"@ink", hex(AppTheme::ink)},
      {"@muted", hex(AppTheme::muted)},
      {"@line", hex(AppTheme::line)},
      {"@paper", hex(AppTheme::paper)},
      {"@page", hex(AppTheme::page)},
      {"@accent", hex(AppTheme::accent)},
      {"@error", hex(AppTheme::error)},
      {"@white", hex(AppTheme::onAccent)},
  };
  // Longer names first where one is a prefix of another (@accentHover8 before @accentHover).
  for (const auto& [name, value] : values) css.replace(QLatin1String(name), value);
  return css;
}

// Makes a changed property visible. Qt does not match property selectors again when a dynamic
// property changes, so the style is taken off and put back, then a repaint is requested. Call it
// after setProperty(), not before.
void repolish(QWidget* widget) {
  // A widget not polished yet reads its properties when it is first polished (at the latest when shown).
  // Polishing it now would be wasted, and would mark it as styled by the sheet before it has a parent, so
  // that every later reparenting in the page's construction polished its whole subtree again.
  if (!widget->testAttribute(Qt::WA_WState_Polished)) return;
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
  widget->update();
}

}  // namespace

// The style, palette and font go in first, so that the sheet is laid over the final base. In the
// reverse order, widgets already styled by the sheet would be polished again when the style
// changes.
void AppThemeData::applyTo(QApplication& app) const {
  applyBaseTo(app);
  applyStyleSheetTo(app);
}

// The application takes ownership of the style object. If the factory knows no Fusion style it
// returns null and the current style stays, while palette and font are still set.
void AppThemeData::applyBaseTo(QApplication& app) const {
  // Fusion draws the same on every platform; the style sheet then gives it the product's look.
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);
  // Without this, a widget under a style sheet takes the application font instead of its parent's, and
  // text styles that leave the size or weight unset would stop inheriting them.
  QCoreApplication::setAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles, true);
  app.setPalette(palette);
  app.setFont(font);
  inputguard::install(app);
}

void AppThemeData::applyStyleSheetTo(QApplication& app) const {
  // Setting the same sheet again would restyle every widget for nothing.
  if (app.styleSheet() != styleSheet) app.setStyleSheet(styleSheet);
}

// Builds palette and sheet anew on each call and touches no application state. The body text font
// becomes the default for widgets that no sheet rule gives a font.
AppThemeData AppTheme::light() {
  QFont font = AppTypography::textTheme().bodyMedium.font();
  return AppThemeData{makePalette(), makeStyleSheet(), font};
}

void AppTheme::setButtonVariant(QAbstractButton* button, ButtonVariant variant) {
  // Also the fallback for a value outside the enumerators.
  const char* name = "outlined";
  switch (variant) {
    case ButtonVariant::Filled:
      name = "filled";
      break;
    case ButtonVariant::Danger:
      name = "danger";
      break;
    case ButtonVariant::Outlined:
      // No selector names "outlined", so such a button gets the plain QPushButton rules. The
      // property is still written, which lets a filled button be turned back.
      name = "outlined";
      break;
    case ButtonVariant::Text:
      name = "text";
      break;
  }
  button->setProperty("variant", QString::fromLatin1(name));
  repolish(button);
}

// role must be a non-null, zero-terminated string, as its length is measured below. It replaces
// the widget's earlier role, since a widget has just one.
void AppTheme::setRole(QWidget* widget, const char* role) {
  widget->setProperty("role", QString::fromLatin1(role));
  // Plain QWidget/QFrame subclasses paint a style-sheet background only with this attribute.
  const std::string_view name(role);
  // These are the roles whose sheet rules give a plain QWidget or QFrame a background. A new role
  // of that kind has to be added here too, or its background is not painted on such subclasses.
  if (name == "page" || name == "topBar" || name == "surface") {
    widget->setAttribute(Qt::WA_StyledBackground, true);
  }
  repolish(widget);
}

void AppTheme::setFieldError(QWidget* field, bool failing) {
  // The boolean reads as "true" or "false" in selectors; only "true" has rules, so false brings
  // back the normal border.
  field->setProperty("error", failing);
  repolish(field);
}

// Pairs with the sheet's @solidDisabledFill, mixed from the same two colours at 0.12. If paper
// were 255 and ink 0 in a channel, the text would be 102 on a fill of 224, so the label stays
// apart from its button.
QColor AppTheme::solidDisabledText() { return mixedColor(AppTheme::paper, AppTheme::ink, 0.6); }

}  // namespace theme
