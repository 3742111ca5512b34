/*
 * These tests open the version history of a template against a test store and check the list of
 * version cards, its empty and failed states, and how times are written. Templates are created and
 * edited through the repository, and the screen is expected to pick up changes by itself, so most
 * checks wait for a condition instead of reading once. The open helper has to run before the
 * helpers that read the cards. One test changes the time zone of the whole process through a scope
 * object that puts it back.
 */
#include <cstdlib>
#include <ctime>

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include "features/templates/presentation/screen_fixture.h"
#include "features/templates/presentation/template_version_history_screen.h"
#include "shared/core/date_text.h"
#include "shared/widgets/placeholder_section.h"
#include "shared/widgets/shell_page.h"

using Op = firestore::FaultInjectingFirestore::Operation;
using templates::VersionCard;
using templatescreens::ScreenTest;

namespace {

using core::formatLocalDateTime;

const QString kZpl = QStringLiteral("^XA^FD{{produto}}^FS^XZ");
const templates::TemplateVariables kVariables = {templates::TemplateVariable::create("produto")};

// Sets the process's time zone for one test.
class TimeZoneScope {
 public:
  // The change is process-wide, so two such scopes must nest and must not run on different threads
  // at once.
  explicit TimeZoneScope(const char* tz) {
    // Copies the old value into a string, because the pointer from getenv may stop being valid
    // once setenv runs.
    if (const char* old = std::getenv("TZ")) previous_ = old;
    setenv("TZ", tz, 1);
    // Makes the C library read TZ again; without it, conversions could keep using the earlier
    // zone.
    tzset();
  }
  ~TimeZoneScope() {
    if (previous_) {
      setenv("TZ", previous_->c_str(), 1);
    } else {
      // A variable that was not set before is removed rather than set to empty, since the two can
      // mean different zones.
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Empty when TZ was not set at the start, which is what the destructor branches on.
  std::optional<std::string> previous_;
};

// Keeps the opened screen at hand so that the helpers can read its cards; history is null until
// open has run.
class TemplateHistoryTest : public ScreenTest {
 protected:
  templates::TemplateVersionHistoryScreen* open(const QString& id) {
    history = place(new templates::TemplateVersionHistoryScreen(context, id));
    return history;
  }
  QStringList numbers() {
    QStringList list;
    for (VersionCard* card : history->cards()) list << card->numberLabel()->text();
    return list;
  }
  // The versions arrive asynchronously, so the whole ordered list is polled until it matches. A
  // timeout yields false, which callers assert on before indexing into the cards.
  bool showsNumbers(const QStringList& expected) {
    return testsupport::waitUntil([&] { return numbers() == expected; });
  }

  templates::TemplateVersionHistoryScreen* history = nullptr;
};

TEST_F(TemplateHistoryTest, ListsTheVersionsNewestFirstAndFollowsNewOnes) {
  const templates::LabelTemplate t = createTemplate("w1", "Caixa", kZpl, kVariables);
  // The name is read afresh when the screen opens.
  EXPECT_EQ(testsupport::run(container.future(templates::templateProvider(t.id)))->nome, "Caixa");
  // The template provider has already answered with the old name, so renaming now shows whether
  // the screen would reuse that earlier answer.
  testsupport::run(repo.editTemplate(
      t.id, ana, "Caixa nova", kZpl + "^FD{{lote}}^FS",
      {templates::TemplateVariable::create("produto"), templates::TemplateVariable::create("lote")}, {}));
  open(t.id);
  EXPECT_EQ(history->page()->topbar()->title(), "Histórico de versões");
  ASSERT_TRUE(showsNumbers({"v2", "v1"}));
  EXPECT_EQ(history->page()->topbar()->subtitle(), "Caixa nova");

  // These pointers are kept to compare identity later: when v3 arrives, the same two widgets must
  // move down one place rather than be rebuilt.
  VersionCard* newest = history->cards()[0];
  VersionCard* first = history->cards()[1];
  EXPECT_EQ(newest->countLabel()->text(), "2 variáveis");
  EXPECT_EQ(first->countLabel()->text(), "1 variáveis");
  // t was copied before the edit, so its current version is still the first one. The card shows
  // only the first six characters of that id.
  EXPECT_EQ(first->idLabel()->text(), t.versaoAtual.left(6));
  EXPECT_TRUE(newest->timeLabel()->isVisibleTo(newest));
  // Compares against the formatter instead of a fixed text, so the check holds in whatever zone
  // the tests run.
  EXPECT_EQ(newest->timeLabel()->text(), formatLocalDateTime(*newest->version().criadoEm));

  testsupport::run(repo.editTemplate(t.id, ana, "", kZpl, kVariables, {}));
  ASSERT_TRUE(showsNumbers({"v3", "v2", "v1"}));
  EXPECT_EQ(history->cards()[1], newest);
  EXPECT_EQ(history->cards()[2], first);

  QTest::mouseClick(history->backButton(), Qt::LeftButton);
  EXPECT_EQ(history->backButton()->text(), "Voltar ao editor");
  EXPECT_EQ(location(), "/templates/" + t.id);
}

TEST_F(TemplateHistoryTest, ADeletedTemplateStillShowsItsVersionsAndName) {
  const templates::LabelTemplate t = createTemplate("w1", "Caixa", kZpl, kVariables);
  // Deletion marks the template and leaves its versions in place, which is why both the list and
  // the name can still be read afterwards.
  testsupport::run(repo.deleteTemplate(t.id, ana));
  open(t.id);
  ASSERT_TRUE(showsNumbers({"v1"}));
  EXPECT_EQ(history->page()->topbar()->subtitle(), "Caixa");
}

TEST_F(TemplateHistoryTest, EmptyAndFailedListsShowTheirSentencesAlone) {
  // An id with no template has no versions either, so the list settles on the empty placeholder
  // and the subtitle stays blank.
  open("naoExiste");
  ASSERT_TRUE(
      testsupport::waitUntil([&] { return history->states()->currentWidget() == history->placeholder(); }));
  EXPECT_EQ(history->placeholder()->title(), "Nenhuma versão encontrada.");
  EXPECT_FALSE(history->placeholder()->subtitle().has_value());
  EXPECT_EQ(history->page()->topbar()->subtitle(), "");

  // Fails the live query after it has already delivered an empty result, so the placeholder must
  // change from the empty sentence to the error one.
  backend.faults->breakListeners("versions", "permission-denied", "sem acesso");
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return history->placeholder()->title() == "Não foi possível carregar versões."; }));
  EXPECT_FALSE(history->placeholder()->subtitle().has_value());
}

