/*
 * Runs the print log's providers against a test session's backend: prints go in through the use
 * case, and the rows, summary and filters are read back through the session container. The fixture
 * signs a user up before each test; a test that prints first calls furnish(), which fills the
 * workspace, template, fichela and printer that the print helpers use. State arrives
 * asynchronously, so tests wait on a condition before they check it. Where record order matters,
 * the backend clock is moved on between prints. Injected faults and delays on the backend stand
 * for refused or slow reads, and must be set before the read they are meant to hit.
 */
#include <gtest/gtest.h>

#include <QTimer>

#include <QCoroTimer>

#include "features/fichelas/application/fichela_providers.h"
#include "features/fichelas/data/fichela_repository.h"
#include "features/impressoras/data/impressora_repository.h"
#include "features/print/application/print_providers.h"
#include "features/printlog/application/print_log_providers.h"
#include "features/printlog/data/print_log_repository.h"
#include "features/templates/data/template_repository.h"
#include "features/workspace_session.h"

using firestore::FaultInjectingFirestore;
using sessiontest::device;

namespace {

// The pointer is a parameter, so it is copied into the coroutine's own frame and stays valid while
// suspended. A lambda that was itself the coroutine would read its captures from the lambda
// object, which may be gone by then. The timer itself must outlive the wait.
QCoro::Task<void> waitForTimeout(QTimer* timer) { co_await qCoro(timer).waitForTimeout(); }

// Keeps a line of text for each job instead of reaching a device, so a test can compare what would
// have been printed and where.
class RecordingPrinter final : public usb::PrinterService {
 public:
  QCoro::Task<void> print(int copies, QString usbIdentifier, QString zpl) override {
    // Five copies for the device 0x0A5F:0x0120 become "5 × 0x0A5F:0x0120"; the label text itself
    // is not kept.
    jobs.push_back(QStringLiteral("%1 × %2").arg(copies).arg(usbIdentifier));
    (void)zpl;
    // Turns the body into a coroutine. Without it this would be an ordinary function that has to
    // build and return a Task itself.
    co_return;
  }
  QStringList jobs;
};

class PrintLogCells : public ::testing::Test {
 protected:
  void SetUp() override {
    // The factory captures the fixture and hands out the one shared printer, so the jobs a print
    // leaves are those the test reads. It is in place before a test body runs.
    print::installPrinterServiceFactory([this] { return printer; });
    ana = session.signUp("ana@example.com", "Ana");
  }
  // The installed factory points at this fixture, so an empty one replaces it before the fixture
  // is destroyed.
  void TearDown() override { print::installPrinterServiceFactory({}); }

  // A workspace with a template, a fichela of it and a connected printer.
  void furnish() {
    alpha = session.createWorkspace("alpha", ana);
    // The ASSERT macros return without a value, so this helper has to be void and leaves its
    // results in the fixture's members.
    ASSERT_TRUE(session.waitForActive(alpha.workspace.id));
    templates::TemplateRepository templates(*session.backend.store);
    // The template's only variable is produto; the fichela below supplies its value, "Queijo
    // minas".
    etiqueta = testsupport::run(templates.createTemplate(
        alpha.workspace.id, ana, "Etiqueta", "^XA^FO10,10^FD{{produto}}^FS^XZ",
        {templates::TemplateVariable::create("produto")}, templates::LabelDimensions{}));
    fichelas::FichelaRepository fichelas(*session.backend.store);
    fichelas::ValoresMap valores{{"produto", "Queijo minas"}};
    queijo = testsupport::run(
        fichelas.createFichela(alpha.workspace.id, ana, "Queijo", etiqueta.id, {}, std::optional(valores)));
    // The USB identifier is the same text as the connected device's below. With the device list
    // emptied, a print of this printer fails as "Impressora não encontrada".
    zebra = testsupport::run(impressoras::ImpressoraRepository(session.backend.store)
                                 .createImpressora("Zebra", "ZD220", "0x0A5F:0x0120", alpha.workspace.id));
    session.devices->devices = {device("0x0A5F:0x0120")};
  }

