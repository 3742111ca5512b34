/*
 * Applies the light theme to the application and checks what reaches real widgets: palette
 * colours, resolved fonts and painted pixels. Most tests follow one path: build a small window,
 * mark its widgets with a role or button variant, show it, drain events so that styling and layout
 * are done, then read properties or grab an image. Pixels are sampled relative to the button's
 * geometry, so the offsets depend on the button's rounding and label padding. The last test only
 * saves a picture for a person to judge.
 */
#include <cmath>

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"
#include "support/test_support.h"

namespace {

using theme::AppTheme;
using theme::AppTypography;

class AppThemeTest : public ::testing::Test {
 protected:
  // The application object is shared by all tests in the process, so the theme is applied again
  // before each one. Fonts are registered first, so the families the theme names are available
  // when it is applied.
  void SetUp() override {
    AppTypography::registerFonts();
    AppTheme::light().applyTo(*qApp);
  }
};

TEST_F(AppThemeTest, PaletteCarriesTheProductColours) {
  const QPalette p = AppTheme::light().palette;
  // Compared as full rgba values, so a colour with the right hue but a different alpha fails too.
  EXPECT_EQ(p.color(QPalette::Window).rgba(), AppTheme::page);
  EXPECT_EQ(p.color(QPalette::Base).rgba(), AppTheme::paper);
  EXPECT_EQ(p.color(QPalette::WindowText).rgba(), AppTheme::ink);
  EXPECT_EQ(p.color(QPalette::Text).rgba(), AppTheme::ink);
  EXPECT_EQ(p.color(QPalette::PlaceholderText).rgba(), AppTheme::muted);
  EXPECT_EQ(p.color(QPalette::Highlight).rgba(), AppTheme::accent);
  EXPECT_EQ(p.color(QPalette::HighlightedText).rgba(), AppTheme::onAccent);
}

// The look of each button variant, read back from the painted pixels at the pill's left end (inside the
// rounding, clear of the label), without the keyboard focus.
TEST_F(AppThemeTest, ButtonVariantsPaintTheirFillAndUseTheLabelFont) {
  // name is the text expected in the button's "variant" property. Outlined and Text expect the
  // same paper colour at the sampled point, so there only the property tells them apart.
  struct Case {
    AppTheme::ButtonVariant variant;
    const char* name;
    QRgb fill;
  } cases[] = {
      {AppTheme::ButtonVariant::Filled, "filled", AppTheme::accent},
      {AppTheme::ButtonVariant::Danger, "danger", AppTheme::error},
      {AppTheme::ButtonVariant::Outlined, "outlined", AppTheme::paper},
      {AppTheme::ButtonVariant::Text, "text", AppTheme::paper},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFrame surface;
    // A variant that paints no fill of its own shows what lies behind it, so the button needs a
    // known background.
    AppTheme::setRole(&surface, "surface");
    auto* layout = new QVBoxLayout(&surface);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* button = new QPushButton(QStringLiteral("Save"));
    layout->addWidget(button);
    AppTheme::setButtonVariant(button, c.variant);
    // The button is the only control in the window and could receive the focus on showing, which
    // may change how it is painted.
    button->setFocusPolicy(Qt::NoFocus);
    surface.show();
    testsupport::drainEvents();
    EXPECT_EQ(button->property("variant").toString(), QString::fromLatin1(c.name));
    EXPECT_EQ(button->height(), 40);
    const QImage image = surface.grab().toImage();
    // The button is a direct child of the grabbed widget, so its geometry can be used as image
    // coordinates. Eight pixels in from the left edge, at mid-height, avoids both the rounded
    // corners and the centred label.
    const QRgb fill = image.pixel(button->geometry().left() + 8, button->geometry().center().y());
    // Channels are compared one by one, which leaves alpha out and shows in a failure which
    // channel differs.
    EXPECT_EQ(qRed(fill), qRed(c.fill));
    EXPECT_EQ(qGreen(fill), qGreen(c.fill));
    EXPECT_EQ(qBlue(fill), qBlue(c.fill));
    EXPECT_EQ(button->font().family(), AppTypography::sansFamily);
    EXPECT_EQ(button->font().pixelSize(), 13);
    EXPECT_EQ(button->font().weight(), QFont::Medium);
  }
}

// A filled button that is disabled (nothing selected, or a print running) keeps a readable label on the
// light page and on the dark bulk-print bar alike: on the bar its fill stands out, and on both its label
// stands out from its fill.
TEST_F(AppThemeTest, ADisabledFilledButtonKeepsAReadableLabelOnLightAndDarkBackgrounds) {
  // Relative luminance as in WCAG, from 0 for black to 1 for white. Each channel is first made
  // linear: a value of 10 gives 0.0392 and takes the straight part of the curve, while 11 gives
  // 0.0431 and takes the power part. The three weights add up to 1, with green counting most.
  const auto luminance = [](QRgb c) {
    const auto channel = [](int v) {
      const double s = v / 255.0;
      return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
  };
  // The order of the arguments does not matter, because the lighter colour always goes on top.
  // Equal colours give 1 and black on white gives 1.05 / 0.05 = 21; the added 0.05 also keeps the
  // divisor above zero for black.
  const auto contrast = [&](QRgb a, QRgb b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
  };
  for (const QRgb background : {AppTheme::page, AppTheme::ink}) {
    SCOPED_TRACE(QColor::fromRgba(background).name().toStdString());
    QWidget bar;
    bar.setAttribute(Qt::WA_StyledBackground, true);
    bar.setObjectName(QStringLiteral("bar"));
    // The #bar selector limits the background to the bar. A rule without it would cascade to the
    // button and replace the fill under test.
    bar.setStyleSheet(QStringLiteral("#bar { background: %1; }").arg(QColor::fromRgba(background).name()));
    auto* layout = new QHBoxLayout(&bar);
    layout->setContentsMargins(16, 12, 16, 12);
    auto* button = new QPushButton(QStringLiteral("Imprimir (0)"));
    AppTheme::setButtonVariant(button, AppTheme::ButtonVariant::Filled);
    button->setEnabled(false);
    layout->addWidget(button);
    bar.show();
    testsupport::drainEvents();
    const QImage image = bar.grab().toImage();
    const QRect box = button->geometry();
    const QRgb fill = image.pixel(box.left() + 8, box.center().y());
    // The label: the pixel of the text area that differs most from the fill.
    QRgb label = fill;
    // The inset of 20 pixels at the sides and 8 at top and bottom keeps the rounded ends and the
    // edges out of the search; background pixels found there would pass for label pixels.
    for (int x = box.left() + 20; x < box.right() - 20; ++x) {
      for (int y = box.top() + 8; y < box.bottom() - 8; ++y) {
        const QRgb p = image.pixel(x, y);
        // Glyph edges are blended with the fill, so the strongest pixel stands for the label's
        // real colour. If no label is painted, label stays equal to fill, the contrast is 1 and
        // the check below fails.
        if (contrast(p, fill) > contrast(label, fill)) label = p;
      }
    }
    // Only the dark bar demands that the fill stand out from what is behind it; on the light page
    // only the label's contrast is checked.
    if (background == AppTheme::ink) {
      EXPECT_GT(contrast(fill, background), 3.0) << "the button vanishes into the bar";
    }
    EXPECT_GT(contrast(label, fill), 3.0) << "the label cannot be read";
  }
}

TEST_F(AppThemeTest, FieldsAndTopBarTitleUseTheirStyles) {
  QWidget page;
  auto* layout = new QVBoxLayout(&page);
  auto* title = new QLabel(QStringLiteral("marvilo"));
  AppTheme::setRole(title, "topBarTitle");
  auto* field = new QLineEdit;
  field->setPlaceholderText(QStringLiteral("Name"));
  layout->addWidget(title);
  layout->addWidget(field);
  page.show();
  testsupport::drainEvents();
  // Fonts set by a style sheet are resolved when a widget is polished, so they are read only after
  // the page has been shown.
  EXPECT_EQ(title->font().family(), AppTypography::sansFamily);
  EXPECT_EQ(title->font().pixelSize(), 20);
  EXPECT_EQ(title->font().weight(), QFont::Medium);
  EXPECT_EQ(field->font().family(), AppTypography::sansFamily);
  EXPECT_EQ(field->font().pixelSize(), 13);
  EXPECT_EQ(field->palette().color(QPalette::PlaceholderText).rgba(), AppTheme::muted);
}

// A page of every themed control, to look at: build-asan/test-output/screenshots/theme_gallery.png.
TEST_F(AppThemeTest, Gallery) {
  QWidget page;
  page.resize(880, 420);
  AppTheme::setRole(&page, "page");
  auto* outer = new QVBoxLayout(&page);
  // No margin here lets the top bar reach the window's edges; the card gets its inset from the
  // body layout's own 24 pixels.
  outer->setContentsMargins(0, 0, 0, 0);
  auto* topBar = new QFrame;
  AppTheme::setRole(topBar, "topBar");
  auto* topBarLayout = new QHBoxLayout(topBar);
  topBarLayout->setContentsMargins(20, 0, 20, 0);
  auto* title = new QLabel(QStringLiteral("Templates"));
  AppTheme::setRole(title, "topBarTitle");
  topBarLayout->addWidget(title);
  topBarLayout->addStretch();
  auto* create = new QPushButton(QStringLiteral("New template"));
  AppTheme::setButtonVariant(create, AppTheme::ButtonVariant::Filled);
  topBarLayout->addWidget(create);
  outer->addWidget(topBar);

  auto* card = new QFrame;
  AppTheme::setRole(card, "surface");
  auto* grid = new QGridLayout(card);
  grid->setContentsMargins(24, 24, 24, 24);
  grid->setHorizontalSpacing(16);
  grid->setVerticalSpacing(12);
  auto* heading = new QLabel(QStringLiteral("Label 100 × 50 mm"));
  // The heading and caption take their font and colour straight from a text style, while the other
  // labels are styled through a role.
  AppTypography::textTheme().titleLarge.applyTo(heading);
  grid->addWidget(heading, 0, 0, 1, 2);
  auto* caption = new QLabel(QStringLiteral("VERSION 3 · 05/03/2026 14:07"));
  AppTypography::textTheme().labelMedium.applyTo(caption);
  grid->addWidget(caption, 1, 0, 1, 2);
  auto* name = new QLineEdit;
  name->setPlaceholderText(QStringLiteral("Name"));
  grid->addWidget(name, 2, 0);
  auto* filled = new QLineEdit(QStringLiteral("Shipping label"));
  grid->addWidget(filled, 2, 1);
  auto* failing = new QLineEdit(QStringLiteral("0x0A5F:0x00"));
  // Puts the error look on one field, so the picture shows it beside the ordinary ones.
  AppTheme::setFieldError(failing, true);
  grid->addWidget(failing, 3, 0);
  auto* combo = new QComboBox;
  combo->addItems({QStringLiteral("203 dpi"), QStringLiteral("300 dpi")});
  grid->addWidget(combo, 3, 1);
  auto* error = new QLabel(QStringLiteral("Identifier not recognised."));
  AppTheme::setRole(error, "error");
  grid->addWidget(error, 4, 0);
  auto* zpl = new QPlainTextEdit(QStringLiteral("^XA\n^FO50,50^A0N,40,40^FD{{nome}}^FS\n^XZ"));
  AppTheme::setRole(zpl, "code");
  zpl->setFixedHeight(72);
  grid->addWidget(zpl, 5, 0, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* text = new QPushButton(QStringLiteral("Open assistant"));
  AppTheme::setButtonVariant(text, AppTheme::ButtonVariant::Text);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"));
  AppTheme::setButtonVariant(cancel, AppTheme::ButtonVariant::Outlined);
  auto* remove = new QPushButton(QStringLiteral("Delete"));
  AppTheme::setButtonVariant(remove, AppTheme::ButtonVariant::Danger);
  auto* save = new QPushButton(QStringLiteral("Save"));
  AppTheme::setButtonVariant(save, AppTheme::ButtonVariant::Filled);
  auto* disabled = new QPushButton(QStringLiteral("Print"));
  AppTheme::setButtonVariant(disabled, AppTheme::ButtonVariant::Filled);
  disabled->setEnabled(false);
  // The disabled button stands next to an enabled one of the same variant, so the two looks can be
  // compared directly.
  for (QPushButton* b : {text, cancel, remove, disabled, save}) buttons->addWidget(b);
  grid->addLayout(buttons, 6, 0, 1, 2);

  auto* body = new QVBoxLayout;
  body->setContentsMargins(24, 24, 24, 24);
  body->addWidget(card);
  // The stretch takes up the spare height, so the card keeps its natural size at the top instead
  // of growing with the window.
  body->addStretch();
  outer->addLayout(body, 1);
  page.show();
  // Asked for after show(), so the picture can include a focused field next to unfocused ones.
  filled->setFocus();
  testsupport::drainEvents();
  const QString path = testsupport::saveScreenshot(&page, QStringLiteral("theme_gallery"));
  // QImage is null when the file is absent or unreadable, so this proves that a picture was
  // written but says nothing about its look.
  EXPECT_FALSE(QImage(path).isNull());
}

}  // namespace
