// The whole window on the cloud backend, opened as the start-up opens it, against the emulators with the
// repository's security rules: a new user signs up, creates a workspace, a template, a printer and a fichela,
// prints it to a private CUPS queue and finds the print in the log; and sessions the service ends.
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/flows/app_harness.h"
#include "cloud_machine.h"
#include "features/fichelas/presentation/fichela_detail_panel.h"
#include "features/fichelas/presentation/fichela_edit_overlay.h"
#include "features/fichelas/presentation/fichelas_screen.h"
#include "features/impressoras/application/usb_device_providers.h"
#include "features/impressoras/presentation/impressoras_screen.h"
#include "features/log/presentation/print_log_screen.h"
#include "features/print/application/print_providers.h"
#include "features/templates/presentation/template_editor_panels.h"
#include "features/templates/presentation/template_editor_screen.h"
#include "features/templates/presentation/templates_list_screen.h"
#include "features/workspace/presentation/workspace_onboarding_screen.h"
#include "platform/prefs/prefs_store.h"
#include "platform/services/platform_services.h"
#include "services/usb/private_cups.h"
#include "services/usb/sysfs_tree.h"
#include "services/usb/sysfs_usb.h"
#include "services/usb/usb_device_service.h"
#include "shared/widgets/app_shell.h"
#include "shared/widgets/busy_button.h"
#include "shared/widgets/form_field.h"

namespace {

using cloudtest::kPassword;
using cloudtest::Machine;
using flowtest::App;

constexpr auto kPatience = std::chrono::seconds(20);

const testsupport::SysfsDeviceSpec kZebra{
    "1-1", 0x0a5f, 0x0120, "Zebra Technologies", "ZTC ZD220-203dpi ZPL", "D4J1ZEBRA", true};
const QString kZebraUri = "usb://Zebra%20Technologies/ZTC%20ZD220-203dpi%20ZPL?serial=D4J1ZEBRA&interface=1";

QString tagged(const QString& name) {
  static const QString tag = QString::number(QRandomGenerator::global()->generate(), 36);
  return name + QStringLiteral("+w") + tag + QStringLiteral("@example.com");
}

// What the machine around the window provides: a preferences file, a printer on its USB port seen through
// a device tree, and a private CUPS server with a raw queue for it that captures every job.
struct Desk {
  Desk() {
    testsupport::addSysfsDevice(sysfs.path(), kZebra);
    cups.addRawQueue(QStringLiteral("zebra"), kZebraUri);
    const QString prefsPath = folder.filePath(QStringLiteral("preferences.json"));
    platformservices::clearRegistrations();
    platformservices::registerPreferencesStore([this, prefsPath] {
      if (!prefs) prefs = prefs::PrefsStore::open(prefsPath);
      return prefs;
    });
    const QString root = sysfs.path();
    usbdefaults::installUsbDeviceServiceFactory([root] {
      return std::make_shared<usb::IoUsbDeviceService>(std::make_shared<usb::SysfsDeviceSource>(root),
                                                       timekit::QtScheduler::instance(),
                                                       std::chrono::milliseconds(200));
    });
    usb::CupsSettings settings;
    settings.sysfsRoot = root;
    settings.server = cups.socketPath();
    printdefaults::installPrinterServiceFactory(
        [settings] { return std::shared_ptr<usb::PrinterService>(usb::createPrinterService(settings)); });
  }
  ~Desk() {
    printdefaults::installPrinterServiceFactory({});
    usbdefaults::installUsbDeviceServiceFactory({});
    platformservices::clearRegistrations();
    accounts::defaults::install({});
  }