TEST_F(TemplateHistoryTest, TimesReadInTheLocalZoneWithTwoDigitParts) {
  TimeZoneScope zone("UTC+3");  // POSIX: three hours behind UTC
  const QDateTime utc(QDate(2026, 3, 5), QTime(9, 7), Qt::UTC);
  // 09:07 less three hours is 06:07, with day, month, hour and minute padded to two digits. The
  // year is not padded, as the 987 case below shows.
  EXPECT_EQ(formatLocalDateTime(utc), "05/03/2026 06:07");
  EXPECT_EQ(formatLocalDateTime(QDateTime(QDate(2026, 12, 25), QTime(23, 59), Qt::UTC)), "25/12/2026 20:59");
  EXPECT_EQ(formatLocalDateTime(QDateTime(QDate(987, 1, 2), QTime(10, 0), Qt::UTC)), "02/01/987 07:00");

  // This card is never shown, so the check below asks for visibility relative to the card. Without
  // a creation time the time label is hidden, and an id shorter than six characters appears whole.
  VersionCard card;
  templates::TemplateVersion noTime;
  noTime.id = QStringLiteral("abc");
  noTime.numeroVersao = 4;
  card.setVersion(noTime);
  EXPECT_FALSE(card.timeLabel()->isVisibleTo(&card));
  EXPECT_EQ(card.idLabel()->text(), "abc");
  EXPECT_EQ(card.numberLabel()->text(), "v4");
}

TEST_F(TemplateHistoryTest, Screenshot) {
  const templates::TemplateVariables two = {templates::TemplateVariable::create("produto"),
                                            templates::TemplateVariable::create("preco")};
  using namespace std::chrono_literals;
  // The clock is moved on before each write, which gives the three versions clearly different
  // times in the picture: 63 days, then 2 days and 9 days, plus some hours and minutes.
  backend.clock.advance(std::chrono::hours(24 * 63 + 9) + 7min);
  const templates::LabelTemplate t = createTemplate("w1", "Etiqueta de caixa", kZpl, kVariables);
  backend.clock.advance(std::chrono::hours(24 * 2 + 5) + 31min);
  testsupport::run(repo.editTemplate(t.id, ana, "", kZpl + "^FD{{preco}}^FS", two, {}));
  backend.clock.advance(std::chrono::hours(24 * 9 + 1) + 2min);
  testsupport::run(repo.editTemplate(t.id, ana, "", kZpl + "^FO1,1^FD{{preco}}^FS", two, {}));
  open(t.id);
  ASSERT_TRUE(showsNumbers({"v3", "v2", "v1"}));
  // Moves the focus to the screen itself, so that no button is drawn as focused in the screenshot.
  history->setFocusPolicy(Qt::ClickFocus);
  history->setFocus();
  testsupport::drainEvents();
  testsupport::saveScreenshot(&window, "template_version_history");
}

}  // namespace
