/*
 * Exercises the print log screen with real log entries, made by running the print use case against
 * a fake printer. SetUp builds a workspace, two templates with one fichela for each, a printer and
 * its connected device; tests then print, open the screen and compare rows, summary, filters and
 * reprint messages. The fake printer can hold a job or fail it, which exposes the states a reprint
 * passes through. The session's clock is moved on before each entry, so the newest-first order is
 * well defined and rows can be found by position. Rows, filter choices and the summary settle
 * separately, so each is waited for before it is checked.
 */
#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <QCoroTimer>

#include "features/fichelas/data/fichela_repository.h"
#include "features/impressoras/data/impressora_repository.h"
#include "features/log/application/print_log_providers.h"
#include "features/log/presentation/print_log_screen.h"
#include "features/print/application/print_providers.h"
#include "features/screen_window.h"
#include "features/templates/data/template_repository.h"
#include "features/workspace_session.h"
#include "services/usb/printer_exception.h"
#include "shared/widgets/placeholder_section.h"
#include "shared/widgets/progress_ring.h"
#include "shared/widgets/shell_page.h"

using firestore::FaultInjectingFirestore;
using screentest::buttonWithText;
using sessiontest::device;

namespace {

// A printer that takes every job, or fails the next one with a transport sentence, or holds jobs until
// released.
class FakePrinter final : public usb::PrinterService {
 public:
  // A held job waits on the gate before anything else, so a failure or a record comes after
  // release. A job that fails is not added to jobs.
  QCoro::Task<void> print(int copies, QString usbIdentifier, QString zpl) override {
    (void)zpl;
    if (hold) {
      gate.setSingleShot(true);
      // The hour is just long enough not to run out during a test. While the timer is active, a
      // job is known to have reached the printer, which tests use as their signal.
      gate.start(std::chrono::hours(1));
      co_await qCoro(&gate).waitForTimeout();
    }
    if (failNext) {
      // Takes the sentence and clears it before throwing, so exactly one job fails and the next
      // goes through.
      const QString sentence = *std::exchange(failNext, std::nullopt);
      throw usb::PrinterException(sentence);
    }
    // Three copies for the Zebra are recorded as "3 × 0x0A5F:0x0120".
    jobs.append(QStringLiteral("%1 × %2").arg(copies).arg(usbIdentifier));
  }
  // Restarts the same timer at zero, so the waiting job resumes on the next event-loop turn and
  // not inside this call. Hold is cleared first, so later jobs pass straight through.
  void release() {
    hold = false;
    gate.start(0);
  }
  QStringList jobs;
  std::optional<QString> failNext;
  bool hold = false;
  QTimer gate;
};

// Gives an empty string for a hidden label as well as for a missing one, so a row may keep an
// unused label. Visibility is judged relative to the given row, whether or not the window itself
// is showing.
QString text(QWidget* root, const char* name) {
  auto* label = root->findChild<QLabel*>(QLatin1String(name));
  return label && label->isVisibleTo(root) ? label->text() : QString();
}

class PrintLogScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed before anything in the session can ask for a printer. It captures the fixture, so
    // TearDown has to take it out again.
    printdefaults::installPrinterServiceFactory([this] { return printer; });
    ana = session.signUp("ana@example.com", "Ana Souza");
    alpha = session.createWorkspace("Galpão", ana);
    ASSERT_TRUE(session.waitForActive(alpha.workspace.id));
    TemplateRepository templates(*session.backend.store);
    etiqueta = testsupport::run(templates.createTemplate(
        alpha.workspace.id, ana, "Etiqueta gôndola", "^XA^FO10,10^FD{{produto}}^FS^XZ",
        {TemplateVariable::create("produto")}, LabelDimensions{}));
    caixa = testsupport::run(
        templates.createTemplate(alpha.workspace.id, ana, "Caixa master", "^XA^FO10,10^FD{{produto}}^FS^XZ",
                                 {TemplateVariable::create("produto")}, LabelDimensions{}));
    FichelaRepository fichelas(*session.backend.store);
    ValoresMap queijoValores{{"produto", "Queijo minas"}};
    // The two fichelas use different templates, so filtering by template leaves the entries of
    // just one of them.
    queijo = testsupport::run(fichelas.createFichela(alpha.workspace.id, ana, "Queijo minas frescal",
                                                     etiqueta.id, {}, std::optional(queijoValores)));
    ValoresMap boloValores{{"produto", "Bolo de fubá"}};
    bolo = testsupport::run(fichelas.createFichela(alpha.workspace.id, ana, "Bolo de fubá", caixa.id, {},
                                                   std::optional(boloValores)));
    zebra =
        testsupport::run(ImpressoraRepository(session.backend.store)
                             .createImpressora("Zebra balcão", "ZD220", "0x0A5F:0x0120", alpha.workspace.id));
    latestConnectedUsbDevices(session.container);  // starts the polling
    session.connect({device("0x0A5F:0x0120")});
    // print() passes on the latest device list, so the printer must be in it before the first test
    // prints.
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return latestConnectedUsbDevices(session.container).size() == 1; }));
  }
  // The installed factory refers to this fixture; left in place, it could be called after the
  // fixture is gone.
  void TearDown() override { printdefaults::installPrinterServiceFactory({}); }

  // One print through the use case; a failure is logged and swallowed here.
  void print(const LabelFichela& fichela, std::int64_t quantidade) {
    // Puts a minute between entries, so no two share a timestamp and their order in the list is
    // certain.
    session.backend.clock.advance(std::chrono::minutes(1));
    // The published list: the scripted source hands its list over when queried.
    const usb::UsbDeviceList devices = latestConnectedUsbDevices(session.container);
    // The use case throws after logging the failure. Swallowing the exception lets a test create
    // failed entries as easily as good ones.
    try {
      testsupport::run(session.container.read(printLabelUseCaseProvider)
                           ->execute(devices, fichela.id, zebra.id, quantidade, ana, alpha.workspace.id));
    } catch (const PrintException&) {
    }
  }
  // Publishes a new device list and waits until it is the latest.
  void plug(usb::UsbDeviceList list) {
    // Taken before the list is moved from on the next line.
    const qsizetype n = list.size();
    session.connect(std::move(list));
    // The wait compares lengths, so the new list should differ in length from the current one for
    // the wait to mean anything.
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return latestConnectedUsbDevices(session.container).size() == n; }));
  }
  PrintLogScreen* open() {
    screen = ui.show(new PrintLogScreen(AppContext{&session.container, nullptr}));
    return screen;
  }
  // An empty log is shown by the placeholder and not by a list without rows, so zero is tested
  // through the view.
  bool waitForRows(qsizetype n) {
    return testsupport::waitUntil([&] {
      return n == 0 ? screen->view() == PrintLogScreen::View::Placeholder
                    : screen->view() == PrintLogScreen::View::List && screen->rowIds().size() == n;
    });
  }
  // Falls back to an empty list while there is no value, so wait for rows before indexing into the
  // result.
  QList<PrintLogListItem> items() { return session.container.read(printLogListItemsProvider).valueOr({}); }
  static QPushButton* reprintButton(QWidget* row) { return row->findChild<QPushButton*>("reprintButton"); }
  // Emits the signal that a user's pick would cause, since setting the index in code does not.
  // findText gives -1 for an unknown entry; the ASSERT then leaves this helper but not the test.
  static void choose(QComboBox* combo, const QString& entry) {
    const int index = combo->findText(entry);
    ASSERT_GE(index, 0) << entry.toStdString();
    Q_EMIT combo->activated(index);
    testsupport::drainEvents();
  }

  sessiontest::Session session;
  screentest::Window ui;
  // Shared with whoever asks the factory, so a test can steer and inspect the same printer that
  // the use case prints on.
  std::shared_ptr<FakePrinter> printer = std::make_shared<FakePrinter>();
  QString ana;
  workspaces::UserWorkspace alpha;
  LabelTemplate etiqueta;
  LabelTemplate caixa;
  LabelFichela queijo;
  LabelFichela bolo;
  LabelImpressora zebra;
  PrintLogScreen* screen = nullptr;
};

