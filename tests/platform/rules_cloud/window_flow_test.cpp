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
#include "app/shell/app_shell.h"
#include "cloud_machine.h"
#include "features/fichelas/presentation/fichela_detail_panel.h"
#include "features/fichelas/presentation/fichela_edit_overlay.h"
#include "features/fichelas/presentation/fichelas_screen.h"
#include "features/impressoras/application/usb_device_providers.h"
#include "features/impressoras/presentation/impressoras_screen.h"
#include "features/print/application/print_providers.h"
#include "features/printlog/presentation/print_log_screen.h"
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
#include "shared/widgets/busy_button.h"
#include "shared/widgets/form_field.h"
#include "shared/widgets/placeholder_section.h"
#include "support/tcp_proxy.h"

namespace {

using cloudtest::kPassword;
using cloudtest::Machine;
using flowtest::App;
using shell::AppShell;
using widgets::ModalOverlay;

// Works the window as a user would, against the emulators and a private CUPS server, and checks
// results on the server as well as on screen. Desk installs process-wide factories for
// preferences, USB devices and printing, Machine opens the cloud backend on Desk's folder, and App
// shows the window on Machine's clients. They are declared in that order, so the window is
// destroyed first and Desk last. The scenarios are a first day from sign-up to print log, an
// account disabled or deleted while in use, and a Firestore connection cut and restored through a
// proxy.
constexpr auto kPatience = std::chrono::seconds(20);

// The two numbers return in the printer dialog as 0x0A5F:0x0120, and the names and the serial
// return in kZebraUri.
const testsupport::SysfsDeviceSpec kZebra{
    "1-1", 0x0a5f, 0x0120, "Zebra Technologies", "ZTC ZD220-203dpi ZPL", "D4J1ZEBRA", true};
// Has to agree with kZebra: same maker, model and serial, with each blank written as %20, so that
// queue and device describe one printer.
const QString kZebraUri = "usb://Zebra%20Technologies/ZTC%20ZD220-203dpi%20ZPL?serial=D4J1ZEBRA&interface=1";

// The tag is drawn once per process, so a name gives the same address each time. Accounts are not
// divided by the test's project, so the address itself has to be new.
QString tagged(const QString& name) {
  static const QString tag = QString::number(QRandomGenerator::global()->generate(), 36);
  return name + QStringLiteral("+w") + tag + QStringLiteral("@example.com");
}

// What the machine around the window provides: a preferences file, a printer on its USB port seen through
// a device tree, and a private CUPS server with a raw queue for it that captures every job.
struct Desk {
  // The device is in the tree and the queue on the server before a factory that uses them is
  // installed. The registrations are process-wide, so whatever an earlier test left is cleared
  // first.
  Desk() {
    testsupport::addSysfsDevice(sysfs.path(), kZebra);
    cups.addRawQueue(QStringLiteral("zebra"), kZebraUri);
    const QString prefsPath = folder.filePath(QStringLiteral("preferences.json"));
    platformservices::clearRegistrations();
    // Opened at the first request and then shared, so later callers get the same store. The lambda
    // holds this and must not be called after the Desk is gone; the destructor clears it.
    platformservices::registerPreferencesStore([this, prefsPath] {
      if (!prefs) prefs = prefs::PrefsStore::open(prefsPath);
      return prefs;
    });
    const QString root = sysfs.path();
    // root is copied into the factory, which therefore holds no pointer into the Desk. Each call
    // makes a new service.
    impressoras::installUsbDeviceServiceFactory([root] {
      return std::make_shared<usb::IoUsbDeviceService>(std::make_shared<usb::SysfsDeviceSource>(root),
                                                       timekit::QtScheduler::instance(),
                                                       std::chrono::milliseconds(200));
    });
    // The printer side reads the same tree as the device side, and its jobs go to the private
    // server's socket.
    usb::CupsSettings settings;
    settings.sysfsRoot = root;
    settings.server = cups.socketPath();
    print::installPrinterServiceFactory(
        [settings] { return std::shared_ptr<usb::PrinterService>(usb::createPrinterService(settings)); });
  }
  // Empty factories replace the ones installed above, so a later test does not reach this folder,
  // tree or server. This runs while the members still exist.
  ~Desk() {
    print::installPrinterServiceFactory({});
    impressoras::installUsbDeviceServiceFactory({});
    platformservices::clearRegistrations();
    auth::defaults::install({});
  }

