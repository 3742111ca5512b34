/*
 * Drives an ImpressoraSelector in a test window against a test session, covering its choice,
 * empty, loading and failed views. Printers go in through the repository and reach the combo box
 * by way of the list provider; a choice leaves through the callback that Owner installs, and Owner
 * hands it back with setSelectedId or withholds it. The fixture's tests wait for the list before
 * building a selector, because what is reported depends on what is listed. The automatic report
 * comes on a later event-loop turn, so events are drained before reports are counted. The last
 * test renders the status dot and samples its pixels.
 */
#include <QComboBox>
#include <QProgressBar>

#include <gtest/gtest.h>

#include "features/impressoras/application/impressora_providers.h"
#include "features/impressoras/data/impressora_repository.h"
#include "features/impressoras/presentation/impressora_selector.h"
#include "features/impressoras/presentation/printer_status_dot.h"
#include "features/screen_window.h"
#include "features/workspace_session.h"

using firestore::FaultInjectingFirestore;
using sessiontest::device;
using View = impressoras::ImpressoraSelector::View;

namespace {

using theme::AppTheme;

// The owner of a selector: keeps the choice, records every report and, when asked, passes it back.
struct Owner {
  // Read by make() as the selector's starting choice, so set it before that call; nullopt means
  // nothing is chosen.
  std::optional<QString> selectedId;
  QList<std::optional<QString>> reports;
  bool passBack = true;
  impressoras::ImpressoraSelector* selector = nullptr;

  // The callback holds `this`, so the Owner must stay at its address while events that could bring
  // a report are processed.
  impressoras::ImpressoraSelector* make(cells::Container& container, QWidget* parent) {
    selector = new impressoras::ImpressoraSelector(container, selectedId, parent);
    selector->setOnChanged([this](std::optional<QString> id) {
      reports.append(id);
      if (!passBack) return;
      selectedId = id;
      selector->setSelectedId(id);
    });
    return selector;
  }
};

class ImpressoraSelectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ana = session.signUp("ana@example.com", "Ana");
    alpha = session.createWorkspace("Galpão", ana);
    ASSERT_TRUE(session.waitForActive(alpha.workspace.id));
  }
  impressoras::LabelImpressora addPrinter(const QString& nome, const QString& modelo,
                                          const QString& identifier) {
    return testsupport::run(impressoras::ImpressoraRepository(session.backend.store)
                                .createImpressora(nome, modelo, identifier, alpha.workspace.id));
  }
  // Waits until the printer list holds `n` printers, so a selector made now starts from it.
  void waitForPrinters(qsizetype n) {
    // hasValue() guards value(), so a loading or failed list counts as not there yet. With n = 0
    // this tells a loaded empty list from one still on its way.
    ASSERT_TRUE(testsupport::waitUntil([&] {
      const auto s = session.container.read(impressoras::impressoraListItemsProvider);
      return s.hasValue() && s.value().size() == n;
    }));
  }
  // No events are drained here, so the caller can look at the selector before its deferred report
  // goes out.
  impressoras::ImpressoraSelector* make(Owner& owner) {
    impressoras::ImpressoraSelector* s = owner.make(session.container, &ui.window);
    ui.layout->addWidget(s);
    ui.window.show();
    return s;
  }

  // Declared before the window: members are destroyed in reverse order, so widgets that refer to
  // the session's container go first.
  sessiontest::Session session;
  screentest::Window ui;
  QString ana;
  workspace::UserWorkspace alpha;
};

