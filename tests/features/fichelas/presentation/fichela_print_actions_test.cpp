/*
 * Tests printing from the fichelas screen along its three paths: the print pill of a row, the
 * detail panel, and the bulk bar for a selection. The real screen runs against a fake printer that
 * records jobs, throws or holds them, so that busy states can be seen while a print is under way.
 * Each test registers printers, connects devices, opens the screen and presses controls, then
 * waits for the message and for the records in the print log. Bulk pauses run on a fake scheduler
 * that moves only when a test advances it. The session's printer is shared by the paths, so a
 * choice in the panel affects a later row print.
 */
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>

#include <QCoroTimer>

#include "features/fichelas/presentation/bulk_print_bar.h"
#include "features/fichelas/presentation/fichela_detail_panel.h"
#include "features/fichelas/presentation/fichela_edit_overlay.h"
#include "features/fichelas/presentation/fichelas_screen.h"
#include "features/fichelas/presentation/print_actions_pill.h"
#include "features/impressoras/application/impressora_providers.h"
#include "features/impressoras/data/impressora_repository.h"
#include "features/impressoras/presentation/impressora_selector.h"
#include "features/print/application/print_providers.h"
#include "features/print/application/printer_choice.h"
#include "features/printlog/application/print_log_providers.h"
#include "fichela_screen_fixture.h"
#include "services/usb/printer_exception.h"
#include "shared/typing.h"
#include "shared/widgets/busy_button.h"

using namespace fichelas;
using fichelatest::ScreenFixture;
using sessiontest::device;

namespace {

// A printer that takes every job, or fails jobs whose label holds a given text with a transport sentence, or
// holds jobs until released.
class FakePrinter final : public usb::PrinterService {
 public:
  // A print first waits while `hold` is set, then counts as an attempt, and is recorded as a job
  // if it does not fail. `attempts` therefore includes failures while `jobs` lists the prints that
  // went through.
  QCoro::Task<void> print(int copies, QString usbIdentifier, QString zpl) override {
    if (hold) {
      gate.setSingleShot(true);
      // Prints held at the same time share this one timer, so the second must not restart it. The
      // hour is just a time no test reaches; release() ends the wait.
      if (!gate.isActive()) gate.start(std::chrono::hours(1));
      co_await qCoro(&gate).waitForTimeout();
    }
    ++attempts;
    // Thrown after the attempt is counted and before the job is recorded.
    if (failWhenLabelHas && zpl.contains(*failWhenLabelHas)) throw usb::PrinterException(failure);
    jobs.append(QStringLiteral("%1 × %2 × %3").arg(copies).arg(usbIdentifier, product(zpl)));
  }
  void release() {
    // Cleared first, so that prints started from now on pass straight through. Restarting the
    // timer with 0 then wakes those already waiting on the next turn of the event loop.
    hold = false;
    gate.start(0);
  }
  // The product printed: the field data of the label.
  static QString product(const QString& zpl) {
    // For "^XA^FO10,10^FDCAFE^FS^XZ" the start is 11 and the end 18, so the 4 characters from
    // position 14 are returned: "CAFE". A label without either marker gives an empty string.
    const qsizetype start = zpl.indexOf(QStringLiteral("^FD"));
    const qsizetype end = zpl.indexOf(QStringLiteral("^FS"), start);
    return start < 0 || end < 0 ? QString() : zpl.mid(start + 3, end - start - 3);
  }

  QStringList jobs;
  int attempts = 0;
  // While empty, no job fails.
  std::optional<QString> failWhenLabelHas;
  QString failure = QStringLiteral("Falha de comunicação com a impressora.");
  bool hold = false;
  QTimer gate;
};

// A discovery whose queries answer only once released: a fresh start's first query still running.
class HeldDevices final : public usb::UsbDeviceSource {
 public:
  QCoro::Task<usb::UsbDeviceList> query() override {
    // Queries made before the release wait on the same timer; later ones answer at once.
    if (!released) {
      gate.setSingleShot(true);
      if (!gate.isActive()) gate.start(std::chrono::hours(1));
      co_await qCoro(&gate).waitForTimeout();
    }
    // The list is copied, so `devices` is still there for the next query.
    usb::UsbDeviceList found = devices;
    co_return found;
  }
  void release() {
    released = true;
    gate.start(0);
  }
  usb::UsbDeviceList devices;
  bool released = false;
  QTimer gate;
};

const QString kCadastre = QStringLiteral("Cadastre uma impressora em Impressoras antes de imprimir.");
const QString kSelecione = QStringLiteral("Selecione uma impressora no campo Impressora.");
const QString kQuantidade = QStringLiteral("Informe uma quantidade válida");
const QString kA = QStringLiteral("0x0A5F:0x0001");
const QString kB = QStringLiteral("0x0A5F:0x0002");

// Sets up one template and three fichelas whose names, Bolo, Cafe and Mel, are in display order.
// open() must come before the helpers that press rows or open the panel, since these work on
// `screen`.
class FichelaPrintTest : public ScreenFixture {
 protected:
  void SetUp() override {
    // Installed before the base class sets up, so that what is built there already finds the fake.
    // The factory refers to this fixture and gives out the same printer each time, which lets a
    // test see all the jobs.
    print::installPrinterServiceFactory([this] { return printer; });
    ScreenFixture::SetUp();
    // The variable is the whole content of the label's one field, so FakePrinter::product gives
    // back the value of the printed fichela.
    etiqueta = createTemplate("Etiqueta", {templates::TemplateVariable::create("produto")},
                              QStringLiteral("^XA^FO10,10^FD{{produto}}^FS^XZ"));
    bolo = createFichela(etiqueta, "Bolo", {}, fichelas::ValoresMap{{"produto", "BOLO"}});
    cafe = createFichela(etiqueta, "Cafe", {}, fichelas::ValoresMap{{"produto", "CAFE"}});
    mel = createFichela(etiqueta, "Mel", {}, fichelas::ValoresMap{{"produto", "MEL"}});
  }
  void TearDown() override {
    // The base goes first, while the factory is still in place. The factory is then removed
    // because it points to this fixture.
    ScreenFixture::TearDown();
    print::installPrinterServiceFactory({});
  }

