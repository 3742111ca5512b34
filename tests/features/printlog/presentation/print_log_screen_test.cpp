/*
 * Drives the print log screen with real entries: the fixture signs up a user, creates a workspace,
 * templates, fichelas and a printer, and prints through the use case with a fake printer behind
 * it. The screen reads its rows from the providers of the session's container, and the tests read
 * the same container to find record ids and filters. Data arrives asynchronously, so a test opens
 * the screen, waits for its rows, and only then looks at them or clicks. The fake can hold or fail
 * a job, which lets a test look at the screen in the middle of a reprint. The last test needs no
 * session and compares the row height the list asks for with the height of the row as laid out.
 */
#include <algorithm>

#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <gtest/gtest.h>
#include <QCoroTimer>

#include "features/fichelas/data/fichela_repository.h"
#include "features/impressoras/data/impressora_repository.h"
#include "features/print/application/print_providers.h"
#include "features/printlog/application/print_log_providers.h"
#include "features/printlog/presentation/print_log_screen.h"
#include "features/screen_window.h"
#include "features/templates/data/template_repository.h"
#include "features/workspace_session.h"
#include "services/usb/printer_exception.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/placeholder_section.h"
#include "shared/widgets/shell_page.h"

using firestore::FaultInjectingFirestore;
using screentest::buttonWithText;
using sessiontest::device;

// Readable failures.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// A printer that takes every job, or fails the next one with a transport sentence, or holds jobs until
// released.
class FakePrinter final : public usb::PrinterService {
 public:
  // Calls are counted on entry and jobs are added at the end, so a held or failed job shows in the
  // count but not in the list. Tests use the first to see that a print has started and the second
  // to see that it went through.
  QCoro::Task<void> print(int copies, QString usbIdentifier, QString zpl) override {
    (void)zpl;
    ++calls;
    if (hold) {
      gate.setSingleShot(true);
      // An hour is far longer than a test waits, so in practice a held job ends through release().
      // A second held job restarts the same timer, and one timeout then wakes both.
      gate.start(std::chrono::hours(1));
      co_await qCoro(&gate).waitForTimeout();
    }
    if (failNext) {
      // The failure is taken out before the throw, so it hits one job and the next one goes
      // through.
      const QString sentence = *std::exchange(failNext, std::nullopt);
      throw usb::PrinterException(sentence);
    }
    jobs.append(QStringLiteral("%1 × %2").arg(copies).arg(usbIdentifier));
  }
  // The flag is cleared first, so a job that starts from now on does not wait. Starting the timer
  // again with 0 makes it fire on the next turn of the event loop, not inside this call.
  void release() {
    hold = false;
    gate.start(0);
  }
  QStringList jobs;
  int calls = 0;
  std::optional<QString> failNext;
  bool hold = false;
  QTimer gate;
};

// A row's line as painted; an empty text for a line the row does not show.
QString text(const std::optional<printlog::PrintLogRowLayout>& row, const char* part) {
  // The two bracketed answers differ from the empty text of a line that is not shown, so a missing
  // row or a mistyped part fails a check for an empty line instead of passing it.
  if (!row) return QStringLiteral("<no row>");
  const std::string_view name(part);
  if (name == "statusBadge") return row->badge;
  if (name == "entryTime") return row->time.shown;
  if (name == "entryFichela") return row->fichela.shown;
  if (name == "entryDetails") return row->details.shown;
  if (name == "entryUser") return row->user.shown;
  if (name == "entryOrigin") return row->origin ? row->origin->shown : QString();
  if (name == "entryReason") return row->reason ? row->reason->shown : QString();
  return QStringLiteral("<unknown part>");
}