  QTemporaryDir folder;
  QTemporaryDir sysfs;
  // Members are destroyed in reverse order, so the preferences store is let go and the CUPS server
  // ends before the two folders above are removed.
  testsupport::PrivateCups cups{testsupport::fixturePath("services/usb/fixtures/capture_backend.sh")};
  std::shared_ptr<prefs::PrefsStore> prefs;
};

QString labelOf(QWidget* scope, const char* name) {
  auto* label = scope ? scope->findChild<QLabel*>(QLatin1String(name)) : nullptr;
  return label ? label->text() : QStringLiteral("<none>");
}

// Gives nullptr when the onboarding screen or its dialog does not come, which the caller asserts
// on. The dialog is looked for straight after the click, without a wait, so it has to open during
// the click.
AppShell* createWorkspaceThroughOnboarding(App& app, const QString& nome) {
  auto* onboarding =
      app.waitFor<workspace::WorkspaceOnboardingScreen>(QStringLiteral("/workspaces/onboarding"));
  if (!onboarding) return nullptr;
  app.click(onboarding->createButton());
  ModalOverlay* dialog = ModalOverlay::current(app.window.get());
  if (!dialog) return nullptr;
  auto* nameField = dialog->findChild<widgets::FormField*>();
  app.typeInto(nameField->lineEdit(), nome);
  app.click(app.button(QStringLiteral("Criar"), dialog));
  return app.waitFor<AppShell>(QStringLiteral("/fichelas"));
}

// Each step feeds the next: the workspace opens the shell, the template gives the fichela its
// field, the printer gives the job a destination, and the captured job and the log entry show that
// the parts fit together. The pointers are asserted on the way, as the steps after them would
// otherwise act on null.
TEST(WindowOnTheCloud, SignUpToAPrintedFichelaInTheLog) {
  const QString project = cloudtest::projectUnderRules(QStringLiteral("window"));
  Desk desk;
  Machine machine(project, desk.folder.path());
  App app(machine.clients());

  app.signUpThroughTheForm(QStringLiteral("Ana Souza"), tagged("ana"), kPassword);
  AppShell* appShell = createWorkspaceThroughOnboarding(app, QStringLiteral("Galpão Leste"));
  ASSERT_NE(appShell, nullptr);
  shell::SidebarNav* nav = appShell->sidebar();
  // The shell can be on screen before the workspace's name has arrived, so the footer is awaited.
  ASSERT_TRUE(testsupport::waitUntil([&] { return nav->footer()->title() == QStringLiteral("Galpão Leste"); },
                                     kPatience));
  EXPECT_EQ(nav->footer()->caption(), QStringLiteral("admin"));
  // The profile written by the application carries the name typed at sign-up.
  const firestore::DocumentSnapshot profile =
      testsupport::run(machine.store->collection("users").doc(machine.uid()).get());
  EXPECT_EQ(profile.data.requireString("nome"), QStringLiteral("Ana Souza"));

  // A template from the editor's sample, with one variable of its own.
  app.click(nav->link(QStringLiteral("/templates")));
  auto* templates = app.waitFor<templates::TemplatesListScreen>(QStringLiteral("/templates"));
  ASSERT_NE(templates, nullptr);
  app.click(templates->newButton());
  auto* editor = app.waitFor<templates::TemplateEditorScreen>(QStringLiteral("/templates/new"));
  ASSERT_NE(editor, nullptr);
  app.typeInto(editor->nameField(), QStringLiteral("Caixa"));
  // With everything selected, the first key typed replaces the sample, so that just this label
  // with its {{lote}} remains.
  editor->zplField()->setFocus();
  editor->zplField()->selectAll();
  testtyping::type(editor->zplField(), QStringLiteral("^XA^FO20,20^FDLote {{lote}}^FS^XZ"));
  // Clicked before saving, so that the template is stored with the lote variable for which the
  // fichela's panel needs a field later.
  app.click(editor->configPanel()->syncButton());
  app.click(editor->saveButton());
  // The save has to come back from the server before its message appears; if another message is
  // showing, its text goes into the failure.
  ASSERT_TRUE(
      testsupport::waitUntil([&] { return app.snackbar() == QStringLiteral("Template criado."); }, kPatience))
      << app.snackbar().toStdString();
  ASSERT_NE(app.waitFor<templates::TemplatesListScreen>(QStringLiteral("/templates")), nullptr);

  // The printer, picked among the connected devices.
  app.click(nav->link(QStringLiteral("/impressoras")));
  auto* impressoras = app.waitFor<impressoras::ImpressorasScreen>(QStringLiteral("/impressoras"));
  ASSERT_NE(impressoras, nullptr);
  app.click(impressoras->createButton());
  ModalOverlay* dialog = ModalOverlay::current(app.window.get());
  ASSERT_NE(dialog, nullptr);
  QWidget* deviceRow = nullptr;
  // The rows appear once the device has been reported, so they are searched afresh on each turn.
  // The deviceId property has its hexadecimal digits in capitals, unlike the numbers in kZebra.
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        for (QWidget* row : dialog->findChildren<QWidget*>(QStringLiteral("usbDeviceRow")))
          if (row->property("deviceId").toString() == QStringLiteral("0x0A5F:0x0120")) deviceRow = row;
        return deviceRow != nullptr;
      },
      kPatience));
  app.click(deviceRow);
  app.typeInto(dialog->findChild<widgets::FormField*>(QStringLiteral("nomeField"))->lineEdit(),
               QStringLiteral("Zebra balcão"));
  app.typeInto(dialog->findChild<widgets::FormField*>(QStringLiteral("modeloField"))->lineEdit(),
               QStringLiteral("ZD220"));
  app.click(app.button(QStringLiteral("Cadastrar"), dialog));
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return app.snackbar() == QStringLiteral("Impressora cadastrada."); }, kPatience));
  ASSERT_TRUE(testsupport::waitUntil([&] { return impressoras->cardIds().size() == 1; }, kPatience));
  // The card can be there before its printer has been seen, so card and status text are read again
  // on each turn.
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
  // Awaited by its field and not just by its presence, since current() may give an overlay whose
  // form is not built yet.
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
    // A panel counts as ready when it is visible and has a printer chosen. A visible panel without
    // one gives nullptr, as the print step could not use it.
    return p && p->isVisible() && p->impressoraId().has_value() ? p : nullptr;
  };
  ASSERT_TRUE(testsupport::waitUntil([&] { return panel() != nullptr; }, kPatience));
  // Used for the typing right below and not kept past the save, after which the panel may be a new
  // one.
  QLineEdit* lote = panel()->valueField(QStringLiteral("lote"));
  ASSERT_NE(lote, nullptr);
  app.typeInto(lote, QStringLiteral("7"));
  app.click(panel()->saveButton());
  ASSERT_TRUE(testsupport::waitUntil([&] { return app.snackbar() == QStringLiteral("Nova versão salva."); },
                                     kPatience))
      << app.snackbar().toStdString();
  // The message can come before the new version reaches the panel. Printing waits until the panel
  // has stopped saving and holds lote = 7 itself, or the job could carry the earlier value.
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
  // The variable is filled in on the way to the printer: ^FDLote {{lote}}^FS in the template
  // arrives as ^FDLote 7^FS.
  EXPECT_TRUE(jobs[0].contains("^FO20,20^FDLote 7^FS")) << jobs[0].toStdString();

  // The print log lists it, from the server.
  ASSERT_NE(panel(), nullptr);
  app.click(panel()->closeButton());
  app.click(nav->link(QStringLiteral("/log")));
  auto* log = app.waitFor<printlog::PrintLogScreen>(QStringLiteral("/log"));
  ASSERT_NE(log, nullptr);
  ASSERT_TRUE(testsupport::waitUntil([&] { return log->rowIds().size() == 1; }, kPatience));
  app.screenshot(QStringLiteral("cloud_print_log"));
  // A row's id is the id of its document, so the entry can be read straight from the store, apart
  // from what the screen shows.
  const firestore::DocumentSnapshot entry =
      testsupport::run(machine.store->collection("print_log").doc(log->rowIds().front()).get());
  EXPECT_EQ(entry.data.requireString("status"), QStringLiteral("sucesso"));
  EXPECT_EQ(entry.data.requireString("user_id"), machine.uid());
}