  // Writes straight to the store. The fixed model is what makes the entries in the selector read
  // "B · ZD220".
  impressoras::LabelImpressora addPrinter(const QString& nome, const QString& usb) {
    return testsupport::run(
        impressoras::ImpressoraRepository(backend.store).createImpressora(nome, "ZD220", usb, loja.id));
  }
  FichelasScreen* open() {
    screen = new FichelasScreen(context, pauses);
    show(screen);
    // Waits for the three rows from SetUp, so a test that changes their number beforehand cannot
    // use this helper. EXPECT is used because ASSERT returns without a value and does not compile
    // in a function that returns one.
    EXPECT_TRUE(testsupport::waitUntil([&] { return screen->visible().size() == 3; }));
    testsupport::drainEvents();
    return screen;
  }
  FichelasFolderList* list() { return screen->folderList(); }
  void press(const fichelas::LabelFichela& f, Part p) { clickRow(list(), f.id, p); }
  bool isPrinting(const fichelas::LabelFichela& f) {
    return rowData(list(), f.id, FichelaRowsModel::PrintingRole).toBool();
  }
  // Whether every control of the row's print pill takes a press.
  bool pillEnabled(const fichelas::LabelFichela& f) {
    const QModelIndex index = list()->indexOfFichela(f.id);
    bool all = true;
    for (const Part p : {Part::PrintOne, Part::Print5, Part::Print10, Part::Print20, Part::More})
      all = all && list()->isPartEnabled(index, part(p));
    return all;
  }
  // The colour on screen of the pill's left end (the pill itself, no control on it).
  QColor pillColour(const fichelas::LabelFichela& f) {
    // Two pixels left of the first control the pill's own background shows, with no icon over it.
    const QRect print = partRect(list(), list()->indexOfFichela(f.id), part(Part::PrintOne));
    const QImage shot = list()->viewport()->grab().toImage();
    return shot.pixelColor(print.left() - 2, print.center().y());
  }
  QList<printlog::PrintLogRecord> logs() {
    const QList<printlog::PrintLogListItem> items =
        container.read(printlog::printLogListItemsProvider).valueOr({});
    QList<printlog::PrintLogRecord> records;
    for (const printlog::PrintLogListItem& item : items) records << item.record;
    return records;
  }
  bool waitForLogs(qsizetype n) {
    // Waits for exactly n records. One too many makes the wait fail as well, which catches a print
    // logged twice.
    return testsupport::waitUntil([&] { return logs().size() == n; });
  }
  // A message still on screen from an earlier step satisfies this at once. When the same text is
  // expected twice in a row, expireSnackbar has to come between, or the test has to wait for
  // something else, such as the log.
  bool waitForSnackbar(const QString& text) {
    const bool shown = testsupport::waitUntil([&] { return snackbar() == text; });
    EXPECT_TRUE(shown) << "snackbar: " << snackbar().toStdString() << " wanted: " << text.toStdString();
    return shown;
  }
  // Lets the message on screen run out, so the next one can be told apart.
  void expireSnackbar() {
    // Moves the fake time of the message on by its full duration, so no real time is spent
    // waiting.
    snackScheduler.advance(widgets::SnackbarHost::duration);
    testsupport::drainEvents();
  }
  void setSession(const std::optional<QString>& id) {
    container.notifier(print::sessionImpressoraIdProvider).setState(id);
  }
  FichelaDetailPanel* openPanel(const fichelas::LabelFichela& f) {
    press(f, Part::Edit);
    // The content may not have built its panel yet, so the pointer is checked first. The wait goes
    // on until the printer selector has left its loading view, so that a press on print meets a
    // settled choice.
    EXPECT_TRUE(testsupport::waitUntil([&] {
      FichelaDetailPanel* panel = screen->editOverlay()->content()->detailPanel();
      return panel && panel->isVisible() &&
             panel->impressoraSelector()->view() != impressoras::ImpressoraSelector::View::Loading;
    }));
    return screen->editOverlay()->content()->detailPanel();
  }
  static void choose(QComboBox* combo, const QString& entry) {
    const int index = combo->findText(entry);
    ASSERT_GE(index, 0) << entry.toStdString();
    // Qt emits activated() for a choice made by the user and not for a change made in code, so the
    // signal is sent by hand.
    Q_EMIT combo->activated(index);
    testsupport::drainEvents();
  }