// Keeps one small workspace whose parts are easy to tell apart: queijo uses the template etiqueta
// and bolo uses caixa, so a template filter or a sum for a template picks out exactly one of the
// two fichelas. Prints get a minute each on the session's clock, which makes the order of the rows
// certain: newest first, with items()[0] as the latest entry.
class PrintLogScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed before anything prints. The factory hands out the fixture's own fake, so holds and
    // failures set in a test reach the printer the use case talks to.
    print::installPrinterServiceFactory([this] { return printer; });
    ana = session.signUp("ana@example.com", "Ana Souza");
    alpha = session.createWorkspace("Galpão", ana);
    // The screen is given the container and no workspace id, unlike the repositories below, so the
    // workspace has to be the active one before a screen opens.
    ASSERT_TRUE(session.waitForActive(alpha.workspace.id));
    templates::TemplateRepository templates(*session.backend.store);
    etiqueta = testsupport::run(templates.createTemplate(
        alpha.workspace.id, ana, "Etiqueta gôndola", "^XA^FO10,10^FD{{produto}}^FS^XZ",
        {templates::TemplateVariable::create("produto")}, templates::LabelDimensions{}));
    caixa = testsupport::run(templates.createTemplate(
        alpha.workspace.id, ana, "Caixa master", "^XA^FO10,10^FD{{produto}}^FS^XZ",
        {templates::TemplateVariable::create("produto")}, templates::LabelDimensions{}));
    fichelas::FichelaRepository fichelas(*session.backend.store);
    fichelas::ValoresMap queijoValores{{"produto", "Queijo minas"}};
    queijo = testsupport::run(fichelas.createFichela(alpha.workspace.id, ana, "Queijo minas frescal",
                                                     etiqueta.id, {}, std::optional(queijoValores)));
    fichelas::ValoresMap boloValores{{"produto", "Bolo de fubá"}};
    bolo = testsupport::run(fichelas.createFichela(alpha.workspace.id, ana, "Bolo de fubá", caixa.id, {},
                                                   std::optional(boloValores)));
    // The identifier is the one of the device connected below. That match is what lets a print go
    // through; with the device unplugged the same printer is logged as not found.
    zebra =
        testsupport::run(impressoras::ImpressoraRepository(session.backend.store)
                             .createImpressora("Zebra balcão", "ZD220", "0x0A5F:0x0120", alpha.workspace.id));
    impressoras::latestConnectedUsbDevices(session.container);  // starts the polling
    session.connect({device("0x0A5F:0x0120")});
    // print() passes on the latest published list, so the device must have arrived before the
    // first test prints.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return impressoras::latestConnectedUsbDevices(session.container).size() == 1; }));
  }
  // The factory holds a pointer to this fixture and must not outlive it.
  void TearDown() override { print::installPrinterServiceFactory({}); }

  // One print through the use case; a failure is logged and swallowed here.
  void print(const fichelas::LabelFichela& fichela, std::int64_t quantidade) {
    // Gives the entry a time of its own. Two prints in the same instant would leave their order,
    // and so the positions in items(), open.
    session.backend.clock.advance(std::chrono::minutes(1));
    // The published list: the scripted source hands its list over when queried.
    const usb::UsbDeviceList devices = impressoras::latestConnectedUsbDevices(session.container);
    // Only print exceptions are swallowed; an error of another type still reaches the test and
    // fails it.
    try {
      testsupport::run(session.container.read(print::printLabelUseCaseProvider)
                           ->execute(devices, fichela.id, zebra.id, quantidade, ana, alpha.workspace.id));
    } catch (const print::PrintException&) {
    }
  }
  // Publishes a new device list and waits until it is the latest.
  void plug(usb::UsbDeviceList list) {
    // The size is read before the move, which may leave the list empty. The wait compares sizes
    // alone, so it tells two lists apart only when their lengths differ.
    const qsizetype n = list.size();
    session.connect(std::move(list));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return impressoras::latestConnectedUsbDevices(session.container).size() == n; }));
  }
  // Needed before the helpers below that use the screen, as the pointer is null until then.
  printlog::PrintLogScreen* open() {
    screen = ui.show(
        new printlog::PrintLogScreen(core::AppContext{&session.container, nullptr}));
    return screen;
  }
  // Waits until the list shows n rows, each with its fichela's name read (rows come before their names).
  bool waitForRows(qsizetype n) {
    return testsupport::waitUntil([&] {
      // With no rows the screen shows a placeholder instead of an empty list. A load failure shows
      // one too, so a test for the empty log still has to check the title.
      if (n == 0) return screen->view() == printlog::PrintLogScreen::View::Placeholder;
      if (screen->view() != printlog::PrintLogScreen::View::List || screen->rowIds().size() != n) return false;
      const QList<printlog::PrintLogListItem> listed = items();
      return std::none_of(listed.begin(), listed.end(),
                          [](const printlog::PrintLogListItem& item) { return item.fichelaNamePending; });
    });
  }
  // Read from the container and not from the screen; an empty list stands for a log that is still
  // loading or has failed.
  QList<printlog::PrintLogListItem> items() {
    return session.container.read(printlog::printLogListItemsProvider).valueOr({});
  }
  // A mouse click on the row's "Reimprimir", scrolled into view first as a user would.
  void clickReprint(const QString& id) {
    printlog::PrintLogListView* list = screen->entryList();
    // The click goes to the viewport at the button's own rectangle, so the row is asked for after
    // the scroll, when that rectangle is the one in view. A failed assertion leaves only this
    // helper, and the test goes on.
    list->scrollTo(list->logModel()->indexOf(id));
    const std::optional<printlog::PrintLogRowLayout> row = screen->row(id);
    ASSERT_TRUE(row);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row->button.center());
  }
  // A row that is not in the list counts as not enabled.
  bool reprintEnabled(const QString& id) {
    const std::optional<printlog::PrintLogRowLayout> row = screen->row(id);
    return row && !row->busy && row->buttonText == "Reimprimir";
  }
  static void choose(QComboBox* combo, const QString& entry) {
    const int index = combo->findText(entry);
    ASSERT_GE(index, 0) << entry.toStdString();
    // QComboBox sends this signal when a user picks an entry, not when code sets the index.
    // Emitting it does not change the box itself, so a later check of its current text shows that
    // the screen has set it from the filter.
    Q_EMIT combo->activated(index);
    testsupport::drainEvents();
  }

  // Members are destroyed in reverse order, so the window goes before the session, whose container
  // the screen points to.
  sessiontest::Session session;
  screentest::Window ui;
  std::shared_ptr<FakePrinter> printer = std::make_shared<FakePrinter>();
  QString ana;
  workspace::UserWorkspace alpha;
  templates::LabelTemplate etiqueta;
  templates::LabelTemplate caixa;
  fichelas::LabelFichela queijo;
  fichelas::LabelFichela bolo;
  impressoras::LabelImpressora zebra;
  printlog::PrintLogScreen* screen = nullptr;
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
  // No sum is shown for an empty log, not even a line with 0.
  EXPECT_EQ(screen->summaryLine(), QString());
  EXPECT_FALSE(screen->clearFiltersButton()->isVisible());
  EXPECT_EQ(screen->periodButton()->text(), "Período");
  EXPECT_EQ(screen->userFilter()->currentText(), "Todos");
  EXPECT_EQ(screen->templateFilter()->currentText(), "Todos");
  EXPECT_EQ(screen->userFilter()->width(), 180);
}