// Stands in for the passing of time: after expire(), the store's next call finds its ID token out of date and
// asks the Authentication client for a new one, as it does an hour after the last refresh.
class ExpiringTokens final : public firebase::IdTokenSource {
 public:
  // After expire(), a call with false is passed on as true and resets the flag, so the next false
  // stays false. When the caller already asks for true, the || stops before the exchange and the
  // flag waits for a later call.
  QCoro::Task<QString> idToken(bool forceRefresh) override {
    return inner->idToken(forceRefresh || std::exchange(expired_, false));
  }
  void expire() { expired_ = true; }

  // Set when the factory from storeWith builds the store. idToken uses it without a null check, so
  // the store has to be built before a token is asked for.
  std::shared_ptr<firebase::IdTokenSource> inner;

 private:
  bool expired_ = false;
};

// Puts the test's tokens between the store and the Authentication client: the real source goes
// into inner, and the ordinary factory gets the wrapper in its place. The lambda shares ownership
// of tokens, while the test keeps its own pointer for calling expire() later.
firebase::CloudStoreFactory storeWith(std::shared_ptr<ExpiringTokens> tokens) {
  return [tokens](const firebase::CloudSettings& settings, std::shared_ptr<firebase::IdTokenSource> source) {
    tokens->inner = std::move(source);
    return firebase::cloudFirestoreFactory()(settings, tokens);
  };
}