TEST_F(ImpressoraSelectorTest, TheOnlyPrinterIsShownAtOnceAndReportedOnce) {
  const impressoras::LabelImpressora zebra = addPrinter("Zebra", "ZD220", "0x0A5F:0x0120");
  waitForPrinters(1);
  Owner owner;
  impressoras::ImpressoraSelector* selector = make(owner);
  ASSERT_EQ(selector->view(), View::Choice);
  EXPECT_EQ(selector->comboBox()->currentText(), "Zebra · ZD220");
  EXPECT_TRUE(owner.reports.isEmpty());  // not before the current event is done
  testsupport::drainEvents();
  EXPECT_EQ(owner.reports, (QList<std::optional<QString>>{zebra.id}));
  // Passed back: nothing more is reported, whatever changes.
  session.connect({device("0x0A5F:0x0120")});
  testsupport::drainEvents();
  // The device coming online changes the list entry, yet the printer already chosen is not
  // reported a second time.
  EXPECT_EQ(owner.reports.size(), 1);
  EXPECT_EQ(selector->comboBox()->currentText(), "Zebra · ZD220");
}

TEST_F(ImpressoraSelectorTest, TwoPrintersWithoutAChoiceShowTheHintAndReportOnlyChoices) {
  // Zebra is created first but expected second, so creation order cannot satisfy the order check
  // below.
  const impressoras::LabelImpressora zebra = addPrinter("Zebra", "ZD220", "0x0A5F:0x0120");
  const impressoras::LabelImpressora argox = addPrinter("Argox", "OS-214", "0x1664:0x015B");
  waitForPrinters(2);
  Owner owner;
  owner.passBack = false;
  impressoras::ImpressoraSelector* selector = make(owner);
  testsupport::drainEvents();
  QComboBox* combo = selector->comboBox();
  EXPECT_EQ(combo->currentIndex(), -1);
  EXPECT_EQ(combo->placeholderText(), "Selecione a impressora");
  EXPECT_TRUE(owner.reports.isEmpty());
  ASSERT_EQ(combo->count(), 2);
  EXPECT_EQ(combo->itemText(0), "Argox · OS-214");  // the list's order, by name
  EXPECT_EQ(combo->itemText(1), "Zebra · ZD220");

  // A choice is reported; the field keeps showing the owner's choice until it is passed back.
  Q_EMIT combo->activated(1);
  // Emitting the signal by hand does not move currentIndex, hence the -1 below. No events are
  // drained first: a user's choice is reported at once, unlike the automatic one.
  EXPECT_EQ(owner.reports, (QList<std::optional<QString>>{zebra.id}));
  EXPECT_EQ(combo->currentIndex(), -1);
  selector->setSelectedId(zebra.id);
  EXPECT_EQ(combo->currentText(), "Zebra · ZD220");
  (void)argox;
}

TEST_F(ImpressoraSelectorTest, AChoiceThatIsNotListedShowsTheHintAndIsNotReplaced) {
  addPrinter("Zebra", "ZD220", "0x0A5F:0x0120");
  waitForPrinters(1);
  Owner owner;
  // With one printer and no choice the selector would pick that printer itself; an id that matches
  // nothing still counts as a choice and prevents it.
  owner.selectedId = QStringLiteral("printer-of-another-workspace");
  impressoras::ImpressoraSelector* selector = make(owner);
  testsupport::drainEvents();
  EXPECT_EQ(selector->validSelection(), std::nullopt);
  EXPECT_EQ(selector->comboBox()->currentIndex(), -1);
  EXPECT_TRUE(owner.reports.isEmpty());
}

TEST_F(ImpressoraSelectorTest, AnEmptyWorkspaceSaysSoAndNeverReports) {
  waitForPrinters(0);
  Owner owner;
  impressoras::ImpressoraSelector* selector = make(owner);
  testsupport::drainEvents();
  EXPECT_EQ(selector->view(), View::Empty);
  EXPECT_EQ(selector->message(), "Nenhuma impressora cadastrada neste workspace.");
  EXPECT_TRUE(owner.reports.isEmpty());
}

TEST_F(ImpressoraSelectorTest, ASelectorGoneBeforeTheFrameEndsReportsNothing) {
  addPrinter("Zebra", "ZD220", "0x0A5F:0x0120");
  waitForPrinters(1);
  Owner owner;
  // Deleted with no event turn in between, while the automatic report for the single printer is
  // still due. It must die with the selector.
  delete make(owner);
  testsupport::drainEvents();
  EXPECT_TRUE(owner.reports.isEmpty());
}