TEST_F(PrintLogScreenTest, EntriesShowTheirAttemptNamesAndFallbacks) {
  print(queijo, 5);
  print(queijo, 1);
  plug({});
  print(bolo, 2);  // not connected: logged as a failure
  plug({device("0x0A5F:0x0120")});
  // The reprint below calls the service directly and not through print(), so the clock is moved
  // here to make its entry the newest.
  session.backend.clock.advance(std::chrono::minutes(1));
  open();
  ASSERT_TRUE(waitForRows(3));
  // Rows run from newest to oldest, so the last one is the print of 5.
  const QString firstPrint = screen->rowIds().back();
  testsupport::run(session.container.read(print::reprintServiceProvider)
                       ->reprint(impressoras::latestConnectedUsbDevices(session.container), firstPrint, ana,
                                 alpha.workspace.id));
  ASSERT_TRUE(waitForRows(4));

  // The order is now the reprint, the failed bolo, queijo with 1 and queijo with 5, at positions 0
  // to 3.
  const QList<printlog::PrintLogListItem> listed = items();
  const auto reprintRow = screen->row(listed[0].record.id);
  const auto failedRow = screen->row(listed[1].record.id);
  const auto firstRow = screen->row(firstPrint);
  EXPECT_EQ(text(firstRow, "statusBadge"), "Sucesso");
  EXPECT_EQ(text(firstRow, "entryTime"),
            listed[3].record.timestamp.toLocalTime().toString("dd/MM/yyyy HH:mm"));
  EXPECT_EQ(text(firstRow, "entryFichela"), "Queijo minas frescal");
  EXPECT_EQ(text(firstRow, "entryDetails"), "Etiqueta gôndola · Zebra balcão · qtd 5");
  EXPECT_EQ(text(firstRow, "entryUser"), "Por Ana Souza");
  EXPECT_EQ(text(firstRow, "entryOrigin"), QString());
  // A success shows neither an origin nor a reason; the next rows each show one of them.
  EXPECT_EQ(text(firstRow, "entryReason"), QString());

  EXPECT_EQ(text(failedRow, "statusBadge"), "Falha");
  EXPECT_EQ(text(failedRow, "entryReason"), "Impressora não encontrada");
  EXPECT_EQ(failedRow->reasonColor, theme::AppTheme::color(theme::AppTheme::error));
  // The origin names the reprinted entry by the first 6 characters of its id.
  EXPECT_EQ(text(reprintRow, "entryOrigin"), "↳ reimpressão de #" + firstPrint.left(6));
  // A reprint is indented.
  EXPECT_GT(reprintRow->fichela.rect.x(), firstRow->fichela.rect.x());

  // 5 + 1 + 2 + 5 requested; the larger template first.
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->summaryLine().startsWith("13 "); }));
  EXPECT_EQ(screen->summaryLine(), "13 fichela(s) no total (soma de quantidades)");
  // The failed print counts too: 5 + 1 + 5 = 11 for etiqueta, and 2 for caixa although nothing was
  // printed.
  EXPECT_EQ(screen->summaryChips(), (QStringList{"Etiqueta gôndola: 11", "Caixa master: 2"}));
  testsupport::saveScreenshot(&ui.window, "print_log_screen");

  // Names that cannot be looked up fall back; a failure without a reason shows none.
  printlog::PrintLogEntry orphan{alpha.workspace.id,
                                 "fichela-apagada",
                                 "v1",
                                 "template-apagado",
                                 "tv1",
                                 "impressora-apagada",
                                 1,
                                 printlog::PrintLogStatus::falha,
                                 "uid-de-ex-membro",
                                 std::nullopt,
                                 std::nullopt};
  session.backend.clock.advance(std::chrono::minutes(1));
  // Written straight to the repository, because the use case starts from a fichela and a printer
  // that exist, and this entry names neither.
  testsupport::run(session.container.read(printlog::printLogRepositoryProvider)->createLog(orphan));
  // A persistent index becomes invalid when the model is reset, but follows its row when another
  // is inserted above. The new entry should therefore move this one from row 3 to row 4.
  const QPersistentModelIndex kept = screen->entryList()->logModel()->indexOf(firstPrint);
  ASSERT_TRUE(waitForRows(5));
  const auto orphanRow = screen->row(items()[0].record.id);
  EXPECT_EQ(text(orphanRow, "entryFichela"), "Fichela");
  EXPECT_EQ(text(orphanRow, "entryDetails"), "Template · Impressora · qtd 1");
  // A user has no general word to fall back on as the other names do: the id itself is shown.
  EXPECT_EQ(text(orphanRow, "entryUser"), "Por uid-de-ex-membro");
  EXPECT_EQ(text(orphanRow, "statusBadge"), "Falha");
  EXPECT_EQ(text(orphanRow, "entryReason"), QString());
  // The sums come after the rows, so they need a wait of their own; the new template has the
  // smallest sum and stands last.
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->summaryChips().size() == 3; }));
  EXPECT_EQ(screen->summaryChips().back(), "Template: 1");
  // Rows are kept across updates (not rebuilt, so the scroll position and the current row stay).
  ASSERT_TRUE(kept.isValid());
  EXPECT_EQ(kept.data(printlog::PrintLogModel::RecordIdRole).toString(), firstPrint);
}