  // Reads the provider's state at the moment of the call and returns it by value. Two calls may
  // therefore see different states, which is what lets a wait poll it.
  cells::AsyncValue<QList<printlog::PrintLogListItem>> items() {
    return session.container.read(printlog::printLogListItemsProvider);
  }
  // Loading and error states do not count as rows. Waiting for 0 thus means a list that was read
  // and is empty, not one still on its way.
  bool waitForRows(qsizetype n) {
    return testsupport::waitUntil([&] { return items().hasValue() && items().value().size() == n; });
  }
  // Prints Queijo, or the fichela given.
  QCoro::Task<void> print(std::int64_t quantidade, std::optional<QString> fichelaId = std::nullopt) {
    const usb::UsbDeviceList devices = session.devices->devices;
    return session.container.read(print::printLabelUseCaseProvider)
        ->execute(devices, fichelaId.value_or(queijo.id), zebra.id, quantidade, ana, alpha.workspace.id);
  }
  // Made from the same template as Queijo, so furnish() has to come first.
  fichelas::LabelFichela anotherFichela(const QString& nome) {
    return testsupport::run(fichelas::FichelaRepository(*session.backend.store)
                                .createFichela(alpha.workspace.id, ana, nome, etiqueta.id, {},
                                               fichelas::ValoresMap{{"produto", "x"}}));
  }
  // The fichela name of the newest listed record of that fichela; "<not listed>" when none is.
  std::optional<QString> nameOf(const QString& fichelaId) {
    const auto state = items();
    if (!state.hasValue()) return QStringLiteral("<not listed>");
    const auto listed = state.value();
    for (const printlog::PrintLogListItem& item : listed)
      if (item.record.fichelaId == fichelaId) return item.fichelaName;
    // Kept apart from nullopt, which means a listed record without a name. A wait for a name or
    // for its loss cannot mistake an absent row for either.
    return QStringLiteral("<not listed>");
  }
  // Replaces the whole filter. To change one part, pass the result of copyWith() on the current
  // one.
  void setFilters(printlog::PrintLogFilters filters) {
    session.container.notifier(printlog::printLogFiltersProvider).setState(filters);
  }