// The Authentication emulator's administrator acts on an account, as an operator would in the console. The
// application's calls carry only the API key, so its accounts live in the emulator's own project.
void administer(const char* method, const QJsonObject& body) {
  QByteArray answer;
  // %1 is the emulator's address and %2 the method, so the path ends in accounts:update or
  // accounts:delete.
  const int status = testsupport::emulatorRequest(
      QStringLiteral("http://%1/identitytoolkit.googleapis.com/v1/accounts:%2?key=demo-api-key")
          .arg(testsupport::emulators().auth, QLatin1String(method)),
      "POST", QJsonDocument(body).toJson(QJsonDocument::Compact), &answer);
  // A fatal failure leaves this function only; the calling test goes on with its next step.
  ASSERT_EQ(status, 200) << answer.toStdString();
}

// A stored document, read as the emulator's administrator (no rules in the way).
int documentStatus(const QString& project, const QString& path) {
  // Gives the HTTP status and drops the body, since the callers ask just whether the document is
  // there, which 200 tells them.
  return testsupport::emulatorRequest(
      QStringLiteral("http://%1/v1/projects/%2/databases/(default)/documents/%3")
          .arg(testsupport::emulators().firestore, project, path),
      "GET");
}

// One way for an account to end. The disabled row sends disableUser with the uid, the deleted row
// the uid alone. name also goes into the email address, the screenshot's name and the test's name,
// so it must suit all of them.
struct SessionEnd {
  const char* name;
  const char* adminMethod;  // what the operator does to the account
  bool disable;             // accounts:update with disableUser, else accounts:delete
  QString banner;           // what the login page then says
};

class SessionEndedByTheService : public ::testing::TestWithParam<SessionEnd> {};