// Template names often differ only at their end (a copy's " (cópia)"): the filter cuts a long one in the
// middle, whole in its tooltip.
TEST_F(PrintLogScreenTest, ALongTemplateNameInTheFilterKeepsItsEnd) {
  open();
  auto* filter = qobject_cast<widgets::ElidingComboBox*>(screen->templateFilter());
  ASSERT_NE(filter, nullptr);
  // 4 × 35 + 7 = 147 characters, far more than the box can show. The entry goes straight into the
  // drop-down, so no template has to be created for it.
  const QString longName =
      QStringLiteral("Etiqueta de transporte refrigerado ").repeated(4) + QString::fromUtf8("(cópia)");
  filter->addItem(longName);
  filter->setCurrentIndex(filter->count() - 1);
  testsupport::drainEvents();
  const QString shown = filter->shownText(longName);
  // Start, ellipsis and end are checked together: a cut at the right would lose the end, and one
  // at the left the start.
  EXPECT_TRUE(shown.startsWith("Etiq") && shown.contains(QChar(0x2026)) &&
              shown.endsWith(QString::fromUtf8("(cópia)")))
      << shown.toStdString();
  EXPECT_EQ(filter->toolTip(), longName);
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
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->summaryLine().startsWith("4 "); }));

  // Ana made both prints, so her filter changes no row. It is set so that clearing it can be told
  // apart from clearing the template's.
  choose(screen->userFilter(), "Ana Souza");
  ASSERT_TRUE(waitForRows(1));
  // "Todos" in one drop-down clears only that filter.
  choose(screen->userFilter(), "Todos");
  EXPECT_EQ(session.container.read(printlog::printLogFiltersProvider).userId, std::nullopt);
  EXPECT_EQ(session.container.read(printlog::printLogFiltersProvider).templateId, caixa.id);
  EXPECT_EQ(screen->templateFilter()->currentText(), "Caixa master");

  // The period: offered from 1 January 2024 to today, shown in the monospaced face.
  screen->setToday(QDate(2026, 3, 20));
  QTest::mouseClick(screen->periodButton(), Qt::LeftButton);
  testsupport::drainEvents();
  widgets::ModalOverlay* picker = ui.dialog();
  ASSERT_NE(picker, nullptr);
  auto* calendar = picker->findChild<QCalendarWidget*>();
  EXPECT_EQ(calendar->minimumDate(), QDate(2024, 1, 1));
  EXPECT_EQ(calendar->maximumDate(), QDate(2026, 3, 20));
  // The first click sets the start and the second the end; the range takes effect only with
  // "Save".
  Q_EMIT calendar->clicked(QDate(2026, 3, 5));
  Q_EMIT calendar->clicked(QDate(2026, 3, 10));
  QTest::mouseClick(buttonWithText<QPushButton>(picker, "Save"), Qt::LeftButton);
  testsupport::drainEvents();
  EXPECT_EQ(screen->periodButton()->text(), "05/03/2026 – 10/03/2026");
  EXPECT_TRUE(screen->periodButton()->styleSheet().contains(theme::AppTypography::monoFamily));
  const printlog::PrintLogFilters withPeriod = session.container.read(printlog::printLogFiltersProvider);
  // Both ends are kept as local midnight at the start of their day, so the end is 10 March 00:00
  // and not that day's last moment.
  EXPECT_EQ(withPeriod.startDate, QDateTime(QDate(2026, 3, 5), QTime(0, 0)));
  EXPECT_EQ(withPeriod.endDate, QDateTime(QDate(2026, 3, 10), QTime(0, 0)));

  // Reopened with the range; closing without one changes nothing.
  QTest::mouseClick(screen->periodButton(), Qt::LeftButton);
  testsupport::drainEvents();
  // "Cancel" gives back no range, which must not be taken for a wish to clear the period.
  QTest::mouseClick(buttonWithText<QPushButton>(ui.dialog(), "Cancel"), Qt::LeftButton);
  testsupport::drainEvents();
  EXPECT_EQ(screen->periodButton()->text(), "05/03/2026 – 10/03/2026");

  QTest::mouseClick(screen->clearFiltersButton(), Qt::LeftButton);
  testsupport::drainEvents();
  EXPECT_FALSE(screen->clearFiltersButton()->isVisible());
  EXPECT_EQ(screen->periodButton()->text(), "Período");
  EXPECT_EQ(screen->userFilter()->currentText(), "Todos");
  EXPECT_EQ(screen->templateFilter()->currentText(), "Todos");
  ASSERT_TRUE(waitForRows(2));
}

