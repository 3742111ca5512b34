// The first print after a start, in the whole application: a printer on its USB port seen through a device
// tree, and a private CUPS server whose raw queue captures each job. Nothing has read the connected devices
// before the press, so the first device query is still on its way when the press comes.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/flows/app_harness.h"
#include "app/shell/app_shell.h"
#include "features/fichelas/data/fichela_repository.h"
#include "features/fichelas/presentation/fichela_folder_list.h"
#include "features/fichelas/presentation/fichelas_screen.h"
#include "features/impressoras/application/usb_device_providers.h"
#include "features/impressoras/data/impressora_repository.h"
#include "features/print/application/print_providers.h"
#include "features/printlog/application/print_log_providers.h"
#include "features/printlog/data/print_log_repository.h"
#include "features/printlog/presentation/print_log_list.h"
#include "features/printlog/presentation/print_log_screen.h"
#include "features/templates/data/template_repository.h"
#include "features/workspace/data/workspace_repository.h"
#include "services/usb/printer_service.h"
#include "services/usb/private_cups.h"
#include "services/usb/sysfs_tree.h"
#include "services/usb/sysfs_usb.h"
#include "services/usb/usb_device_service.h"

namespace {

using flowtest::App;

const testsupport::SysfsDeviceSpec kZebra{
    "1-1", 0x0a5f, 0x0120, "Zebra Technologies", "ZTC ZD220-203dpi ZPL", "D4J1ZEBRA", true};
const QString kZebraUri = "usb://Zebra%20Technologies/ZTC%20ZD220-203dpi%20ZPL?serial=D4J1ZEBRA&interface=1";

// The machine: a device tree (the Zebra plugged in or not), a private CUPS server with the Zebra's queue,
// and a workspace with one printer and one fichela, made before the application starts.
struct Desk {
  explicit Desk(bool zebraPlugged) {
    if (zebraPlugged) testsupport::addSysfsDevice(sysfs.path(), kZebra);
    cups.addRawQueue(QStringLiteral("zebra"), kZebraUri);
    const QString root = sysfs.path();
    // The product's discovery and polling over the test's tree.
    impressoras::installUsbDeviceServiceFactory([root] {
      return std::make_shared<usb::IoUsbDeviceService>(std::make_shared<usb::SysfsDeviceSource>(root),
                                                       timekit::QtScheduler::instance());
    });
    usb::CupsSettings settings;
    settings.sysfsRoot = root;
    settings.server = cups.socketPath();
    print::installPrinterServiceFactory(
        [settings] { return std::shared_ptr<usb::PrinterService>(usb::createPrinterService(settings)); });

    uid = backend.createAccount(QStringLiteral("ana@example.com"), QStringLiteral("Ana"));
    workspaceId =
        testsupport::run(workspace::WorkspaceRepository(backend.store).createWorkspace("Loja", uid)).workspace.id;
    auto templates = std::make_shared<templates::TemplateRepository>(*backend.store);
    const templates::LabelTemplate etiqueta = testsupport::run(
        templates->createTemplate(workspaceId, uid, "Etiqueta", "^XA^FO10,10^FD{{produto}}^FS^XZ",
                                  {templates::TemplateVariable::create("produto")}, {}));
    fichelas::ValoresMap valores{{"produto", "CAFE"}};
    cafe = testsupport::run(fichelas::FichelaRepository(*backend.store, templates)
                                .createFichela(workspaceId, uid, "Cafe", etiqueta.id, {}, std::optional(valores)));
    zebra = testsupport::run(impressoras::ImpressoraRepository(backend.store)
                                 .createImpressora("Zebra", "ZD220", "0x0A5F:0x0120", workspaceId));
  }
  ~Desk() {
    print::installPrinterServiceFactory({});
    impressoras::installUsbDeviceServiceFactory({});
  }

  QList<printlog::PrintLogRecord> logs() {
    const firestore::Query query =
        backend.store->collection(QStringLiteral("print_log")).where(QStringLiteral("workspace_id"), workspaceId);
    return printlog::PrintLogRepository::recordsOf(testsupport::run(query.get()));
  }