// The account ends while the window is open, the next token refresh fails, and that failure has to
// travel from the store to the login page. The checks then cover the current user, the banner, the
// session kept on disk and the documents on the server.
TEST_P(SessionEndedByTheService, LandsOnLoginWithTheReasonAndLosesNothingSaved) {
  const SessionEnd& c = GetParam();
  const QString project = cloudtest::projectUnderRules(QStringLiteral("ended"));
  Desk desk;
  auto tokens = std::make_shared<ExpiringTokens>();
  Machine machine(project, desk.folder.path(), std::nullopt, storeWith(tokens));
  const QString email = tagged(QStringLiteral("rui-") + QLatin1String(c.name));
  testsupport::run(machine.accountsService->signUp(email, QStringLiteral("Rui"), kPassword));
  const QString uid = machine.uid();
  const QString ws =
      testsupport::run(machine.workspaces->createWorkspace(QStringLiteral("Expedição"), uid)).workspace.id;
  const templates::LabelTemplate caixa = testsupport::run(machine.templates->createTemplate(
      ws, uid, QStringLiteral("Caixa"), QStringLiteral("^XA^XZ"), {}, templates::LabelDimensions{}));

  App app(machine.clients());
  AppShell* appShell = app.waitFor<AppShell>(QStringLiteral("/fichelas"));
  ASSERT_NE(appShell, nullptr);
  app.click(appShell->sidebar()->link(QStringLiteral("/templates")));
  auto* templates = app.waitFor<templates::TemplatesListScreen>(QStringLiteral("/templates"));
  ASSERT_NE(templates, nullptr);
  // The list is loaded under a working session before the account is touched, so the later move to
  // /login is not that of a window still starting.
  ASSERT_TRUE(testsupport::waitUntil([&] { return app.shows(QStringLiteral("Caixa")); }, kPatience));

  QJsonObject body{{"localId", uid}};
  if (c.disable) body.insert(QStringLiteral("disableUser"), true);
  administer(c.adminMethod, body);
  // Called after the account has changed, not before: a store call in between would use up the
  // flag on a refresh that still succeeds.
  tokens->expire();
  // The log's list is the first store call after that.
  app.click(appShell->sidebar()->link(QStringLiteral("/log")));

  auto* login = app.waitFor<auth::LoginScreen>(QStringLiteral("/login"));
  ASSERT_NE(login, nullptr);
  EXPECT_FALSE(machine.auth->currentUser());
  // The login page can be found before its message is set, so the events still waiting are run
  // first.
  testsupport::drainEvents();
  EXPECT_EQ(login->errorMessage().value_or(QStringLiteral("<no banner>")), c.banner);
  app.screenshot(QStringLiteral("cloud_session_ended_") + QLatin1String(c.name));
  // The session is not kept for the next start either.
  EXPECT_FALSE(Machine(project, desk.folder.path()).auth->currentUser());

  // What was saved stays on the server.
  EXPECT_EQ(documentStatus(project, QStringLiteral("templates/") + caixa.id), 200);
  // Read as administrator because Rui has no session left to read with.
  EXPECT_EQ(documentStatus(project, QStringLiteral("workspaces/") + ws), 200);
  // The deleted row stops here, as there is no account left to turn on.
  if (c.disable) {
    // Turned on again, the account signs in to its workspace and finds its template.
    administer("update", QJsonObject{{"localId", uid}, {"disableUser", false}});
    app.signInThroughTheForm(email, kPassword);
    appShell = app.waitFor<AppShell>(QStringLiteral("/fichelas"));
    ASSERT_NE(appShell, nullptr);
    // The footer has to show the old workspace again: the new session finds the membership that
    // was stored before the account was disabled.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return appShell->sidebar()->footer()->title() == QStringLiteral("Expedição"); }, kPatience));
    app.click(appShell->sidebar()->link(QStringLiteral("/templates")));
    ASSERT_NE(app.waitFor<templates::TemplatesListScreen>(QStringLiteral("/templates")), nullptr);
    EXPECT_TRUE(testsupport::waitUntil([&] { return app.shows(QStringLiteral("Caixa")); }, kPatience));
  }
}