  std::shared_ptr<FakePrinter> printer = std::make_shared<FakePrinter>();
  // The clock is declared before the scheduler that refers to it, so it is built first and
  // destroyed last.
  timekit::FakeClock pauseClock;
  timekit::FakeScheduler pauses{pauseClock};
  templates::LabelTemplate etiqueta;
  fichelas::LabelFichela bolo;
  fichelas::LabelFichela cafe;
  fichelas::LabelFichela mel;
  // Set by open() and replaced when a test opens a second screen.
  FichelasScreen* screen = nullptr;
};

// Goes through all the ways a row can print: the arrowless button for one, a quantity button, the
// field of the menu and a chip of the menu. Each print is expected to use the one registered
// printer and leave one log record.
TEST_F(FichelaPrintTest, TheRowPillPrintsOneOrAChosenQuantityAndLogsIt) {
  const impressoras::LabelImpressora zebra = addPrinter("Zebra", "0x0A5F:0x0120");
  connectDevices({device("0x0A5F:0x0120")});
  open();
  const QModelIndex cafeRow = list()->indexOfFichela(cafe.id);
  ASSERT_TRUE(cafeRow.isValid());
  EXPECT_EQ(toolTip(list(), cafeRow, part(Part::PrintOne)), "Imprimir 1 fichela");
  QStringList chipTips;
  for (const Part p : {Part::Print5, Part::Print10, Part::Print20})
    chipTips << toolTip(list(), cafeRow, part(p));
  EXPECT_EQ(chipTips, (QStringList{"Imprimir 5 fichelas", "Imprimir 10 fichelas", "Imprimir 20 fichelas"}));
  EXPECT_EQ(toolTip(list(), cafeRow, part(Part::More)), "Outra quantidade");

  press(cafe, Part::PrintOne);
  ASSERT_TRUE(waitForSnackbar("Enviado com sucesso"));
  EXPECT_EQ(printer->jobs, QStringList{"1 × 0x0A5F:0x0120 × CAFE"});
  // The log reaches the container through its own listener and can arrive after the message, so it
  // is awaited separately.
  ASSERT_TRUE(waitForLogs(1));
  const printlog::PrintLogRecord first = logs().front();
  EXPECT_EQ(first.status, printlog::PrintLogStatus::sucesso);
  EXPECT_EQ(first.fichelaId, cafe.id);
  EXPECT_EQ(first.fichelaVersionId, cafe.versaoAtual);
  EXPECT_EQ(first.impressoraId, zebra.id);
  EXPECT_EQ(first.quantidade, 1);
  EXPECT_EQ(first.userId, ana);
  EXPECT_EQ(first.workspaceId, loja.id);
  EXPECT_FALSE(screen->printingId().has_value());

  press(mel, Part::Print10);
  ASSERT_TRUE(waitForSnackbar("10 fichelas enviadas com sucesso"));
  EXPECT_EQ(printer->jobs.last(), "10 × 0x0A5F:0x0120 × MEL");

  // The quantity menu: nothing happens for 0, a letter or nothing; 12 closes it and prints 12.
  press(bolo, Part::More);
  PrintQuantityMenuContent* menu = openPrintQuantityMenu(screen);
  ASSERT_NE(menu, nullptr);
  QStringList menuChips;
  for (PrintQuantityChip* chip : menu->chips()) menuChips << chip->text();
  EXPECT_EQ(menuChips, (QStringList{"1", "5", "10", "20"}));
  EXPECT_EQ(menu->customField()->placeholderText(), "Outra");
  EXPECT_EQ(menu->submitButton()->toolTip(), "Imprimir quantidade");
  for (const QString typed : {"0", "a", "", "2.5"}) {
    menu->customField()->setText(typed);
    click(menu->submitButton());
    testsupport::drainEvents();
    // The same pointer means the menu was neither closed nor rebuilt by the refused text.
    EXPECT_EQ(openPrintQuantityMenu(screen), menu) << typed.toStdString();
  }
  // Still the two jobs from before the menu, 1 × CAFE and 10 × MEL.
  EXPECT_EQ(printer->jobs.size(), 2);
  menu->customField()->setText("12");
  QTest::keyClick(menu->customField(), Qt::Key_Return);
  ASSERT_TRUE(waitForSnackbar("12 fichelas enviadas com sucesso"));
  EXPECT_EQ(openPrintQuantityMenu(screen), nullptr);
  EXPECT_EQ(printer->jobs.last(), "12 × 0x0A5F:0x0120 × BOLO");

  // A chip of the menu prints its number; a press outside closes the menu without printing.
  press(bolo, Part::More);
  // The second chip is "5", as listed above.
  click(openPrintQuantityMenu(screen)->chips()[1]);
  ASSERT_TRUE(waitForSnackbar("5 fichelas enviadas com sucesso"));
  press(bolo, Part::More);
  ASSERT_NE(openPrintQuantityMenu(screen), nullptr);
  // The layer over the window that holds the menu's card.
  QWidget* layer = openPrintQuantityMenu(screen)->parentWidget()->parentWidget();
  QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(2, 2));
  testsupport::drainEvents();
  EXPECT_EQ(openPrintQuantityMenu(screen), nullptr);
  // The jobs are 1, 10, 12 and 5; closing the menu from outside added none.
  EXPECT_EQ(printer->jobs.size(), 4);
  ASSERT_TRUE(waitForLogs(4));
}

// One press, one print: the second click of a double click on a quantity prints nothing more, while a
// deliberate press that comes after the print has ended, on the same row or another, prints at once.
TEST_F(FichelaPrintTest, ADoubleClickOnAQuantityPrintsOnce) {
  addPrinter("Zebra", "0x0A5F:0x0120");
  connectDevices({device("0x0A5F:0x0120")});
  open();
  const QRect five = partRect(list(), list()->indexOfFichela(cafe.id), part(Part::Print5));
  const QPoint at = list()->viewport()->mapTo(window.get(), five.center());
  // Sent to the native window and not to the list, so both clicks take the route of real input.
  // That is why the point is mapped to window coordinates.
  QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {}, at);
  ASSERT_TRUE(waitForSnackbar("5 fichelas enviadas com sucesso"));
  ASSERT_TRUE(waitForLogs(1));
  // Lets a second print triggered by the double click show up before the jobs are compared.
  testsupport::drainEvents();
  EXPECT_EQ(printer->jobs, QStringList{"5 × 0x0A5F:0x0120 × CAFE"});

  // No hold after the end: the next press on the same row, and one on another row, print at once.
  expireSnackbar();
  press(cafe, Part::Print5);
  // The log count is awaited here because the message has the same text as the one before and
  // would not tell the prints apart.
  ASSERT_TRUE(waitForLogs(2));
  press(mel, Part::PrintOne);
  ASSERT_TRUE(waitForLogs(3));
  EXPECT_EQ(printer->jobs,
            (QStringList{"5 × 0x0A5F:0x0120 × CAFE", "5 × 0x0A5F:0x0120 × CAFE", "1 × 0x0A5F:0x0120 × MEL"}));
}