  QTemporaryDir sysfs;
  testsupport::PrivateCups cups{testsupport::fixturePath("services/usb/fixtures/capture_backend.sh")};
  accountstest::Backend backend;
  QString uid;
  QString workspaceId;
  fichelas::LabelFichela cafe;
  impressoras::LabelImpressora zebra;
};

// Waits for the fichela list of a fresh start, with nothing having read the connected devices yet.
fichelas::FichelasScreen* openFichelas(App& app, const fichelas::LabelFichela& cafe) {
  auto* screen = app.waitFor<fichelas::FichelasScreen>(QStringLiteral("/fichelas"));
  if (!screen) return nullptr;
  EXPECT_TRUE(testsupport::waitUntil([&] { return screen->folderList()->indexOfFichela(cafe.id).isValid(); }));
  EXPECT_FALSE(app.cells().contains(impressoras::connectedUsbDevicesProvider)) << "the press starts the polling";
  return screen;
}

void pressFive(fichelas::FichelasScreen* screen, const fichelas::LabelFichela& cafe) {
  fichelas::FichelasFolderList* list = screen->folderList();
  const QModelIndex row = list->indexOfFichela(cafe.id);
  list->scrollTo(row);
  testsupport::drainEvents();
  const QRect five = list->partRect(row, fichelas::PartRef{fichelas::RowPart::Print5});
  ASSERT_FALSE(five.isEmpty());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, five.center());
}

TEST(FirstPrint, TheFirstPressAfterAStartPrintsAndLogsSuccess) {
  Desk desk(true);
  App app(desk.backend);
  fichelas::FichelasScreen* screen = openFichelas(app, desk.cafe);
  ASSERT_NE(screen, nullptr);

  pressFive(screen, desk.cafe);
  ASSERT_TRUE(testsupport::waitUntil([&] { return app.snackbar() == "5 fichelas enviadas com sucesso"; }))
      << app.snackbar().toStdString();
  const QList<QByteArray> jobs = desk.cups.waitForJobs(1);
  EXPECT_EQ(jobs.front().count("^FDCAFE^FS"), 5);
  const QList<printlog::PrintLogRecord> logs = desk.logs();
  ASSERT_EQ(logs.size(), 1);
  EXPECT_EQ(logs.front().status, printlog::PrintLogStatus::sucesso);
  EXPECT_EQ(logs.front().quantidade, 5);
}

TEST(FirstPrint, AReprintAsTheFirstPrintAfterAStartPrints) {
  Desk desk(true);
  // A print logged in an earlier run; its template version is the one its fichela version is pinned to.
  printlog::PrintLogEntry earlier{desk.workspaceId, desk.cafe.id, desk.cafe.versaoAtual, desk.cafe.templateId,
                                  QString(),        QString(),    2, printlog::PrintLogStatus::sucesso,
                                  desk.uid,         std::nullopt, std::nullopt};
  {
    auto templates = std::make_shared<templates::TemplateRepository>(*desk.backend.store);
    const auto version = testsupport::run(
        fichelas::FichelaRepository(*desk.backend.store, templates).getFichelaVersion(desk.cafe.id, desk.cafe.versaoAtual));
    ASSERT_TRUE(version);
    earlier.templateVersionId = version->templateVersionId;
    earlier.impressoraId = desk.zebra.id;
  }
  const QString logged =
      testsupport::run(printlog::PrintLogRepository(desk.backend.store).createLog(earlier)).id;

  App app(desk.backend);
  ASSERT_NE(app.waitFor<shell::AppShell>(QStringLiteral("/fichelas")), nullptr);
  app.router().go(QStringLiteral("/log"));
  auto* log = app.waitFor<printlog::PrintLogScreen>(QStringLiteral("/log"));
  ASSERT_NE(log, nullptr);
  ASSERT_TRUE(testsupport::waitUntil([&] { return log->rowIds() == QStringList{logged}; }));
  ASSERT_FALSE(app.cells().contains(impressoras::connectedUsbDevicesProvider));
  const std::optional<printlog::PrintLogRowLayout> row = log->row(logged);
  ASSERT_TRUE(row);
  QTest::mouseClick(log->entryList()->viewport(), Qt::LeftButton, {}, row->button.center());
  ASSERT_TRUE(testsupport::waitUntil([&] { return app.snackbar() == "Reimpressão de 2 fichelas enviada"; }))
      << app.snackbar().toStdString();
  EXPECT_EQ(desk.cups.waitForJobs(1).front().count("^FDCAFE^FS"), 2);
}

// A printer that is really not there is still told missing, once the first device list has said so.
TEST(FirstPrint, APrinterThatIsNotPluggedInIsStillToldMissing) {
  Desk desk(false);
  App app(desk.backend);
  fichelas::FichelasScreen* screen = openFichelas(app, desk.cafe);
  ASSERT_NE(screen, nullptr);

  pressFive(screen, desk.cafe);
  ASSERT_TRUE(testsupport::waitUntil([&] { return app.snackbar() == "Impressora não encontrada"; }))
      << app.snackbar().toStdString();
  EXPECT_TRUE(desk.cups.capturedJobs().isEmpty());
  const QList<printlog::PrintLogRecord> logs = desk.logs();
  ASSERT_EQ(logs.size(), 1);
  EXPECT_EQ(logs.front().status, printlog::PrintLogStatus::falha);
  EXPECT_EQ(logs.front().motivoFalha, QString("Impressora não encontrada"));
}

}  // namespace