TEST_F(PrintLogScreenTest, AnotherFilterShowsItsEntriesFromTheNewestWhileAnUpdateKeepsTheScroll) {
  // i = 0, 3, 6 and 9 print bolo and the other eight print queijo: 4 + 8 = 12 rows.
  for (int i = 0; i < 12; ++i) print(i % 3 == 0 ? bolo : queijo, 1);
  open();
  ASSERT_TRUE(waitForRows(12));
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->templateFilter()->count() == 3; }));
  QScrollBar* bar = screen->entryList()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0) << "the list must scroll for this test";
  // Starting from the very end makes a jump back to the top visible in both checks below.
  bar->setValue(bar->maximum());

  // A new entry under the same filters keeps the reader where they were.
  print(queijo, 2);
  ASSERT_TRUE(waitForRows(13));
  EXPECT_GT(bar->value(), 0);

  choose(screen->templateFilter(), "Etiqueta gôndola");
  // The eight queijo prints and the one added above make 9.
  ASSERT_TRUE(waitForRows(9));
  EXPECT_EQ(bar->value(), 0);
}

TEST_F(PrintLogScreenTest, ReprintShowsItsSpinnerAndItsMessage) {
  print(queijo, 3);
  print(bolo, 1);
  open();
  ASSERT_TRUE(waitForRows(2));
  // Ids are kept instead of positions, because each reprint adds an entry on top and shifts the
  // others.
  const QString three = items()[1].record.id;
  const QString one = items()[0].record.id;

  printer->hold = true;
  clickReprint(three);
  // The timer runs once the job has reached the printer, so from here the reprint is surely under
  // way.
  ASSERT_TRUE(testsupport::waitUntil([&] { return printer->gate.isActive(); }));
  EXPECT_EQ(screen->reprintingId(), three);
  EXPECT_FALSE(reprintEnabled(three));
  EXPECT_TRUE(screen->row(three)->busy) << "the spinner turns in the row's button";
  EXPECT_EQ(screen->row(three)->buttonText, QString());
  // The mark belongs to one row; the other can still be pressed.
  EXPECT_TRUE(reprintEnabled(one));
  printer->release();
  // The sentence depends on the quantity: 3 is named as a number, while the single one below gets
  // a sentence without it.
  ASSERT_TRUE(testsupport::waitUntil([&] { return ui.snackbar() == "Reimpressão de 3 fichelas enviada"; }));
  EXPECT_EQ(screen->reprintingId(), std::nullopt);
  EXPECT_TRUE(reprintEnabled(three));
  EXPECT_EQ(screen->row(three)->buttonText, "Reimprimir");
  EXPECT_EQ(printer->jobs.back(), "3 × 0x0A5F:0x0120");
  // Without this the next wait could be met by the message still showing.
  ui.expireSnackbar();

  clickReprint(one);
  ASSERT_TRUE(testsupport::waitUntil([&] { return ui.snackbar() == "Reimpressão enviada com sucesso"; }));
  ui.expireSnackbar();

  // A transport failure shows its sentence unchanged; the spinner clears all the same.
  printer->failNext = QStringLiteral("Falha ao enviar dados para a impressora.");
  clickReprint(one);
  ASSERT_TRUE(
      testsupport::waitUntil([&] { return ui.snackbar() == "Falha ao enviar dados para a impressora."; }));
  EXPECT_EQ(screen->reprintingId(), std::nullopt);
  ui.expireSnackbar();

  // Anything else: the fixed sentence.
  session.backend.faults->fail(FaultInjectingFirestore::Operation::Get, "print_log", "unavailable");
  clickReprint(one);
  ASSERT_TRUE(testsupport::waitUntil([&] { return ui.snackbar() == "Não foi possível reimprimir."; }));
  EXPECT_TRUE(reprintEnabled(one));
}

// One press, one reprint: the second click of a double click on "Reimprimir" adds no entry, although the
// entry the first click added on top has moved another entry's button under the pointer. A deliberate press
// afterwards, on the new entry's button at that same place or on the first entry's, reprints at once.
TEST_F(PrintLogScreenTest, ADoubleClickOnReimprimirReprintsOnce) {
  print(queijo, 2);
  open();
  ASSERT_TRUE(waitForRows(1));
  const QString id = items()[0].record.id;
  printlog::PrintLogListView* list = screen->entryList();
  // The point is kept in window coordinates and the events go to the window itself, so they reach
  // whatever lies under the pointer at that moment, as with a real mouse. Sent to a fixed row,
  // they would miss the shift the new entry causes.
  const QPoint at = list->viewport()->mapTo(screen->window(), screen->row(id)->button.center());
  QTest::mouseDClick(screen->window()->windowHandle(), Qt::LeftButton, {}, at);
  ASSERT_TRUE(waitForRows(2));
  // The new row may show before the reprint has ended, so the mark is waited for separately.
  ASSERT_TRUE(testsupport::waitUntil([&] { return !screen->reprintingId(); }));
  testsupport::drainEvents();
  EXPECT_EQ(printer->jobs.size(), 2);  // the first print and one reprint
  EXPECT_EQ(screen->rowIds().size(), 2);

  ui.expireSnackbar();
  const QString reprint = screen->rowIds().front();
  // Confirms the setting the test depends on: the pointer now lies on the new entry's button.
  ASSERT_TRUE(screen->row(reprint)->button.contains(list->viewport()->mapFrom(screen->window(), at)));
  QTest::mouseClick(screen->window()->windowHandle(), Qt::LeftButton, {}, at);
  ASSERT_TRUE(waitForRows(3));
  ASSERT_TRUE(testsupport::waitUntil([&] { return !screen->reprintingId(); }));
  clickReprint(id);
  ASSERT_TRUE(waitForRows(4));
  // The first print, the reprint from the double click and the two single presses.
  EXPECT_EQ(printer->jobs.size(), 4);
}