// With the printer holding its jobs, the busy row can be inspected for as long as the test needs.
TEST_F(FichelaPrintTest, OnlyThePrintingRowIsBusyAndOtherRowsStayUsable) {
  addPrinter("Zebra", "0x0A5F:0x0120");
  connectDevices({device("0x0A5F:0x0120")});
  open();
  const QColor idle = pillColour(cafe);
  EXPECT_EQ(idle, theme::AppTheme::color(theme::AppTheme::accent));
  printer->hold = true;
  press(cafe, Part::PrintOne);
  ASSERT_TRUE(testsupport::waitUntil([&] { return isPrinting(cafe); }));
  EXPECT_EQ(screen->printingId(), cafe.id);
  EXPECT_FALSE(pillEnabled(cafe));
  // Drawn at half opacity: the accent mixed with the row's paper.
  EXPECT_GT(pillColour(cafe).green(), idle.green() + 40);
  // A press on the busy pill prints nothing more.
  press(cafe, Part::Print20);
  EXPECT_FALSE(isPrinting(mel));
  EXPECT_TRUE(pillEnabled(mel));

  // A second row print takes the one mark; the first print to end clears it.
  press(mel, Part::Print5);
  // The screen keeps a single id for the row being printed, so the mark moves from cafe to mel
  // while both prints are still waiting.
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->printingId() == mel.id; }));
  EXPECT_FALSE(isPrinting(cafe));
  printer->release();
  ASSERT_TRUE(waitForLogs(2));
  ASSERT_TRUE(testsupport::waitUntil([&] { return !screen->printingId().has_value(); }));
  EXPECT_FALSE(isPrinting(mel));
  EXPECT_EQ(pillColour(cafe), idle);
  QStringList jobs = printer->jobs;
  // Both held prints are released together and their order is not part of the test, so the jobs
  // are sorted.
  jobs.sort();
  EXPECT_EQ(jobs, (QStringList{"1 × 0x0A5F:0x0120 × CAFE", "5 × 0x0A5F:0x0120 × MEL"}));
}

// Which printer a row print uses, by the printers, the connected devices and the session's printer.
struct ChoiceCase {
  const char* name;
  QStringList printers;   // usb identifiers, printers named A, B, ... in order
  QStringList connected;  // usb identifiers
  int sessionIndex;       // -1: none
  int expectedIndex;      // -1: nothing printed
  QString message;
};

class RowPrinterChoiceTest : public FichelaPrintTest, public ::testing::WithParamInterface<ChoiceCase> {};

// Expects a refusal, a failed attempt or a successful one, depending on the case. Printers,
// devices and the session's printer are all in place before the screen opens.
TEST_P(RowPrinterChoiceTest, PicksThePrinterOrSaysWhy) {
  const ChoiceCase& c = GetParam();
  QList<impressoras::LabelImpressora> printers;
  for (int i = 0; i < c.printers.size(); ++i) printers << addPrinter(QString(QChar('A' + i)), c.printers[i]);
  usb::UsbDeviceList connected;
  for (const QString& id : c.connected) connected << device(id);
  connectDevices(connected);
  if (c.sessionIndex >= 0) setSession(printers[c.sessionIndex].id);
  open();
  press(cafe, Part::PrintOne);
  ASSERT_TRUE(waitForSnackbar(c.message));
  // A refusal before a printer is picked is not an attempt: it reaches neither the printer nor the
  // log.
  if (c.expectedIndex < 0) {
    testsupport::drainEvents();
    EXPECT_EQ(printer->attempts, 0);
    EXPECT_TRUE(logs().isEmpty());
    return;
  }
  ASSERT_TRUE(waitForLogs(1));
  EXPECT_EQ(logs().front().impressoraId, printers[c.expectedIndex].id);
  // A printer that is picked but not connected still leaves a record, with the status for failure.
  const bool online = c.connected.contains(c.printers[c.expectedIndex]);
  EXPECT_EQ(logs().front().status,
            online ? printlog::PrintLogStatus::sucesso : printlog::PrintLogStatus::falha);
  if (online) {
    EXPECT_EQ(printer->jobs, QStringList{"1 × " + c.printers[c.expectedIndex] + " × CAFE"});
  }
}