TEST_F(PrintLogScreenTest, AnEmptyLogSaysSoWithoutASummary) {
  open();
  EXPECT_EQ(screen->page()->topbar()->title(), "Log");
  EXPECT_EQ(screen->page()->topbar()->subtitle(), "Histórico de impressões");
  EXPECT_TRUE(screen->page()->topbar()->actions().isEmpty());
  ASSERT_TRUE(waitForRows(0));
  EXPECT_EQ(screen->placeholder()->title(), "Nenhuma impressão registrada ainda.");
  EXPECT_EQ(screen->placeholder()->subtitle(),
            QString("Toda tentativa de impressão aparece aqui, inclusive falhas."));
  EXPECT_EQ(screen->summaryLine(), QString());
  // The button is there to undo filters and stays hidden while none is set.
  EXPECT_FALSE(screen->clearFiltersButton()->isVisible());
  EXPECT_EQ(screen->periodButton()->text(), "Período");
  EXPECT_EQ(screen->userFilter()->currentText(), "Todos");
  EXPECT_EQ(screen->templateFilter()->currentText(), "Todos");
  EXPECT_EQ(screen->userFilter()->width(), 180);
}

TEST_F(PrintLogScreenTest, EntriesShowTheirAttemptNamesAndFallbacks) {
  print(queijo, 5);
  print(queijo, 1);
  // With no device connected, the next print cannot find its printer. That gives the log a failed
  // entry.
  plug({});
  print(bolo, 2);  // not connected: logged as a failure
  plug({device("0x0A5F:0x0120")});
  // The reprint below goes through the service and not through print(), so the clock has to be
  // moved on by hand.
  session.backend.clock.advance(std::chrono::minutes(1));
  open();
  ASSERT_TRUE(waitForRows(3));
  // Newest comes first, so the last row is the earliest print, the one with quantity 5.
  const QString firstPrint = screen->rowIds().back();
  testsupport::run(
      session.container.read(reprintServiceProvider)
          ->reprint(latestConnectedUsbDevices(session.container), firstPrint, ana, alpha.workspace.id));
  ASSERT_TRUE(waitForRows(4));

  // With the newest first, index 0 is the reprint, 1 the failed bolo, 2 the single queijo and 3
  // the first print.
  const QList<PrintLogListItem> listed = items();
  QWidget* reprintRow = screen->row(listed[0].record.id);
  QWidget* failedRow = screen->row(listed[1].record.id);
  QWidget* firstRow = screen->row(firstPrint);
  EXPECT_EQ(text(firstRow, "statusBadge"), "Sucesso");
  // Converted to local time on both sides, so the check holds in whatever time zone the test runs.
  EXPECT_EQ(text(firstRow, "entryTime"),
            listed[3].record.timestamp.toLocalTime().toString("dd/MM/yyyy HH:mm"));
  EXPECT_EQ(text(firstRow, "entryFichela"), "Queijo minas frescal");
  EXPECT_EQ(text(firstRow, "entryDetails"), "Etiqueta gôndola · Zebra balcão · qtd 5");
  EXPECT_EQ(text(firstRow, "entryUser"), "Por Ana Souza");
  // Neither a reprint nor a failure, so both the origin and the reason must be hidden or absent.
  EXPECT_EQ(text(firstRow, "entryOrigin"), QString());
  EXPECT_EQ(text(firstRow, "entryReason"), QString());

  EXPECT_EQ(text(failedRow, "statusBadge"), "Falha");
  EXPECT_EQ(text(failedRow, "entryReason"), "Impressora não encontrada");
  EXPECT_EQ(failedRow->findChild<QLabel*>("entryReason")->palette().color(QPalette::WindowText),
            AppTheme::color(AppTheme::error));
  // A reprint names its source by the first six characters of that entry's id.
  EXPECT_EQ(text(reprintRow, "entryOrigin"), "↳ reimpressão de #" + firstPrint.left(6));
  // A reprint is indented.
  EXPECT_GT(reprintRow->findChild<QLabel*>("entryFichela")->mapTo(reprintRow, QPoint()).x(),
            firstRow->findChild<QLabel*>("entryFichela")->mapTo(firstRow, QPoint()).x());

  // 5 + 1 + 2 + 5 requested; the larger template first.
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->summaryLine().startsWith("13 "); }));
  EXPECT_EQ(screen->summaryLine(), "13 fichela(s) no total (soma de quantidades)");
  // Etiqueta gôndola has 5 + 1 and the reprinted 5, making 11. Caixa master has the 2 that failed:
  // quantities count as requested, printed or not.
  EXPECT_EQ(screen->summaryChips(), (QStringList{"Etiqueta gôndola: 11", "Caixa master: 2"}));
  testsupport::saveScreenshot(&ui.window, "print_log_screen");

  // Names that cannot be looked up fall back; a failure without a reason shows none.
  PrintLogEntry orphan{alpha.workspace.id,
                       "fichela-apagada",
                       "v1",
                       "template-apagado",
                       "tv1",
                       "impressora-apagada",
                       1,
                       PrintLogStatus::falha,
                       "uid-de-ex-membro",
                       std::nullopt,
                       std::nullopt};
  session.backend.clock.advance(std::chrono::minutes(1));
  // Written straight to the log, because the use case works from a fichela and a printer that
  // exist.
  testsupport::run(session.container.read(printLogRepositoryProvider)->createLog(orphan));
  ASSERT_TRUE(waitForRows(5));
  // Written a minute after the rest, so it is the newest and stands at index 0.
  QWidget* orphanRow = screen->row(items()[0].record.id);
  EXPECT_EQ(text(orphanRow, "entryFichela"), "Fichela");
  EXPECT_EQ(text(orphanRow, "entryDetails"), "Template · Impressora · qtd 1");
  // A user who cannot be looked up is shown by id, whereas the other names fall back to a generic
  // word.
  EXPECT_EQ(text(orphanRow, "entryUser"), "Por uid-de-ex-membro");
  EXPECT_EQ(text(orphanRow, "statusBadge"), "Falha");
  EXPECT_EQ(text(orphanRow, "entryReason"), QString());
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->summaryChips().size() == 3; }));
  // A quantity of 1 is the smallest total, so its chip comes last.
  EXPECT_EQ(screen->summaryChips().back(), "Template: 1");
  // Rows are kept across updates.
  EXPECT_EQ(screen->row(firstPrint), firstRow);
}