// Two rows reprint side by side: a press on another row while a reprint runs marks that row and starts its
// reprint at once; the first to end clears the mark while the other may still run.
TEST_F(PrintLogScreenTest, APressOnAnotherRowDuringAReprintStartsASecondOne) {
  print(queijo, 3);
  print(bolo, 1);
  open();
  ASSERT_TRUE(waitForRows(2));
  const QString three = items()[1].record.id;
  const QString one = items()[0].record.id;

  printer->hold = true;
  clickReprint(three);
  // Two calls came from the prints above, so the third is the first reprint.
  ASSERT_TRUE(testsupport::waitUntil([&] { return printer->calls == 3; }));
  EXPECT_TRUE(reprintEnabled(one));
  clickReprint(one);
  ASSERT_TRUE(testsupport::waitUntil([&] { return printer->calls == 4; }));
  // There is one mark for the whole screen, and it names the row pressed last.
  EXPECT_EQ(screen->reprintingId(), one);
  EXPECT_FALSE(reprintEnabled(one));
  // A press on the row whose reprint still runs starts nothing more.
  clickReprint(three);
  testsupport::drainEvents();
  EXPECT_EQ(printer->calls, 4);

  // Both jobs wait on the same timer, so one release ends them both.
  printer->release();
  ASSERT_TRUE(waitForRows(4));
  ASSERT_TRUE(testsupport::waitUntil([&] { return !screen->reprintingId(); }));
  // Which of the two ends first is left open, so the jobs are counted: each text appears once for
  // the print and once for its reprint.
  QStringList jobs = printer->jobs;
  EXPECT_EQ(jobs.size(), 4);
  EXPECT_EQ(jobs.count("3 × 0x0A5F:0x0120"), 2);
  EXPECT_EQ(jobs.count("1 × 0x0A5F:0x0120"), 2);
}

TEST_F(PrintLogScreenTest, AReprintWhoseRowLeftTheListSaysNothing) {
  print(queijo, 1);
  print(bolo, 1);
  open();
  ASSERT_TRUE(waitForRows(2));
  const QString boloRow = items()[0].record.id;
  printer->hold = true;
  clickReprint(boloRow);
  ASSERT_TRUE(testsupport::waitUntil([&] { return printer->gate.isActive(); }));
  // The filter takes the bolo row away while its reprint is still held at the printer.
  choose(screen->templateFilter(), "Etiqueta gôndola");
  ASSERT_TRUE(testsupport::waitUntil([&] { return !screen->row(boloRow); }));
  printer->release();
  // The mark has to clear even though its row is gone; otherwise this wait would fail.
  ASSERT_TRUE(testsupport::waitUntil([&] { return !screen->reprintingId(); }));
  // A message on its way would appear now, which gives the check for no message its meaning.
  testsupport::drainEvents();
  EXPECT_EQ(ui.snackbar(), QString());
}

TEST_F(PrintLogScreenTest, ALogThatCannotBeLoadedShowsTheSentenceAndTheError) {
  // Set before the screen opens, since opening it is what starts listening to the log.
  session.backend.faults->failAlways(FaultInjectingFirestore::Operation::Listen, "print_log",
                                     "permission-denied");
  open();
  ASSERT_TRUE(testsupport::waitUntil([&] {
    return screen->view() == printlog::PrintLogScreen::View::Placeholder &&
           screen->placeholder()->title() == "Não foi possível carregar o log.";
  }));
  const auto state = session.container.read(printlog::printLogListItemsProvider);
  ASSERT_TRUE(state.hasError());
  // The title is a fixed sentence, while the subtitle passes on the provider's own error text.
  EXPECT_EQ(screen->placeholder()->subtitle(), state.errorMessage());
  EXPECT_EQ(screen->summaryLine(), QString());
}