// The session's printer comes first, even offline. Without one, a sole registered printer is
// taken, then the one that is connected. In OneOfTwoOnline just kB is connected, so index 1 is
// picked; with both or neither connected the user is asked to choose.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowPrinterChoiceTest,
    ::testing::Values(
        ChoiceCase{"NoPrinter", {}, {}, -1, -1, kCadastre},
        // The only printer is used even offline; the attempt fails and is logged.
        ChoiceCase{"OnlyPrinterOffline", {kA}, {}, -1, 0, QStringLiteral("Impressora não encontrada")},
        ChoiceCase{"OneOfTwoOnline", {kA, kB}, {kB}, -1, 1, QStringLiteral("Enviado com sucesso")},
        ChoiceCase{"BothOnline", {kA, kB}, {kA, kB}, -1, -1, kSelecione},
        ChoiceCase{"BothOffline", {kA, kB}, {}, -1, -1, kSelecione},
        ChoiceCase{"SessionPrinterWins", {kA, kB}, {kA, kB}, 0, 0, QStringLiteral("Enviado com sucesso")},
        ChoiceCase{
            "SessionPrinterEvenOffline", {kA, kB}, {kB}, 0, 0, QStringLiteral("Impressora não encontrada")}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

// A fresh start: the press comes while the first device query still runs. The control shows busy while the
// print waits for that first list; then a printer in it prints, and one missing from it is told missing.
struct FirstListCase {
  const char* name;
  bool fromPanel;
  // Whether the printer is in the first device list once that list is let through.
  bool plugged;
  const char* message;
  printlog::PrintLogStatus status;
};

// GoogleTest finds this by argument lookup and prints the case's name; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const FirstListCase& c, std::ostream* os) { *os << c.name; }

class FirstDeviceListTest : public FichelaPrintTest, public ::testing::WithParamInterface<FirstListCase> {};

TEST_P(FirstDeviceListTest, APressBeforeTheFirstDeviceListWaitsForIt) {
  const FirstListCase& c = GetParam();
  // Shared between the test and the service, so the test can release the query the service is
  // waiting for.
  auto held = std::make_shared<HeldDevices>();
  if (c.plugged) held->devices = {device(kA)};
  // Must be installed before anything reads the connected devices, since the first read starts the
  // query. The check after open() confirms that the screen alone does not.
  impressoras::installUsbDeviceServiceFactory(
      [this, held] { return std::make_shared<usb::IoUsbDeviceService>(held, usbScheduler, kDevicePoll); });
  addPrinter("Zebra", kA);
  open();
  EXPECT_FALSE(container.contains(impressoras::connectedUsbDevicesProvider)) << "nothing has read the devices";

  FichelaDetailPanel* panel = nullptr;
  if (c.fromPanel) {
    panel = openPanel(cafe);  // its printer selector starts the polling; the first query is held
    ASSERT_NE(panel, nullptr);
    click(panel->printButton());
  } else {
    press(cafe, Part::Print5);
  }
  // The panel and the row show their busy state in different places, so this asks whichever one
  // was pressed.
  const auto busy = [&] { return panel ? panel->isPrinting() && !panel->printButton()->isEnabled() : isPrinting(cafe); };
  ASSERT_TRUE(testsupport::waitUntil(busy));
  if (!panel) EXPECT_FALSE(pillEnabled(cafe));
  // Gives a premature message or print time to appear; none may come before the device list does.
  testsupport::drainEvents();
  EXPECT_EQ(snackbar(), QString());
  EXPECT_EQ(printer->attempts, 0);
  EXPECT_TRUE(logs().isEmpty());

  held->release();
  ASSERT_TRUE(waitForSnackbar(QString::fromUtf8(c.message)));
  ASSERT_TRUE(waitForLogs(1));
  EXPECT_EQ(logs().front().status, c.status);
  // An absent printer is logged as a failure and gets no job.
  EXPECT_EQ(printer->jobs.size(), c.plugged ? 1 : 0);
  // The busy mark has to go after the failure too, or the row or panel would stay blocked.
  ASSERT_TRUE(testsupport::waitUntil([&] { return !busy(); }));
}

INSTANTIATE_TEST_SUITE_P(
    FreshStart, FirstDeviceListTest,
    ::testing::Values(FirstListCase{"RowPrinterPlugged", false, true, "5 fichelas enviadas com sucesso",
                                    printlog::PrintLogStatus::sucesso},
                      FirstListCase{"RowPrinterAbsent", false, false, "Impressora não encontrada",
                                    printlog::PrintLogStatus::falha},
                      FirstListCase{"PanelPrinterPlugged", true, true, "Enviado com sucesso",
                                    printlog::PrintLogStatus::sucesso}),
    [](const ::testing::TestParamInfo<FirstListCase>& info) { return std::string(info.param.name); });

// The sentence carried by the exception goes both to the message and to the log. The record keeps
// the 5 that were asked for, although none was printed.
TEST_F(FichelaPrintTest, AFailingPrinterIsLoggedAndItsSentenceShown) {
  addPrinter("Zebra", kA);
  connectDevices({device(kA)});
  printer->failWhenLabelHas = "CAFE";
  open();
  press(cafe, Part::Print5);
  ASSERT_TRUE(waitForSnackbar("Falha de comunicação com a impressora."));
  ASSERT_TRUE(waitForLogs(1));
  EXPECT_EQ(logs().front().status, printlog::PrintLogStatus::falha);
  EXPECT_EQ(logs().front().motivoFalha, QString("Falha de comunicação com a impressora."));
  EXPECT_EQ(logs().front().quantidade, 5);
  // The mark is cleared after a failure as it is after a success, so the row can be tried again.
  ASSERT_TRUE(testsupport::waitUntil([&] { return !screen->printingId().has_value(); }));
  EXPECT_TRUE(pillEnabled(cafe));
}

TEST_F(FichelaPrintTest, APrinterListThatCannotBeLoadedStopsTheRowPrint) {
  connectDevices({device(kA)});
  // Set before the screen opens, so its very first listener on the printers fails.
  backend.faults->failAlways(firestore::FaultInjectingFirestore::Operation::Listen, "impressoras",
                             "unavailable");
  open();
  // The screen watches the printer list; it fails, and so does loading it for a print.
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return container.read(impressoras::workspaceImpressorasProvider).hasError(); }));
  press(cafe, Part::PrintOne);
  ASSERT_TRUE(waitForSnackbar("Não foi possível carregar as impressoras."));
  // The print stops before a printer is picked, and the row is not left marked as printing.
  EXPECT_EQ(printer->attempts, 0);
  EXPECT_FALSE(screen->printingId().has_value());
}

// Follows one choice through the session: the panel's printer is stored as the session's, stays
// with the panel when the session changes, and is used by a row print after the panel has closed.
TEST_F(FichelaPrintTest, ThePanelPrintsOnItsChosenPrinterWhichBecomesTheSessionPrinter) {
  const impressoras::LabelImpressora a = addPrinter("A", kA);
  const impressoras::LabelImpressora b = addPrinter("B", kB);
  connectDevices({device(kA), device(kB)});
  open();
  FichelaDetailPanel* panel = openPanel(cafe);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->impressoraSelector()->view(), impressoras::ImpressoraSelector::View::Choice);
  EXPECT_EQ(panel->impressoraSelector()->comboBox()->currentIndex(), -1);  // the hint: no choice

  // Two online printers and no choice.
  click(panel->printButton());
  // Without a choice, two connected printers leave nothing to decide by, so the panel asks, as a
  // row does.
  ASSERT_TRUE(waitForSnackbar(kSelecione));
  EXPECT_FALSE(panel->isPrinting());

  choose(panel->impressoraSelector()->comboBox(), "B · ZD220");
  EXPECT_EQ(panel->impressoraId(), b.id);
  EXPECT_EQ(container.read(print::sessionImpressoraIdProvider), b.id);
  EXPECT_EQ(panel->impressoraSelector()->comboBox()->currentText(), "B · ZD220");

  // Quantities that are refused leave no busy mark.
  for (const QString typed : {"0", "", "2.5", "-2"}) {
    // All four refusals show the same text. Without this, the message of the previous round would
    // satisfy the wait.
    expireSnackbar();
    panel->quantityField()->setText(typed);
    click(panel->printButton());
    ASSERT_TRUE(waitForSnackbar(kQuantidade)) << typed.toStdString();
    EXPECT_FALSE(panel->isPrinting());
  }
  EXPECT_EQ(printer->attempts, 0);

  panel->quantityField()->setText(" 3 ");
  click(panel->printButton());
  ASSERT_TRUE(waitForSnackbar("3 fichelas enviadas com sucesso"));
  EXPECT_EQ(printer->jobs, QStringList{"3 × " + kB + " × CAFE"});

  // The panel's choice wins over a session printer set elsewhere.
  setSession(a.id);
  panel->quantityField()->setText("1");
  click(panel->printButton());
  ASSERT_TRUE(waitForSnackbar("Enviado com sucesso"));
  EXPECT_EQ(printer->jobs.last(), "1 × " + kB + " × CAFE");

  // Back to B for the session; a later row print uses it.
  choose(panel->impressoraSelector()->comboBox(), "B · ZD220");
  click(panel->closeButton());
  // The overlay covers the list, so it has to be gone before a row is pressed.
  ASSERT_TRUE(testsupport::waitUntil([&] { return !screen->editOverlay()->isVisible(); }));
  expireSnackbar();
  press(mel, Part::PrintOne);
  ASSERT_TRUE(waitForSnackbar("Enviado com sucesso"));
  EXPECT_EQ(printer->jobs.last(), "1 × " + kB + " × MEL");
  // Two prints from the panel and one from the row; the refused quantities left no record.
  ASSERT_TRUE(waitForLogs(3));
}