TEST_F(PrintLogScreenTest, FiltersNarrowTheListAndClearTogether) {
  print(queijo, 1);
  print(bolo, 4);
  open();
  ASSERT_TRUE(waitForRows(2));
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return screen->userFilter()->count() == 2 && screen->templateFilter()->count() == 3; }));
  EXPECT_EQ(screen->userFilter()->itemText(1), "Ana Souza");

  choose(screen->templateFilter(), "Caixa master");
  ASSERT_TRUE(waitForRows(1));
  EXPECT_EQ(text(screen->row(screen->rowIds()[0]), "entryFichela"), "Bolo de fubá");
  EXPECT_TRUE(screen->clearFiltersButton()->isVisible());
  EXPECT_EQ(screen->clearFiltersButton()->text(), "Limpar filtros");
  // The summary follows the filter: bolo's 4 alone, without queijo's 1.
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->summaryLine().startsWith("4 "); }));

  choose(screen->userFilter(), "Ana Souza");
  ASSERT_TRUE(waitForRows(1));
  // "Todos" in one drop-down clears only that filter.
  choose(screen->userFilter(), "Todos");
  EXPECT_EQ(session.container.read(printLogFiltersProvider).userId, std::nullopt);
  EXPECT_EQ(session.container.read(printLogFiltersProvider).templateId, caixa.id);
  EXPECT_EQ(screen->templateFilter()->currentText(), "Caixa master");

  // The period: offered from 1 January 2024 to today, shown in the monospaced face.
  screen->setToday(QDate(2026, 3, 20));
  QTest::mouseClick(screen->periodButton(), Qt::LeftButton);
  testsupport::drainEvents();
  ModalOverlay* picker = ui.dialog();
  ASSERT_NE(picker, nullptr);
  auto* calendar = picker->findChild<QCalendarWidget*>();
  EXPECT_EQ(calendar->minimumDate(), QDate(2024, 1, 1));
  // The upper limit is the day given to setToday, which keeps the test independent of the real
  // date.
  EXPECT_EQ(calendar->maximumDate(), QDate(2026, 3, 20));
  // The first click gives the start of the range and the second its end.
  Q_EMIT calendar->clicked(QDate(2026, 3, 5));
  Q_EMIT calendar->clicked(QDate(2026, 3, 10));
  QTest::mouseClick(buttonWithText<QPushButton>(picker, "Save"), Qt::LeftButton);
  testsupport::drainEvents();
  EXPECT_EQ(screen->periodButton()->text(), "05/03/2026 – 10/03/2026");
  EXPECT_TRUE(screen->periodButton()->styleSheet().contains(AppTypography::monoFamily));
  const PrintLogFilters withPeriod = session.container.read(printLogFiltersProvider);
  // Both ends are kept as local midnight, so endDate marks the start of the last day and not its
  // end.
  EXPECT_EQ(withPeriod.startDate, QDateTime(QDate(2026, 3, 5), QTime(0, 0)));
  EXPECT_EQ(withPeriod.endDate, QDateTime(QDate(2026, 3, 10), QTime(0, 0)));

  // Reopened with the range; closing without one changes nothing.
  QTest::mouseClick(screen->periodButton(), Qt::LeftButton);
  testsupport::drainEvents();
  QTest::mouseClick(buttonWithText<QPushButton>(ui.dialog(), "Cancel"), Qt::LeftButton);
  testsupport::drainEvents();
  EXPECT_EQ(screen->periodButton()->text(), "05/03/2026 – 10/03/2026");

  // One click resets the period and the template together, and both prints come back.
  QTest::mouseClick(screen->clearFiltersButton(), Qt::LeftButton);
  testsupport::drainEvents();
  EXPECT_FALSE(screen->clearFiltersButton()->isVisible());
  EXPECT_EQ(screen->periodButton()->text(), "Período");
  EXPECT_EQ(screen->userFilter()->currentText(), "Todos");
  EXPECT_EQ(screen->templateFilter()->currentText(), "Todos");
  ASSERT_TRUE(waitForRows(2));
}