TEST_F(PrintLogScreenTest, AfterReimprimirTheFocusStaysOnTheRowThatAsked) {
  // A button that disabled itself used to hand the focus on to the next row's "Reimprimir", so the next
  // key press started a reprint nobody asked for.
  print(queijo, 1);
  print(bolo, 2);
  print(queijo, 3);
  open();
  ASSERT_TRUE(waitForRows(3));
  // From the top: queijo with 3, bolo with 2, queijo with 1. The middle row has a neighbour on
  // both sides, so focus or selection slipping either way would be noticed.
  const QString middle = items()[1].record.id;
  const QString newest = items()[0].record.id;
  printer->hold = true;
  session.backend.clock.advance(std::chrono::minutes(1));  // the reprint's entry is the newest
  const int printsBefore = printer->calls;
  clickReprint(middle);
  ASSERT_TRUE(testsupport::waitUntil([&] { return printer->gate.isActive(); }));
  printlog::PrintLogListView* list = screen->entryList();
  // The current row is compared by record id, as its row number changes when the reprint's entry
  // arrives on top.
  const auto currentId = [&] {
    return list->currentIndex().data(printlog::PrintLogModel::RecordIdRole).toString();
  };
  EXPECT_EQ(QApplication::focusWidget(), list);
  EXPECT_EQ(currentId(), middle);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  // Lets a print started by either key reach the printer before the calls are counted; the one
  // call expected is the click's own.
  testsupport::drainEvents();
  EXPECT_EQ(printer->calls, printsBefore + 1) << "a key on the busy row starts nothing";
  printer->release();
  ASSERT_TRUE(testsupport::waitUntil([&] { return ui.snackbar() == "Reimpressão de 2 fichelas enviada"; }));
  ASSERT_TRUE(waitForRows(4));
  EXPECT_EQ(QApplication::focusWidget(), list);
  EXPECT_EQ(currentId(), middle) << "the new entry on top does not move the current row";

  // The keyboard alone: up to the row above, Enter reprints it.
  ui.expireSnackbar();
  // The new entry is at row 0, so the asked row is now at 2, and one step up reaches the former
  // newest at row 1, not the reprint.
  QTest::keyClick(list, Qt::Key_Up);
  EXPECT_EQ(currentId(), newest);
  QTest::keyClick(list, Qt::Key_Return);
  ASSERT_TRUE(testsupport::waitUntil([&] { return ui.snackbar() == "Reimpressão de 3 fichelas enviada"; }));
  EXPECT_EQ(printer->jobs.back(), "3 × 0x0A5F:0x0120");
  EXPECT_EQ(QApplication::focusWidget(), list);
}

TEST_F(PrintLogScreenTest, LongNamesAreCutWithAnEllipsisAndTheRowsNeverScrollSideways) {
  const QString longTemplate =
      QString("Etiqueta de gôndola para frios e laticínios da loja central ").repeated(4).trimmed();
  const QString longFichela =
      QString("Queijo minas frescal artesanal da serra da Canastra em peça ").repeated(4).trimmed();
  templates::TemplateRepository templates(*session.backend.store);
  const templates::LabelTemplate wide = testsupport::run(templates.createTemplate(
      alpha.workspace.id, ana, longTemplate, "^XA^FO10,10^FD{{produto}}^FS^XZ",
      {templates::TemplateVariable::create("produto")}, templates::LabelDimensions{}));
  fichelas::ValoresMap valores{{"produto", "Queijo"}};
  const fichelas::LabelFichela fichela = testsupport::run(
      fichelas::FichelaRepository(*session.backend.store)
          .createFichela(alpha.workspace.id, ana, longFichela, wide.id, {}, std::optional(valores)));
  print(fichela, 1);
  // Printed last, so the short name is row 0 and the long one row 1.
  print(queijo, 1);
  for (const QSize size : {QSize(1280, 720), QSize(960, 600)}) {
    ui.window.resize(size);
    // The screen opens once, in the first window size; the second round resizes it while shown, so
    // the rows have to be laid out again.
    if (!screen) open();
    ASSERT_TRUE(waitForRows(2));
    testsupport::drainEvents();
    printlog::PrintLogListView* list = screen->entryList();
    const auto row = screen->row(items()[1].record.id);
    ASSERT_TRUE(row);
    // The row keeps the whole name beside the cut one; the tooltip below shows the former.
    EXPECT_EQ(row->fichela.full, longFichela);
    EXPECT_TRUE(row->fichela.shown.endsWith(QStringLiteral("…"))) << size.width();
    EXPECT_TRUE(row->details.shown.startsWith(QStringLiteral("Etiqueta de gôndola")));
    EXPECT_TRUE(row->details.elided());
    // Neither cut line may run under the button, at either width.
    EXPECT_LT(row->fichela.rect.right(), row->button.left());
    EXPECT_LT(row->details.rect.right(), row->button.left());
    // The button stays whole inside the list, which has nothing to scroll sideways.
    EXPECT_LE(row->button.right(), list->viewport()->width()) << size.width();
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0) << size.width();
    testsupport::saveScreenshot(&ui.window, QStringLiteral("print_log_long_names_%1").arg(size.width()));

    // The whole name is in the tooltip of the cut line.
    const QPoint at = row->fichela.rect.center();
    // The help event is sent directly, so the test need not wait for the delay a resting pointer
    // would have.
    QHelpEvent tip(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &tip);
    EXPECT_EQ(QToolTip::text(), longFichela);
    // The tooltip is shared by the whole application, so it is taken down before another is read.
    QToolTip::hideText();
    // A short name is left alone, which shows that the cut comes from the length and not from the
    // window's size.
    EXPECT_FALSE(screen->row(items()[0].record.id)->fichela.elided());
  }
}