// A sole printer is chosen without a press and written to the session as well. While the job is
// held, both printing and saving are blocked.
TEST_F(FichelaPrintTest, ThePanelTakesTheOnlyPrinterBySelfAndIsBusyWhilePrinting) {
  const impressoras::LabelImpressora only = addPrinter("Zebra", kA);
  connectDevices({device(kA)});
  open();
  FichelaDetailPanel* panel = openPanel(cafe);
  ASSERT_TRUE(testsupport::waitUntil([&] { return panel->impressoraId() == only.id; }));
  EXPECT_EQ(container.read(print::sessionImpressoraIdProvider), only.id);

  printer->hold = true;
  click(panel->printButton());
  ASSERT_TRUE(testsupport::waitUntil([&] { return panel->isPrinting(); }));
  EXPECT_FALSE(panel->printButton()->isEnabled());
  EXPECT_FALSE(panel->saveButton()->isEnabled());
  // A press on the disabled button, or a second start, prints nothing more.
  click(panel->printButton());
  printer->release();
  ASSERT_TRUE(waitForSnackbar("Enviado com sucesso"));
  ASSERT_TRUE(testsupport::waitUntil([&] { return !panel->isPrinting(); }));
  EXPECT_TRUE(panel->printButton()->isEnabled());
  EXPECT_EQ(panel->printButton()->text(), "Imprimir 1 fichela(s)");
  ASSERT_TRUE(waitForLogs(1));
  // The second press came while the first print was held, so a single job shows that it had no
  // effect.
  EXPECT_EQ(printer->jobs.size(), 1);
}

// "CHA" is typed but not saved, and the label still carries "CAFE" from the stored version.
TEST_F(FichelaPrintTest, ThePanelPrintsTheSavedVersionNotTheValuesBeingTyped) {
  addPrinter("Zebra", kA);
  connectDevices({device(kA)});
  open();
  FichelaDetailPanel* panel = openPanel(cafe);
  panel->valueField("produto")->setText("CHA");
  click(panel->printButton());
  ASSERT_TRUE(waitForSnackbar("Enviado com sucesso"));
  EXPECT_EQ(printer->jobs, QStringList{"1 × " + kA + " × CAFE"});
}

// Runs three fichelas with the middle one failing, and steps the fake clock to either side of each
// 700 ms pause. A failure does not stop the run; it is counted and reported in the closing
// message.
TEST_F(FichelaPrintTest, BulkPrintGoesThroughTheSelectionWithPausesAndSumsUpFailures) {
  addPrinter("Zebra", kA);
  connectDevices({device(kA)});
  printer->failWhenLabelHas = "CAFE";
  open();
  click(screen->selectionToggle());
  // Selected out of display order: printed in display order.
  for (const fichelas::LabelFichela* f : {&mel, &bolo, &cafe}) press(*f, Part::Name);
  BulkPrintBar* bar = screen->bulkBar();
  EXPECT_EQ(bar->printButton()->text(), "Imprimir (3)");
  bar->copiesField()->setText("2");
  click(bar->printButton());

  // Waiting for the job alone is not enough: time advanced before the pause is scheduled would not
  // count towards it.
  ASSERT_TRUE(
      testsupport::waitUntil([&] { return printer->jobs.size() == 1 && pauses.pendingCount() == 1; }));
  EXPECT_EQ(printer->jobs, QStringList{"2 × " + kA + " × BOLO"});
  EXPECT_TRUE(screen->isBulkPrinting());
  EXPECT_EQ(bar->printButton()->text().trimmed(), "Imprimindo…");
  EXPECT_FALSE(bar->printButton()->isEnabled());

  // One millisecond short of the pause nothing more may be printed; the next one lets the second
  // print start.
  pauses.advance(std::chrono::milliseconds(699));
  testsupport::drainEvents();
  EXPECT_EQ(printer->attempts, 1);
  pauses.advance(std::chrono::milliseconds(1));
  // The second fails; the third waits 700 ms from the end of that attempt.
  ASSERT_TRUE(testsupport::waitUntil([&] { return logs().size() == 2 && pauses.pendingCount() == 1; }));
  EXPECT_EQ(printer->attempts, 2);
  pauses.advance(std::chrono::milliseconds(699));
  testsupport::drainEvents();
  EXPECT_EQ(printer->attempts, 2);
  pauses.advance(std::chrono::milliseconds(1));

  ASSERT_TRUE(waitForSnackbar("2 enviada(s), 1 com falha. Confira o log de impressão."));
  EXPECT_EQ(printer->jobs, (QStringList{"2 × " + kA + " × BOLO", "2 × " + kA + " × MEL"}));
  // Two pauses for three fichelas: they lie between the prints, with none after the last.
  EXPECT_EQ(pauses.requestedDelays(), (std::vector<std::chrono::milliseconds>{
                                          std::chrono::milliseconds(700), std::chrono::milliseconds(700)}));
  EXPECT_FALSE(screen->isBulkPrinting());
  // A finished run leaves selection mode and empties the selection, even though one fichela
  // failed.
  EXPECT_FALSE(screen->selectionMode());
  EXPECT_TRUE(screen->selectedIds().isEmpty());
  EXPECT_FALSE(bar->isVisible());
  ASSERT_TRUE(waitForLogs(3));
  QStringList outcomes;
  for (const printlog::PrintLogRecord& r : logs())
    outcomes << r.status.storedValue() + " " + QString::number(r.quantidade);
  // Sorted because the order of the log is not what is being tested.
  outcomes.sort();
  EXPECT_EQ(outcomes, (QStringList{"falha 2", "sucesso 2", "sucesso 2"}));

  // With no failure the summary counts the fichelas sent.
  printer->failWhenLabelHas.reset();
  expireSnackbar();
  click(screen->selectionToggle());
  click(screen->bulkBar()->selectAllButton());
  click(screen->bulkBar()->printButton());
  // The count goes on from the two jobs of the first run, so 3 is the first fichela of this one.
  ASSERT_TRUE(
      testsupport::waitUntil([&] { return printer->jobs.size() == 3 && pauses.pendingCount() == 1; }));
  pauses.advance(std::chrono::milliseconds(700));
  ASSERT_TRUE(
      testsupport::waitUntil([&] { return printer->jobs.size() == 4 && pauses.pendingCount() == 1; }));
  pauses.advance(std::chrono::milliseconds(700));
  ASSERT_TRUE(waitForSnackbar("3 fichela(s) enviada(s) com sucesso."));
  // The copies field keeps its text between runs.
  EXPECT_EQ(printer->jobs.mid(2),
            (QStringList{"2 × " + kA + " × BOLO", "2 × " + kA + " × CAFE", "2 × " + kA + " × MEL"}));
}