// The lambda makes name the last part of each test's name, so the two runs end in /disabled and
// /deleted.
INSTANTIATE_TEST_SUITE_P(
    Cloud, SessionEndedByTheService,
    ::testing::Values(
        SessionEnd{"disabled", "update", true,
                   QStringLiteral("Conta desativada. Entre em contato com o suporte.")},
        SessionEnd{
            "deleted", "delete", false,
            QStringLiteral("Não foi possível concluir a operação (user-token-expired). Tente novamente.")}),
    [](const ::testing::TestParamInfo<SessionEnd>& info) { return std::string(info.param.name); });

// One account on two machines: the window's Firestore traffic runs through the proxy, the other
// machine's does not. A template made on the other while the proxy is cut shows whether the window
// keeps its list and later catches up.
TEST(WindowOnTheCloud, ListsKeepTheirDataWhileTheConnectionIsDownAndCatchUpByThemselves) {
  const QString project = cloudtest::projectUnderRules(QStringLiteral("dropped"));
  Desk desk;
  // Declared before machine and app, so it is still there when they are destroyed.
  testsupport::TcpProxy network(testsupport::emulators().firestore);
  QProcessEnvironment env = cloudtest::emulatorEnvironment(project);
  // Only the Firestore host is replaced. Authentication is still reached directly, so the cut
  // alone gives no reason for the session to end.
  env.insert(QStringLiteral("FIRESTORE_EMULATOR_HOST"), network.address());
  Machine machine(project, desk.folder.path(), env);
  const QString email = tagged(QStringLiteral("eva"));
  testsupport::run(machine.accountsService->signUp(email, QStringLiteral("Eva"), kPassword));
  const QString ws =
      testsupport::run(machine.workspaces->createWorkspace(QStringLiteral("Loja"), machine.uid()))
          .workspace.id;
  testsupport::run(machine.templates->createTemplate(ws, machine.uid(), QStringLiteral("Caixa"),
                                                     QStringLiteral("^XA^XZ"), {},
                                                     templates::LabelDimensions{}));
  // The same person on another machine, whose network stays up.
  QTemporaryDir otherFolder;
  Machine other(project, otherFolder.path());
  testsupport::run(other.accountsService->signIn(email, kPassword));

  App app(machine.clients());
  AppShell* appShell = app.waitFor<AppShell>(QStringLiteral("/fichelas"));
  ASSERT_NE(appShell, nullptr);
  app.click(appShell->sidebar()->link(QStringLiteral("/templates")));
  auto* templates = app.waitFor<templates::TemplatesListScreen>(QStringLiteral("/templates"));
  ASSERT_NE(templates, nullptr);
  // This one card is the state that has to last through the cut.
  ASSERT_TRUE(testsupport::waitUntil([&] { return templates->cards().size() == 1; }, kPatience));

  network.cut();
  // The second template is stored before the window is looked at again, so there is a change for
  // it to miss.
  testsupport::run(other.templates->createTemplate(ws, other.uid(), QStringLiteral("Etiqueta"),
                                                   QStringLiteral("^XA^XZ"), {},
                                                   templates::LabelDimensions{}));
  // A while without a network: the list stays as it was, with no error in its place.
  testsupport::waitUntil([] { return false; }, std::chrono::milliseconds(2500));
  // Two cards would mean that the change came through the cut connection, and none that the list
  // was dropped with it.
  EXPECT_EQ(templates->cards().size(), 1);
  EXPECT_TRUE(app.shows(QStringLiteral("Caixa")));
  EXPECT_FALSE(templates->placeholder()->isVisible());
  EXPECT_EQ(app.location(), QStringLiteral("/templates"));
  // A lost connection is not an ended session: the user stays signed in and on the same page.
  EXPECT_TRUE(machine.auth->currentUser());
  app.screenshot(QStringLiteral("cloud_connection_down"));

  network.restore();
  // Nothing is clicked or reloaded, so the list has to reconnect by itself. The wait is 40
  // seconds, twice kPatience, as the next attempt may come some time after the network is back.
  EXPECT_TRUE(
      testsupport::waitUntil([&] { return templates->cards().size() == 2; }, std::chrono::seconds(40)));
  EXPECT_TRUE(app.shows(QStringLiteral("Etiqueta")));
  EXPECT_TRUE(machine.auth->currentUser());
}

}  // namespace