TEST_F(ImpressoraSelectorTest, APrinterGoingOfflineKeepsItsEntryAndPlace) {
  const impressoras::LabelImpressora zebra = addPrinter("Zebra", "ZD220", "0x0A5F:0x0120");
  addPrinter("Argox", "OS-214", "0x1664:0x015B");
  session.connect({device("0x0A5F:0x0120")});
  // Index 1 is Zebra, since Argox sorts first; the size check before it keeps the index in range.
  ASSERT_TRUE(testsupport::waitUntil([&] {
    const auto s = session.container.read(impressoras::impressoraListItemsProvider);
    return s.hasValue() && s.value().size() == 2 && s.value()[1].isOnline;
  }));
  Owner owner;
  owner.selectedId = zebra.id;
  impressoras::ImpressoraSelector* selector = make(owner);
  QComboBox* combo = selector->comboBox();
  // Samples a point inside the dot at whatever scale the icon comes: a 12×8 image is read at (4,
  // 4), a 24×16 one at (8, 8). QColor drops the alpha, so the result compares with the opaque
  // theme colours.
  const auto dotColourOf = [&](int index) {
    const QImage image = combo->itemIcon(index).pixmap(QSize(12, 8)).toImage();
    return QColor(image.pixel(image.width() / 12 * 4, image.height() / 2)).rgb() | 0xFF000000;
  };
  EXPECT_EQ(combo->currentText(), "Zebra · ZD220");
  EXPECT_EQ(dotColourOf(1), AppTheme::success);
  EXPECT_EQ(dotColourOf(0), AppTheme::error);
  session.connect({});
  // The icon is fetched anew on each poll, so the change is seen once the entry has been updated.
  ASSERT_TRUE(testsupport::waitUntil([&] { return dotColourOf(1) == AppTheme::error; }));
  EXPECT_EQ(combo->itemText(1), "Zebra · ZD220");
  EXPECT_EQ(combo->currentIndex(), 1);
  EXPECT_TRUE(owner.reports.isEmpty());
}

TEST(ImpressoraSelectorStates, LoadingThenFailure) {
  sessiontest::Session session;
  screentest::Window ui;
  // Set before the workspace exists, so no listen on the collection can succeed first. The
  // fixture's SetUp would create the workspace too early for that.
  session.backend.faults->failAlways(FaultInjectingFirestore::Operation::Listen, "impressoras",
                                     "permission-denied");
  const QString ana = session.signUp("ana@example.com", "Ana");
  const auto alpha = session.createWorkspace("Galpão", ana);
  ASSERT_TRUE(session.waitForActive(alpha.workspace.id));
  Owner owner;
  impressoras::ImpressoraSelector* selector = owner.make(session.container, &ui.window);
  // Nothing has read the printers yet: the first answer is still to come.
  EXPECT_EQ(selector->view(), View::Loading);
  EXPECT_EQ(selector->progressBar()->maximumHeight(), 2);
  ui.show(selector);
  ASSERT_TRUE(testsupport::waitUntil([&] { return selector->view() == View::Failed; }));
  EXPECT_EQ(selector->message(), "Não foi possível carregar impressoras.");
  EXPECT_TRUE(owner.reports.isEmpty());
}

TEST(PrinterStatusDotLook, GreenOnlineRedOfflineAtItsSize) {
  screentest::Window ui;
  for (const bool online : {true, false}) {
    impressoras::PrinterStatusDot dot(online, 10);
    EXPECT_EQ(dot.size(), QSize(10, 10));
    const QImage image = dot.grab().toImage();
    EXPECT_EQ(image.pixel(5, 5) | 0xFF000000, online ? AppTheme::success : AppTheme::error);
    // The corner is about 7 pixels from the centre, beyond the radius of 5, so it must stay
    // transparent.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);  // a disc, not a square
  }
}

}  // namespace