// No printer is registered here, so both reasons to refuse are present and the order of the checks
// can be seen. A refusal keeps the selection, so the user can correct the entry and press again.
TEST_F(FichelaPrintTest, BulkPrintRefusesBadCopiesAndMissingPrintersKeepingTheSelection) {
  open();
  click(screen->selectionToggle());
  press(cafe, Part::Name);
  BulkPrintBar* bar = screen->bulkBar();
  for (const QString typed : {"", "0", "x"}) {
    // The three refusals share one text, so each round starts with no message on screen.
    expireSnackbar();
    bar->copiesField()->setText(typed);
    click(bar->printButton());
    ASSERT_TRUE(waitForSnackbar(kQuantidade)) << typed.toStdString();
  }
  // The copies are checked first: with valid copies, the missing printer is reported.
  expireSnackbar();
  bar->copiesField()->setText("1");
  click(bar->printButton());
  ASSERT_TRUE(waitForSnackbar(kCadastre));
  EXPECT_TRUE(screen->selectionMode());
  EXPECT_EQ(screen->selectedIds(), QStringList{cafe.id});
  EXPECT_FALSE(screen->isBulkPrinting());
  EXPECT_TRUE(bar->printButton()->isEnabled());
  EXPECT_EQ(printer->attempts, 0);
  // The run is refused before it starts, so no pause is ever scheduled.
  EXPECT_TRUE(pauses.requestedDelays().empty());
}

// A single print that has started is carried through and logged after its screen is gone. A bulk
// run ends at its next pause, with the fichelas after it left out.
TEST_F(FichelaPrintTest, LeavingTheScreenMidPrintShowsNothingAndStopsTheBulkRun) {
  addPrinter("Zebra", kA);
  connectDevices({device(kA)});

  // A row print runs to its end; the closed screen shows nothing.
  open();
  printer->hold = true;
  press(cafe, Part::PrintOne);
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->printingId() == cafe.id; }));
  // Destroys the screen while the coroutine of the print is suspended in the fake printer. What
  // runs after release() must therefore not touch the screen.
  delete screen;
  printer->release();
  ASSERT_TRUE(waitForLogs(1));
  testsupport::drainEvents();
  EXPECT_EQ(printer->jobs.size(), 1);
  EXPECT_EQ(snackbar(), QString());

  // A bulk run prints nothing more once the screen is gone.
  open();
  click(screen->selectionToggle());
  click(screen->bulkBar()->selectAllButton());
  click(screen->bulkBar()->printButton());
  // One job from the row print above and the first of the bulk run.
  ASSERT_TRUE(
      testsupport::waitUntil([&] { return printer->jobs.size() == 2 && pauses.pendingCount() == 1; }));
  delete screen;
  pauses.advance(std::chrono::milliseconds(700));
  testsupport::drainEvents();
  // The pause ran out and no other was scheduled, so the run has ended and is not just waiting.
  EXPECT_EQ(pauses.pendingCount(), 0u);
  EXPECT_EQ(printer->jobs.size(), 2);
  ASSERT_TRUE(waitForLogs(2));
  EXPECT_EQ(snackbar(), QString());
}

// Closing the panel destroys it while its print is held. The job is still printed and logged, with
// no message shown.
TEST_F(FichelaPrintTest, ClosingThePanelMidPrintShowsNothing) {
  addPrinter("Zebra", kA);
  connectDevices({device(kA)});
  open();
  FichelaDetailPanel* panel = openPanel(cafe);
  ASSERT_TRUE(testsupport::waitUntil([&] { return panel->impressoraId().has_value(); }));
  // Turns null when the panel is destroyed, which a plain pointer cannot show.
  QPointer<FichelaDetailPanel> watched(panel);
  printer->hold = true;
  click(panel->printButton());
  ASSERT_TRUE(testsupport::waitUntil([&] { return panel->isPrinting(); }));
  click(panel->closeButton());
  ASSERT_TRUE(testsupport::waitUntil([&] { return watched.isNull(); }));
  printer->release();
  ASSERT_TRUE(waitForLogs(1));
  testsupport::drainEvents();
  EXPECT_EQ(snackbar(), QString());
  EXPECT_EQ(printer->jobs.size(), 1);
}

}  // namespace

