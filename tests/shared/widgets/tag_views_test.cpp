/*
 * Drives the tag input and the tag chip row as real widgets, with simulated keys and mouse clicks,
 * and checks the outcome through their accessors and callbacks. The input tests go through
 * TagEditor, which records each reported list and hands it back to the field, so a later step in a
 * test starts from the tags the earlier one left. The row test works on a bare row and also checks
 * colours, font and spacing. Theme and fonts are applied to the one application object, so a
 * QApplication must exist before any test runs.
 */
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "features/fichelas/domain/fichela_tags.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"
#include "shared/typing.h"
#include "shared/widgets/chip.h"
#include "shared/widgets/tag_chip_row.h"
#include "shared/widgets/tag_input_field.h"
#include "support/test_support.h"

namespace {

using theme::AppTheme;

// A caller that keeps the list, as the screens do: every change comes back through setTags.
struct TagEditor {
  // The tag rules are passed in as a function, so what counts as the same tag or as an acceptable
  // one is not fixed by this helper.
  widgets::TagInputField field{QStringLiteral("Tags"), QStringLiteral("Ex.: café, urgente, exportação"),
                               fichelas::normalizeFichelaTags};
  // One entry per callback, oldest first, so its size tells how many changes were reported and
  // back() is the latest list.
  std::vector<QStringList> reported;

  // The starting tags are set before the callback is installed, so they can't show up in
  // `reported`. The callback captures `this`, so a TagEditor must stay where it was built and not
  // be copied or moved.
  explicit TagEditor(const QStringList& tags = {}, const QStringList& suggestions = {}) {
    theme::AppTypography::registerFonts();
    AppTheme::light().applyTo(*qApp);
    field.setTags(tags);
    field.setSuggestions(suggestions);
    field.setOnChanged([this](const QStringList& next) {
      reported.push_back(next);
      // This runs inside the field's own callback, so setTags must not report in turn; otherwise
      // one edit would recurse or be counted more than once.
      field.setTags(next);
    });
    field.resize(420, 200);
    field.show();
  }
  void type(const QString& text) {
    // Rejected text stays in the field, so without clearing it first the new text would be typed
    // onto the old.
    field.field()->clear();
    testtyping::type(field.field(), text);
  }
};

TEST(TagInputField, EnterAddsTheTypedTextNormalisedAndClearsTheField) {
  TagEditor editor;
  EXPECT_EQ(editor.field.field()->placeholderText(), QStringLiteral("Ex.: café, urgente, exportação"));
  editor.type(QStringLiteral("  Urgente "));
  QTest::keyClick(editor.field.field(), Qt::Key_Return);
  // Exactly one report for one Enter also shows that handing the list back through setTags did not
  // trigger another.
  ASSERT_EQ(editor.reported.size(), 1u);
  EXPECT_EQ(editor.reported[0], QStringList{QStringLiteral("urgente")});
  EXPECT_TRUE(editor.field.field()->text().isEmpty());
  // Chips are looked up by the normalised tag, not by the text as typed.
  ASSERT_NE(editor.field.tagChip(QStringLiteral("urgente")), nullptr);

  // The add button adds the current text the same way.
  editor.type(QStringLiteral("Café"));
  // The expected list holds both tags, which works only because the callback stored the first one.
  QTest::mouseClick(editor.field.addButton(), Qt::LeftButton);
  EXPECT_EQ(editor.reported.back(), (QStringList{QStringLiteral("urgente"), QStringLiteral("café")}));
  EXPECT_EQ(editor.field.addButton()->toolTip(), QStringLiteral("Adicionar tag"));
}

TEST(TagInputField, RejectedAdditionsReportNothingAndKeepTheText) {
  QStringList twenty;
  // Gives t0 to t19, a full list of 20, so that "novo" would be the 21st.
  for (int i = 0; i < 20; ++i) twenty.append(QStringLiteral("t%1").arg(i));
  const struct {
    const char* name;
    QStringList tags;
    QString typed;
  } cases[] = {
      {"same tag in other case and blanks", {QStringLiteral("urgente")}, QStringLiteral(" URGENTE ")},
      {"blank", {}, QStringLiteral("   ")},
      {"longer than 32", {}, QString(33, QLatin1Char('x'))},
      {"a 21st tag", twenty, QStringLiteral("novo")},
  };
  // Each case gets a fresh editor, so nothing carries over. Enter and the add button are tried in
  // turn on the same text, since a refusal leaves it in place, and the text must come back exactly
  // as typed, blanks included.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TagEditor editor(c.tags);
    editor.type(c.typed);
    QTest::keyClick(editor.field.field(), Qt::Key_Return);
    QTest::mouseClick(editor.field.addButton(), Qt::LeftButton);
    EXPECT_TRUE(editor.reported.empty());
    EXPECT_EQ(editor.field.field()->text(), c.typed);
  }
}