TEST_F(PrintLogScreenTest, ReprintShowsItsSpinnerAndItsMessage) {
  print(queijo, 3);
  print(bolo, 1);
  open();
  ASSERT_TRUE(waitForRows(2));
  // The bolo print is newer and sits at index 0, so the queijo print with quantity 3 is at index
  // 1.
  const QString three = items()[1].record.id;
  const QString one = items()[0].record.id;

  // Set before the click, so the job stops at the gate and the in-between state can be examined.
  printer->hold = true;
  QTest::mouseClick(reprintButton(screen->row(three)), Qt::LeftButton);
  // Once the gate is running, the job is at the printer and stays there until release(), so the
  // checks below cannot race with its end.
  ASSERT_TRUE(testsupport::waitUntil([&] { return printer->gate.isActive(); }));
  EXPECT_EQ(screen->reprintingId(), three);
  EXPECT_FALSE(reprintButton(screen->row(three))->isEnabled());
  EXPECT_TRUE(screen->row(three)->findChild<ProgressRing*>()->isVisible());
  // Only the row being reprinted is locked; the other can still be clicked.
  EXPECT_TRUE(reprintButton(screen->row(one))->isEnabled());
  printer->release();
  // The wording depends on the quantity: 3 is named in the message, while the single print further
  // down gets a sentence without a number.
  ASSERT_TRUE(testsupport::waitUntil([&] { return ui.snackbar() == "Reimpressão de 3 fichelas enviada"; }));
  // By the time the message shows, the running reprint has been cleared and the button unlocked.
  EXPECT_EQ(screen->reprintingId(), std::nullopt);
  EXPECT_TRUE(reprintButton(screen->row(three))->isEnabled());
  EXPECT_EQ(reprintButton(screen->row(three))->text(), "Reimprimir");
  EXPECT_EQ(printer->jobs.back(), "3 × 0x0A5F:0x0120");
  ui.expireSnackbar();

  QTest::mouseClick(reprintButton(screen->row(one)), Qt::LeftButton);
  ASSERT_TRUE(testsupport::waitUntil([&] { return ui.snackbar() == "Reimpressão enviada com sucesso"; }));
  ui.expireSnackbar();

  // A transport failure shows its sentence unchanged; the spinner clears all the same.
  printer->failNext = QStringLiteral("Falha ao enviar dados para a impressora.");
  QTest::mouseClick(reprintButton(screen->row(one)), Qt::LeftButton);
  // Nothing is added around the printer's own sentence, unlike the fixed text used for other
  // errors below.
  ASSERT_TRUE(
      testsupport::waitUntil([&] { return ui.snackbar() == "Falha ao enviar dados para a impressora."; }));
  EXPECT_EQ(screen->reprintingId(), std::nullopt);
  ui.expireSnackbar();

  // Anything else: the fixed sentence.
  session.backend.faults->fail(FaultInjectingFirestore::Operation::Get, "print_log", "unavailable");
  QTest::mouseClick(reprintButton(screen->row(one)), Qt::LeftButton);
  ASSERT_TRUE(testsupport::waitUntil([&] { return ui.snackbar() == "Não foi possível reimprimir."; }));
  EXPECT_TRUE(reprintButton(screen->row(one))->isEnabled());
}