namespace {

// The panel is built anew on each opening, so neither the typed value nor the quantity carries
// over.
TEST_F(FichelaPrintTest, ClosingTheOverlayDropsThePanelAndItsUnsavedEdits) {
  open();
  FichelaDetailPanel* panel = openPanel(cafe);
  QPointer<FichelaDetailPanel> first(panel);
  panel->valueField("produto")->setText("CHA");
  panel->quantityField()->setText("7");
  click(panel->closeButton());
  // The old panel has to be gone first, or openPanel could find it and return it.
  ASSERT_TRUE(testsupport::waitUntil([&] { return first.isNull(); }));
  FichelaDetailPanel* again = openPanel(cafe);
  EXPECT_EQ(again->valueField("produto")->text(), "CAFE");
  EXPECT_EQ(again->quantityField()->text(), "1");
}

}  // namespace

namespace {

// The menu stays open while its row disappears, so the quantity is picked for a fichela that is no
// longer in the list. The pick closes the menu and does nothing else, without a message.
TEST_F(FichelaPrintTest, AQuantityPickedAfterTheFichelaWasDeletedElsewherePrintsNothing) {
  addPrinter("Zebra", kA);
  connectDevices({device(kA)});
  open();
  press(cafe, Part::More);
  PrintQuantityMenuContent* menu = openPrintQuantityMenu(screen);
  ASSERT_NE(menu, nullptr);
  // Another instance of the application, on the same database file, deletes the fichela; its row goes.
  std::shared_ptr<firestore::Firestore> other = backend.openStore();
  // Deletes through a second store, so the screen learns of it from its listener and not from its
  // own action.
  testsupport::run(
      fichelas::FichelaRepository(*other, std::make_shared<templates::TemplateRepository>(*other))
          .deleteFichela(cafe.id, ana));
  // Waits until the deletion has reached the list; picking earlier would still find the fichela
  // and print it.
  ASSERT_TRUE(testsupport::waitUntil([&] { return !list()->indexOfFichela(cafe.id).isValid(); }));
  ASSERT_EQ(openPrintQuantityMenu(screen), menu);

  click(menu->chips()[1]);  // 5
  testsupport::drainEvents();
  EXPECT_EQ(openPrintQuantityMenu(screen), nullptr);
  EXPECT_EQ(printer->attempts, 0);
  EXPECT_TRUE(logs().isEmpty());
  EXPECT_EQ(snackbar(), QString());
  // The other rows print as before.
  press(mel, Part::Print5);
  ASSERT_TRUE(waitForSnackbar("5 fichelas enviadas com sucesso"));
  EXPECT_EQ(printer->jobs, QStringList{"5 × " + kA + " × MEL"});
}

// The pressed button is disabled during the run and its bar is hidden at the end. At both moments
// the focus has to rest on the screen, and not pass to a field or button that would react to the
// next key.
TEST_F(FichelaPrintTest, AfterABulkPrintTheKeyboardFocusStaysOnTheScreen) {
  addPrinter("Zebra", kA);
  connectDevices({device(kA)});
  open();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  screen->searchField()->setText("");
  click(screen->selectionToggle());
  press(bolo, Part::Name);
  press(mel, Part::Name);
  BulkPrintBar* bar = screen->bulkBar();
  click(bar->printButton());  // the press gives the button the focus; it disables itself while it works
  ASSERT_TRUE(
      testsupport::waitUntil([&] { return printer->jobs.size() == 1 && pauses.pendingCount() == 1; }));
  EXPECT_EQ(QApplication::focusWidget(), screen) << chain(QApplication::focusWidget());
  pauses.advance(std::chrono::milliseconds(700));
  ASSERT_TRUE(waitForSnackbar("2 fichela(s) enviada(s) com sucesso."));
  EXPECT_FALSE(bar->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), screen) << chain(QApplication::focusWidget());
  // A key typed now lands on nothing that takes it.
  QTest::keyClicks(QApplication::focusWidget(), "Z ");
  testsupport::drainEvents();
  EXPECT_EQ(screen->searchField()->text(), "");
  EXPECT_EQ(bar->copiesField()->text(), "1");
  EXPECT_FALSE(screen->editingItem().has_value());
  // Two fichelas were selected and printed; the blank started no further print.
  EXPECT_EQ(printer->jobs.size(), 2);
}

// The quantity menu opened from the keyboard gives the focus back to the row's arrow when it closes, by
// Escape or by a pick, so the next Enter opens it again instead of four Tabs being needed to come back.
TEST_F(FichelaPrintTest, TheQuantityMenuGivesTheFocusBackToTheRowsArrow) {
  addPrinter("Zebra", kA);
  connectDevices({device(kA)});
  open();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  list()->setFocus(Qt::TabFocusReason);
  list()->setCurrentIndex(list()->indexOfFichela(cafe.id));
  // Moving left from the row as a whole wraps round to its last control.
  QTest::keyClick(list(), Qt::Key_Left);  // from the row to its last control, the arrow
  ASSERT_EQ(list()->currentPart().part, Part::More);

  // Closes the menu by Escape first and then by a pick. The second round does not set the focus
  // again, so it can open the menu only if the first gave the focus back.
  for (const bool pick : {false, true}) {
    SCOPED_TRACE(pick);
    // Goes to whichever widget has the focus, so the menu opens only when that is the list with
    // the arrow as its current part.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    PrintQuantityMenuContent* menu = openPrintQuantityMenu(screen);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), menu->customField());
    if (pick) {
      QTest::keyClicks(menu->customField(), "3");
      QTest::keyClick(menu->customField(), Qt::Key_Return);
      ASSERT_TRUE(waitForSnackbar("3 fichelas enviadas com sucesso"));
    } else {
      QTest::keyClick(menu->customField(), Qt::Key_Escape);
    }
    testsupport::drainEvents();
    EXPECT_EQ(openPrintQuantityMenu(screen), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), list()) << chain(QApplication::focusWidget());
    // The row and the control within it are both kept, not just the focus on the list.
    EXPECT_EQ(list()->currentIndex(), list()->indexOfFichela(cafe.id));
    EXPECT_EQ(list()->currentPart().part, Part::More);
  }
  // One job from the pick; closing by Escape printed nothing.
  EXPECT_EQ(printer->jobs, QStringList{"3 × " + kA + " × CAFE"});
}

}  // namespace