  sessiontest::Session session;
  // Shared because the installed factory returns the same object to the print code while the test
  // goes on reading its jobs.
  std::shared_ptr<RecordingPrinter> printer = std::make_shared<RecordingPrinter>();
  QString ana;
  workspace::UserWorkspace alpha;
  templates::LabelTemplate etiqueta;
  fichelas::LabelFichela queijo;
  impressoras::LabelImpressora zebra;
};

TEST_F(PrintLogCells, WithoutAnActiveWorkspaceTheLogIsEmptyAndSumsToZero) {
  // The user is signed in but has no workspace; the empty id is how the session reports that none
  // is active.
  ASSERT_TRUE(session.waitForActive(""));
  ASSERT_TRUE(waitForRows(0));
  const auto summary = session.container.read(printlog::printLogSummaryProvider);
  ASSERT_TRUE(summary.hasValue());
  EXPECT_EQ(summary.value().totalQuantity, 0);
  EXPECT_TRUE(summary.value().quantityByTemplate.empty());
}

// Builds three records from the same fichela: a print of 5, its reprint, and a failed attempt at
// 2. The later checks on order, totals and names all rest on these.
TEST_F(PrintLogCells, PrintsAndReprintsThroughTheCellsAreListedWithTheirNames) {
  furnish();
  testsupport::run(print(5));
  ASSERT_TRUE(waitForRows(1));
  // The row can be listed before its fichela name has been read, so the name needs a wait of its
  // own.
  ASSERT_TRUE(testsupport::waitUntil([&] { return items().value()[0].fichelaName == QString("Queijo"); }));
  const printlog::PrintLogListItem first = items().value()[0];
  EXPECT_EQ(first.templateName, QString("Etiqueta"));
  EXPECT_EQ(first.impressoraName, QString("Zebra"));
  EXPECT_EQ(first.userName, QString("Ana"));
  EXPECT_EQ(first.reprintRef, std::nullopt);
  EXPECT_EQ(first.record.status, printlog::PrintLogStatus::sucesso);
  EXPECT_EQ(printer->jobs, QStringList{"5 × 0x0A5F:0x0120"});

  // Gives the reprint a later time than the print. The list is newest first, so the new record is
  // then at index 0.
  session.backend.clock.advance(std::chrono::seconds(1));
  testsupport::run(session.container.read(print::reprintServiceProvider)
                       ->reprint(session.devices->devices, first.record.id, ana, alpha.workspace.id));
  ASSERT_TRUE(waitForRows(2));
  // The reference is "#" and the first six characters of the original record's id.
  EXPECT_EQ(items().value()[0].reprintRef, "#" + first.record.id.left(6));

  session.backend.clock.advance(std::chrono::seconds(1));
  // With no device connected the print throws, yet the attempt is logged all the same: the third
  // row carries the reason.
  session.devices->devices = {};
  EXPECT_THROW(testsupport::run(print(2)), print::PrintException);
  ASSERT_TRUE(waitForRows(3));
  EXPECT_EQ(items().value()[0].record.motivoFalha, QString("Impressora não encontrada"));

  // Failed attempts and reprints count in the totals.
  ASSERT_TRUE(testsupport::waitUntil([&] {
    // 5 printed, 5 reprinted and 2 failed make 12.
    const auto s = session.container.read(printlog::printLogSummaryProvider);
    return s.hasValue() && s.value().totalQuantity == 12;
  }));
  // One pair only, since the three records share a template.
  const std::vector<std::pair<QString, std::int64_t>> byTemplate{{etiqueta.id, 12}};
  EXPECT_EQ(session.container.read(printlog::printLogSummaryProvider).value().quantityByTemplate, byTemplate);

  // A deleted printer leaves its records without a printer name.
  testsupport::run(impressoras::ImpressoraRepository(session.backend.store).deleteImpressora(zebra.id));
  // The record outlives the printer it refers to: only the printer's name goes, while the row and
  // its fichela name stay.
  ASSERT_TRUE(testsupport::waitUntil([&] { return !items().value()[0].impressoraName; }));
  EXPECT_EQ(items().value()[0].fichelaName, QString("Queijo"));
}

TEST_F(PrintLogCells, FiltersRestartTheQueryAndSurviveAWorkspaceSwitch) {
  furnish();
  testsupport::run(print(1));
  ASSERT_TRUE(waitForRows(1));

  setFilters(printlog::PrintLogFilters::empty().copyWith({.userId = QString("someone-else")}));
  ASSERT_TRUE(waitForRows(0));
  // A change left unset keeps the old value, so dropping the user takes clearUserId; setting
  // templateId alone would still filter by "someone-else" and list nothing.
  setFilters(session.container.read(printlog::printLogFiltersProvider)
                 .copyWith({.templateId = etiqueta.id, .clearUserId = true}));
  ASSERT_TRUE(waitForRows(1));

  // Setting the same filter again still counts as a change (the filter has no equality): a new query.
  const int before = session.backend.faults->injectedCount();
  // The fault works as a detector: it can only be met by a listen on print_log opened after this
  // point. If the same filter were ignored, the old rows would stay and the wait for an error
  // below would run out.
  session.backend.faults->fail(FaultInjectingFirestore::Operation::Listen, "print_log", "unavailable");
  setFilters(session.container.read(printlog::printLogFiltersProvider));
  ASSERT_TRUE(testsupport::waitUntil([&] { return items().hasError(); }));
  EXPECT_EQ(session.backend.faults->injectedCount(), before + 1);
  // The summary passes on the list's own error instead of a total over nothing.
  EXPECT_EQ(session.container.read(printlog::printLogSummaryProvider).error(), items().error());

  const auto beta = session.createWorkspace("beta", ana);
  session.select(beta);
  ASSERT_TRUE(session.waitForActive(beta.workspace.id));
  // The template filter stays as it was after the switch. Beta has no records, so the list is
  // empty there, and the earlier error is gone too.
  EXPECT_EQ(session.container.read(printlog::printLogFiltersProvider).templateId, etiqueta.id);
  ASSERT_TRUE(waitForRows(0));

  const printlog::PrintLogFilters cleared =
      session.container.notifier(printlog::printLogFiltersProvider).clear();
  EXPECT_FALSE(cleared.userId || cleared.templateId || cleared.startDate || cleared.endDate);
}

TEST_F(PrintLogCells, TheLogNamesItsFichelasWithoutTheWorkspacesFichelaList) {
  furnish();
  const fichelas::LabelFichela gone = anotherFichela("Antiga");
  testsupport::run(print(1));
  testsupport::run(print(2, gone.id));
  // Deleted after its print was logged, which leaves a record whose fichela id no longer leads to
  // a name.
  testsupport::run(fichelas::FichelaRepository(*session.backend.store).deleteFichela(gone.id, ana));
  // The whole list cannot be read: the names come all the same.
  session.backend.faults->failAlways(FaultInjectingFirestore::Operation::Listen, "fichelas",
                                     "permission-denied");
  ASSERT_TRUE(waitForRows(2));
  // The list is copied out first: a range over a member of the temporary that items() returns would dangle.
  ASSERT_TRUE(testsupport::waitUntil([&] {
    const auto listed = items().value();
    for (const printlog::PrintLogListItem& item : listed)
      if (item.record.fichelaId == queijo.id && item.fichelaName == QString("Queijo")) return true;
    return false;
  }));
  const auto listed = items().value();
  for (const printlog::PrintLogListItem& item : listed)
    if (item.record.fichelaId == gone.id) {
      EXPECT_EQ(item.fichelaName, std::nullopt) << "a deleted fichela";
    }
  // Stronger than the refused listen above: the provider of the whole list was never even created
  // in the container.
  EXPECT_FALSE(session.container.contains(fichelas::workspaceFichelasProvider));
}

// Every state the log passes through, from its first read (names read at open) to a record of a fichela it
// has not named yet (a name read while the log is live): a row without a name is marked as waiting for it,
// never shown with the stand-in.
TEST_F(PrintLogCells, NoListedRowShowsAStandInWhileItsNameIsOnItsWay) {
  furnish();
  const fichelas::LabelFichela presunto = anotherFichela("Presunto");
  testsupport::run(print(1));
  QStringList nameless;
  const cells::Subscription watching = session.container.listen(
      printlog::printLogListItemsProvider,
      [&](const auto&, const cells::AsyncValue<QList<printlog::PrintLogListItem>>& next) {
        if (!next.hasValue()) return;
        for (const printlog::PrintLogListItem& item : next.value())
          if (!item.fichelaName && !item.fichelaNamePending) nameless << item.record.fichelaId;
      },
      cells::ListenOptions{.fireImmediately = true});
  ASSERT_TRUE(waitForRows(1));
  ASSERT_TRUE(testsupport::waitUntil([&] { return nameOf(queijo.id) == QString("Queijo"); }));

  session.backend.clock.advance(std::chrono::seconds(1));
  testsupport::run(print(1, presunto.id));
  ASSERT_TRUE(waitForRows(2));
  ASSERT_TRUE(testsupport::waitUntil([&] { return nameOf(presunto.id) == QString("Presunto"); }));
  // Presunto was printed a second later than Queijo, so its row is the one at index 0.
  EXPECT_FALSE(items().value()[0].fichelaNamePending);
  EXPECT_TRUE(nameless.isEmpty()) << nameless.join(", ").toStdString();
}

// A slow name read holds back no row: the new record is listed at once, waiting for its name, and named when
// the read comes; the rows already named keep their names meanwhile.
TEST_F(PrintLogCells, ASlowNameReadHoldsBackNoRow) {
  furnish();
  const fichelas::LabelFichela presunto = anotherFichela("Presunto");
  testsupport::run(print(1));
  const cells::Subscription watching = session.container.listen(printlog::printLogListItemsProvider, [](auto&&...) {});
  ASSERT_TRUE(testsupport::waitUntil([&] { return nameOf(queijo.id) == QString("Queijo"); }));

  // Used as a gate, not a delay: an hour is far longer than the test, so fichela reads stay held
  // until the timer is restarted with 0.
  QTimer slow;
  slow.setSingleShot(true);
  slow.start(std::chrono::hours(1));
  session.backend.faults->delayGets("fichelas", [timer = &slow] { return waitForTimeout(timer); });
  // Logged by another client: the print itself would read the fichela through the slow connection.
  session.backend.clock.advance(std::chrono::seconds(1));
  testsupport::run(printlog::PrintLogRepository(session.backend.store)
                       .createLog(printlog::PrintLogEntry{alpha.workspace.id, presunto.id, presunto.versaoAtual,
                                                          etiqueta.id, "tv", zebra.id, 3,
                                                          printlog::PrintLogStatus::sucesso, ana, std::nullopt,
                                                          std::nullopt}));
  ASSERT_TRUE(waitForRows(2));
  // Copied once, so the three checks below look at the same state.
  const printlog::PrintLogListItem waiting = items().value()[0];
  EXPECT_EQ(waiting.record.fichelaId, presunto.id);
  EXPECT_EQ(waiting.fichelaName, std::nullopt);
  EXPECT_TRUE(waiting.fichelaNamePending);
  EXPECT_EQ(nameOf(queijo.id), QString("Queijo"));

  // Restarting the running timer with 0 lets it fire on the next turn of the event loop, which
  // releases the held read.
  slow.start(0);
  ASSERT_TRUE(testsupport::waitUntil([&] { return nameOf(presunto.id) == QString("Presunto"); }));
  EXPECT_FALSE(items().value()[0].fichelaNamePending);
  // The delay holds a pointer to the timer, a local of this test, while the session lives on until
  // the fixture ends. It has to be removed before the timer goes.
  session.backend.faults->clear();
}

// A teammate renames a named fichela, then deletes it, while the log is open: its rows follow at once, and
// without the workspace's fichela list; the other fichela's rows keep their name.
TEST_F(PrintLogCells, NamesFollowARenameAndADeletionWhileTheLogIsOpen) {
  furnish();
  const fichelas::LabelFichela presunto = anotherFichela("Presunto");
  testsupport::run(print(1));
  session.backend.clock.advance(std::chrono::seconds(1));
  testsupport::run(print(2, presunto.id));
  const cells::Subscription watching = session.container.listen(printlog::printLogListItemsProvider, [](auto&&...) {});
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return nameOf(queijo.id) == QString("Queijo") && nameOf(presunto.id) == QString("Presunto"); }));

  // The teammate's machine: another connection to the same database.
  const std::shared_ptr<firestore::Firestore> teammate = session.backend.openStore();
  // The repository is given the store by reference, so the shared pointer above has to stay alive
  // as long as it is used.
  fichelas::FichelaRepository theirs(*teammate);
  testsupport::run(theirs.editFichela(queijo.id, ana, "Queijo curado", {}, fichelas::ValoresMap{{"produto", "x"}}));
  ASSERT_TRUE(testsupport::waitUntil([&] { return nameOf(queijo.id) == QString("Queijo curado"); }));
  EXPECT_EQ(nameOf(presunto.id), QString("Presunto"));

  testsupport::run(theirs.deleteFichela(queijo.id, ana));
  ASSERT_TRUE(testsupport::waitUntil([&] {
    const auto listed = items().value();
    // Both conditions count: a row without a name that is still pending would only mean that a
    // read is under way, not that the deletion has been seen.
    for (const printlog::PrintLogListItem& item : listed)
      if (item.record.fichelaId == queijo.id) return !item.fichelaName && !item.fichelaNamePending;
    return false;
  }));
  EXPECT_EQ(nameOf(presunto.id), QString("Presunto"));
  EXPECT_FALSE(session.container.contains(fichelas::workspaceFichelasProvider));
}

// The fault is set after the print, which reads the fichela itself and would fail with it, and
// before the log is first read.
TEST_F(PrintLogCells, AFailedNameSourceOnlyLosesItsNames) {
  furnish();
  testsupport::run(print(1));
  session.backend.faults->failAlways(FaultInjectingFirestore::Operation::Get, "fichelas",
                                     "permission-denied");
  ASSERT_TRUE(waitForRows(1));
  EXPECT_EQ(items().value()[0].fichelaName, std::nullopt);
  // The template's name comes from another source, so it survives the refused fichela reads.
  EXPECT_EQ(items().value()[0].templateName, QString("Etiqueta"));
}

}  // namespace