  QTemporaryDir folder;
  QTemporaryDir sysfs;
  testsupport::PrivateCups cups{testsupport::fixturePath("services/usb/fixtures/capture_backend.sh")};
  std::shared_ptr<prefs::PrefsStore> prefs;
};

QString labelOf(QWidget* scope, const char* name) {
  auto* label = scope ? scope->findChild<QLabel*>(QLatin1String(name)) : nullptr;
  return label ? label->text() : QStringLiteral("<none>");
}

AppShell* createWorkspaceThroughOnboarding(App& app, const QString& nome) {
  auto* onboarding =
      app.waitFor<workspaces::WorkspaceOnboardingScreen>(QStringLiteral("/workspaces/onboarding"));
  if (!onboarding) return nullptr;
  app.click(onboarding->createButton());
  ModalOverlay* dialog = ModalOverlay::current(app.window.get());
  if (!dialog) return nullptr;
  auto* nameField = dialog->findChild<FormField*>();
  app.typeInto(nameField->lineEdit(), nome);
  app.click(app.button(QStringLiteral("Criar"), dialog));
  return app.waitFor<AppShell>(QStringLiteral("/fichelas"));
}

TEST(WindowOnTheCloud, SignUpToAPrintedFichelaInTheLog) {
  const QString project = cloudtest::projectUnderRules(QStringLiteral("window"));
  Desk desk;
  Machine machine(project, desk.folder.path());
  App app(machine.clients());

  app.signUpThroughTheForm(QStringLiteral("Ana Souza"), tagged("ana"), kPassword);
  AppShell* shell = createWorkspaceThroughOnboarding(app, QStringLiteral("Galpão Leste"));
  ASSERT_NE(shell, nullptr);
  SidebarNav* nav = shell->sidebar();
  ASSERT_TRUE(testsupport::waitUntil([&] { return nav->footer()->title() == QStringLiteral("Galpão Leste"); },
                                     kPatience));
  EXPECT_EQ(nav->footer()->caption(), QStringLiteral("admin"));
  // The profile written by the application carries the name typed at sign-up.
  const firestore::DocumentSnapshot profile =
      testsupport::run(machine.store->collection("users").doc(machine.uid()).get());
  EXPECT_EQ(profile.data.requireString("nome"), QStringLiteral("Ana Souza"));

  // A template from the editor's sample, with one variable of its own.
  app.click(nav->link(QStringLiteral("/templates")));
  auto* templates = app.waitFor<TemplatesListScreen>(QStringLiteral("/templates"));
  ASSERT_NE(templates, nullptr);
  app.click(templates->newButton());
  auto* editor = app.waitFor<TemplateEditorScreen>(QStringLiteral("/templates/new"));
  ASSERT_NE(editor, nullptr);
  app.typeInto(editor->nameField(), QStringLiteral("Caixa"));
  editor->zplField()->setFocus();
  editor->zplField()->selectAll();
  testtyping::type(editor->zplField(), QStringLiteral("^XA^FO20,20^FDLote {{lote}}^FS^XZ"));
  app.click(editor->configPanel()->syncButton());
  app.click(editor->saveButton());
  ASSERT_TRUE(
      testsupport::waitUntil([&] { return app.snackbar() == QStringLiteral("Template criado."); }, kPatience))
      << app.snackbar().toStdString();
  ASSERT_NE(app.waitFor<TemplatesListScreen>(QStringLiteral("/templates")), nullptr);

  // The printer, picked among the connected devices.
  app.click(nav->link(QStringLiteral("/impressoras")));
  auto* impressoras = app.waitFor<ImpressorasScreen>(QStringLiteral("/impressoras"));
  ASSERT_NE(impressoras, nullptr);
  app.click(impressoras->createButton());
  ModalOverlay* dialog = ModalOverlay::current(app.window.get());
  ASSERT_NE(dialog, nullptr);
  QWidget* deviceRow = nullptr;
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        for (QWidget* row : dialog->findChildren<QWidget*>(QStringLiteral("usbDeviceRow")))
          if (row->property("deviceId").toString() == QStringLiteral("0x0A5F:0x0120")) deviceRow = row;
        return deviceRow != nullptr;
      },
      kPatience));
  app.click(deviceRow);
  app.typeInto(dialog->findChild<FormField*>(QStringLiteral("nomeField"))->lineEdit(),
               QStringLiteral("Zebra balcão"));
  app.typeInto(dialog->findChild<FormField*>(QStringLiteral("modeloField"))->lineEdit(),
               QStringLiteral("ZD220"));
  app.click(app.button(QStringLiteral("Cadastrar"), dialog));
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return app.snackbar() == QStringLiteral("Impressora cadastrada."); }, kPatience));
  ASSERT_TRUE(testsupport::waitUntil([&] { return impressoras->cardIds().size() == 1; }, kPatience));
  EXPECT_TRUE(testsupport::waitUntil(
      [&] {
        return labelOf(impressoras->card(impressoras->cardIds().front()), "impressoraStatus") ==
               QStringLiteral("Online");
      },
      kPatience));

  // The fichela, created in the list; its panel opens, where the lote is typed, saved and printed.
  app.click(nav->link(QStringLiteral("/fichelas")));
  auto* fichelasScreen = app.waitFor<fichelas::FichelasScreen>(QStringLiteral("/fichelas"));
  ASSERT_NE(fichelasScreen, nullptr);
  app.click(fichelasScreen->newButton());
  ModalOverlay* create = nullptr;
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        create = ModalOverlay::current(app.window.get());
        return create && create->findChild<QLineEdit*>(QStringLiteral("nomeField"));
      },
      kPatience));
  app.typeInto(create->findChild<QLineEdit*>(QStringLiteral("nomeField")), QStringLiteral("Lote 7"));
  app.click(create->findChild<QPushButton*>(QStringLiteral("createButton")));
  ASSERT_TRUE(
      testsupport::waitUntil([&] { return app.snackbar() == QStringLiteral("Fichela criada."); }, kPatience))
      << app.snackbar().toStdString();
  // The panel is rebuilt whenever its fichela or template changes: it is looked up afresh each time.
  const auto panel = [&]() -> fichelas::FichelaDetailPanel* {
    fichelas::FichelaDetailPanel* p = fichelasScreen->editOverlay()->content()->detailPanel();
    return p && p->isVisible() && p->impressoraId().has_value() ? p : nullptr;
  };
  ASSERT_TRUE(testsupport::waitUntil([&] { return panel() != nullptr; }, kPatience));
  QLineEdit* lote = panel()->valueField(QStringLiteral("lote"));
  ASSERT_NE(lote, nullptr);
  app.typeInto(lote, QStringLiteral("7"));
  app.click(panel()->saveButton());
  ASSERT_TRUE(testsupport::waitUntil([&] { return app.snackbar() == QStringLiteral("Nova versão salva."); },
                                     kPatience))
      << app.snackbar().toStdString();
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        return panel() && !panel()->isSaving() && panel()->item().currentVersion &&
               panel()->item().currentVersion->valores.value(QStringLiteral("lote")) == QStringLiteral("7");
      },
      kPatience));
  app.screenshot(QStringLiteral("cloud_fichela_panel"));
  app.click(panel()->printButton());
  ASSERT_TRUE(testsupport::waitUntil([&] { return app.snackbar() == QStringLiteral("Enviado com sucesso"); },
                                     kPatience))
      << app.snackbar().toStdString();
  const QList<QByteArray> jobs = desk.cups.waitForJobs(1);
  ASSERT_EQ(jobs.size(), 1);
  EXPECT_TRUE(jobs[0].contains("^FO20,20^FDLote 7^FS")) << jobs[0].toStdString();

  // The print log lists it, from the server.
  ASSERT_NE(panel(), nullptr);
  app.click(panel()->closeButton());
  app.click(nav->link(QStringLiteral("/log")));
  auto* log = app.waitFor<PrintLogScreen>(QStringLiteral("/log"));
  ASSERT_NE(log, nullptr);
  ASSERT_TRUE(testsupport::waitUntil([&] { return log->rowIds().size() == 1; }, kPatience));
  app.screenshot(QStringLiteral("cloud_print_log"));
  const firestore::DocumentSnapshot entry =
      testsupport::run(machine.store->collection("print_log").doc(log->rowIds().front()).get());
  EXPECT_EQ(entry.data.requireString("status"), QStringLiteral("sucesso"));
  EXPECT_EQ(entry.data.requireString("user_id"), machine.uid());
}

}  // namespace