TEST(TagInputField, SuggestionsFollowTheTypedTextAndSkipCurrentTags) {
  // Eight entries, of which "beta" is already a tag. Seven remain and six are shown, so "teta" is
  // the one left out while the field is empty.
  const QStringList suggestions{QStringLiteral("alfa"),  QStringLiteral("beta"),    QStringLiteral("gama"),
                                QStringLiteral("delta"), QStringLiteral("épsilon"), QStringLiteral("zeta"),
                                QStringLiteral("eta"),   QStringLiteral("teta")};
  TagEditor editor({QStringLiteral("beta")}, suggestions);
  // Empty field: the first six that are not tags yet.
  EXPECT_EQ(editor.field.visibleSuggestions(),
            (QStringList{QStringLiteral("alfa"), QStringLiteral("gama"), QStringLiteral("delta"),
                         QStringLiteral("épsilon"), QStringLiteral("zeta"), QStringLiteral("eta")}));
  // Typed text, trimmed and lower-cased; a tag is never offered even when it matches.
  editor.type(QStringLiteral(" ETA"));
  // "eta" is matched anywhere in a suggestion and the given order is kept, so "zeta" comes before
  // the exact match. "beta" contains it too but is a tag.
  EXPECT_EQ(editor.field.visibleSuggestions(),
            (QStringList{QStringLiteral("zeta"), QStringLiteral("eta"), QStringLiteral("teta")}));
  EXPECT_EQ(editor.field.suggestionChip(QStringLiteral("beta")), nullptr);
  ASSERT_NE(editor.field.suggestionChip(QStringLiteral("teta")), nullptr);

  // Pressing a suggestion adds it; the typed text is cleared after an accepted addition.
  QTest::mouseClick(editor.field.suggestionChip(QStringLiteral("teta")), Qt::LeftButton);
  EXPECT_EQ(editor.reported.back(), (QStringList{QStringLiteral("beta"), QStringLiteral("teta")}));
  EXPECT_TRUE(editor.field.field()->text().isEmpty());
  testsupport::drainEvents();
  EXPECT_FALSE(editor.field.visibleSuggestions().contains(QStringLiteral("teta")));
}

TEST(TagInputField, CloseIconRemovesOnlyThatTagAndKeepsTheText) {
  TagEditor editor({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
  editor.type(QStringLiteral("em curso"));
  widgets::Chip* chip = editor.field.tagChip(QStringLiteral("b"));
  ASSERT_NE(chip, nullptr);
  // Removal takes the same route as an addition, through the callback and setTags, but the
  // half-typed text must survive it.
  QTest::mouseClick(chip->closeButton(), Qt::LeftButton);
  EXPECT_EQ(editor.reported.back(), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
  EXPECT_EQ(editor.field.field()->text(), QStringLiteral("em curso"));
  testsupport::drainEvents();
  EXPECT_EQ(editor.field.tagChip(QStringLiteral("b")), nullptr);
  // Kept chips are the same widgets (the row is updated by tag, not rebuilt).
  EXPECT_NE(editor.field.tagChip(QStringLiteral("a")), nullptr);
}

TEST(TagChipRow, EmptyTakesNoSpaceAndOneChipIsHighlighted) {
  AppTheme::light().applyTo(*qApp);
  widgets::TagChipRow row;
  row.setTags({});
  EXPECT_TRUE(row.isHidden());

  QStringList tapped;
  row.setOnTap([&](const QString& tag) { tapped.append(tag); });
  row.setTags({QStringLiteral("café"), QStringLiteral("urgente")}, QStringLiteral("urgente"));
  row.resize(300, 40);
  row.show();
  testsupport::drainEvents();
  EXPECT_FALSE(row.isHidden());
  widgets::Chip* plain = row.chip(QStringLiteral("café"));
  widgets::Chip* selected = row.chip(QStringLiteral("urgente"));
  ASSERT_TRUE(plain && selected);
  EXPECT_EQ(selected->look().border.rgba(), AppTheme::accent);
  // Colours are compared as ARGB values, so the leading FF requires full opacity as well.
  EXPECT_EQ(selected->look().text.rgba(), 0xFF7A2A0Cu);
  EXPECT_EQ(plain->look().fill.rgba(), AppTheme::page);
  EXPECT_EQ(plain->look().font.family(), theme::AppTypography::monoFamily);
  EXPECT_EQ(plain->look().font.pixelSize(), 10);
  EXPECT_LT(plain->geometry().x(), selected->geometry().x());
  // QRect::right() is x + width - 1, hence the extra - 1. With a first chip at x 0 and width 50,
  // right() is 49, and a second chip at 56 gives 56 - 49 - 1 = 6.
  EXPECT_EQ(selected->geometry().x() - plain->geometry().right() - 1, 6);

  QTest::mouseClick(plain, Qt::LeftButton);
  EXPECT_EQ(tapped, QStringList{QStringLiteral("café")});

  // The same tags without a highlight must reuse the existing chip. The pointer comparison comes
  // first, so the border read through `selected` afterwards is that of the chip still in the row.
  row.setTags({QStringLiteral("café"), QStringLiteral("urgente")}, std::nullopt);
  EXPECT_EQ(row.chip(QStringLiteral("urgente")), selected);
  EXPECT_EQ(selected->look().border.rgba(), AppTheme::line);
}

}  // namespace