TEST_F(PrintLogScreenTest, LongTemplateChipsAreCutAndFollowTheirSums) {
  const QString longTemplate =
      QString("Etiqueta de gôndola para frios e laticínios da loja central ").repeated(3).trimmed();
  const templates::LabelTemplate wide = testsupport::run(
      templates::TemplateRepository(*session.backend.store)
          .createTemplate(alpha.workspace.id, ana, longTemplate, "^XA^FO10,10^FD{{produto}}^FS^XZ",
                          {templates::TemplateVariable::create("produto")}, templates::LabelDimensions{}));
  fichelas::ValoresMap valores{{"produto", "Queijo"}};
  const fichelas::LabelFichela fichela = testsupport::run(
      fichelas::FichelaRepository(*session.backend.store)
          .createFichela(alpha.workspace.id, ana, "Queijo", wide.id, {}, std::optional(valores)));
  print(fichela, 5);
  print(queijo, 1);
  // Set before the screen opens, so the chips are measured for a known width.
  ui.window.resize(1280, 720);
  open();
  ASSERT_TRUE(waitForRows(2));
  testsupport::drainEvents();
  // The chips are asked for tooltips through this one widget, by position.
  auto* chips = screen->findChild<QWidget*>(QStringLiteral("summaryChips"));
  ASSERT_TRUE(chips);
  // The largest sum comes first, at the chips' top left; its tooltip holds the whole text.
  const auto tooltipOfFirst = [&] {
    // A tooltip is read at a point, so this lies a little inside the first chip and not on its
    // corner.
    const QPoint at(6, 6);
    QHelpEvent tip(QEvent::ToolTip, at, chips->mapToGlobal(at));
    QApplication::sendEvent(chips, &tip);
    const QString text = QToolTip::text();
    QToolTip::hideText();
    return text;
  };
  const QStringList shown = screen->summaryChipsShown();
  ASSERT_EQ(shown.size(), 2);
  // The ellipsis may stand in the name but not at the end, since the sum after it must stay
  // readable.
  EXPECT_TRUE(shown[0].contains(QStringLiteral("…")) && shown[0].endsWith(": 5")) << shown[0].toStdString();
  EXPECT_EQ(shown[1], "Etiqueta gôndola: 1");
  EXPECT_EQ(tooltipOfFirst(), longTemplate + ": 5");

  // A new sum is cut again, the end with the sum staying in sight.
  print(fichela, 2);
  // 5 + 2 = 7. An empty list gives an empty text for value(0), so the wait can go on while the
  // sums are being renewed.
  ASSERT_TRUE(
      testsupport::waitUntil([&] { return screen->summaryChips().value(0) == longTemplate + ": 7"; }));
  testsupport::drainEvents();
  EXPECT_TRUE(screen->summaryChipsShown().value(0).endsWith(": 7"));
  EXPECT_EQ(tooltipOfFirst(), longTemplate + ": 7");
}

// The list asks every row's height without laying the row out: the height it gets is the one painted.
TEST(PrintLogRowHeight, IsTheHeightOfTheRowAsLaidOut) {
  // Five times the sentence needs several lines at the narrower widths, so the height depends on
  // the wrapping.
  const QString longReason =
      QString("A impressora não respondeu em /dev/usb/lp0 depois de três tentativas ").repeated(5);
  struct Case {
    const char* name;
    printlog::PrintLogStatus status;
    std::optional<QString> reason;
    std::optional<QString> reprintOf;
  };
  // The cases switch on the lines that may come and go, the origin and the reason. The last has
  // 400 letters without a space, which cannot wrap between words.
  const Case cases[] = {
      {"success", printlog::PrintLogStatus::sucesso, std::nullopt, std::nullopt},
      {"success with a stale reason", printlog::PrintLogStatus::sucesso, QString("Sem papel"), std::nullopt},
      {"reprint", printlog::PrintLogStatus::sucesso, std::nullopt, QString("abcdef123456")},
      {"failure without reason", printlog::PrintLogStatus::falha, std::nullopt, std::nullopt},
      {"failure, short reason", printlog::PrintLogStatus::falha, QString("Sem papel"), std::nullopt},
      {"failure, long reason", printlog::PrintLogStatus::falha, longReason, std::nullopt},
      {"failed reprint, one long word", printlog::PrintLogStatus::falha, QString("x").repeated(400),
       QString("abcdef123456")},
  };
  for (const Case& c : cases) {
    printlog::PrintLogListItem item;
    // All cases share this id although their contents differ, so a height remembered by id alone
    // would come out wrong for a later case.
    item.record.id = "r1";
    item.record.timestamp = QDateTime(QDate(2026, 3, 4), QTime(10, 20));
    item.record.quantidade = 3;
    item.record.status = c.status;
    item.record.motivoFalha = c.reason;
    item.record.reimpressaoDe = c.reprintOf;
    item.fichelaName = "Queijo minas frescal";
    // 0 stands for a list that has no width yet; the answers must agree there as well.
    for (const int width : {0, 180, 420, 700, 1240}) {
      // Twice: the second answer may come from what the first measured.
      for (int pass = 0; pass < 2; ++pass) {
        // The layout gets a rectangle of height 0 that starts at y = 40, so the height has to come
        // from the content and must not include the offset.
        EXPECT_EQ(printlog::PrintLogDelegate::rowHeight(item, width),
                  printlog::PrintLogDelegate::layout(item, false, QRect(0, 40, width, 0)).row.height())
            << c.name << " at " << width;
      }
    }
  }
}

}  // namespace