TEST_F(PrintLogScreenTest, AReprintWhoseRowLeftTheListSaysNothing) {
  print(queijo, 1);
  print(bolo, 1);
  open();
  ASSERT_TRUE(waitForRows(2));
  // Bolo was printed last, so its row is at index 0.
  const QString boloRow = items()[0].record.id;
  printer->hold = true;
  QTest::mouseClick(reprintButton(screen->row(boloRow)), Qt::LeftButton);
  ASSERT_TRUE(testsupport::waitUntil([&] { return printer->gate.isActive(); }));
  // Filters to the other template while the job is held, so the row disappears in the middle of
  // its reprint.
  choose(screen->templateFilter(), "Etiqueta gôndola");
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->row(boloRow) == nullptr; }));
  printer->release();
  // The reprint still runs to its end and clears its id. The drain that follows gives a late
  // message its chance to appear, so the empty snackbar means something.
  ASSERT_TRUE(testsupport::waitUntil([&] { return !screen->reprintingId(); }));
  testsupport::drainEvents();
  EXPECT_EQ(ui.snackbar(), QString());
}

TEST_F(PrintLogScreenTest, ALogThatCannotBeLoadedShowsTheSentenceAndTheError) {
  // Set before open(), so the first listen the screen causes already fails.
  session.backend.faults->failAlways(FaultInjectingFirestore::Operation::Listen, "print_log",
                                     "permission-denied");
  open();
  // The title is part of the wait, since the placeholder view also stands for an empty log.
  ASSERT_TRUE(testsupport::waitUntil([&] {
    return screen->view() == PrintLogScreen::View::Placeholder &&
           screen->placeholder()->title() == "Não foi possível carregar o log.";
  }));
  const auto state = session.container.read(printLogListItemsProvider);
  ASSERT_TRUE(state.hasError());
  EXPECT_EQ(screen->placeholder()->subtitle(), state.errorMessage());
  // A log that failed to load has no total, so the summary stays blank and does not show a zero.
  EXPECT_EQ(screen->summaryLine(), QString());
}

}  // namespace
