/*
 * Runs the application's start inside a plain widget and checks what it leaves there: a root view
 * once Firebase is ready, a reported reason and no view when the initialisation fails, or a
 * message in the view when no cloud client can work. The fixture supplies a start description
 * whose callbacks count installations, collect failure reasons and record console lines. The start
 * is a coroutine that finishes through the event loop, so tests wait on those records before
 * looking at the window. Service registrations and the Firebase initialiser are shared by the
 * whole process, and the fixture clears both around each test.
 */
#include <stdexcept>

#include <QCoroSignal>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "app/app_main.h"
#include "app/engine_plugins.h"
#include "app/marvilo.h"
#include "app/platform_registrant.h"
#include "features/accounts_backend.h"
#include "features/auth/presentation/auth_screens.h"
#include "platform/firebase/firebase_app.h"
#include "platform/prefs/prefs_store.h"
#include "platform/services/platform_services.h"
#include "services/firebase/firebase_init.h"
#include "shared/widgets/placeholder_section.h"
#include "support/test_support.h"

namespace {

// Holds the Firebase initialisation until the test opens it.
class Gate : public QObject {
  Q_OBJECT
 public:
  // Resumes a coroutine that is already waiting. A signal is not remembered, so opening the gate
  // before anyone waits has no effect on a later wait.
  void open() { Q_EMIT opened(); }
 Q_SIGNALS:
  void opened();
};

// The pointer is taken by value, so the suspended coroutine keeps its own copy after the lambda
// that called it has returned.
QCoro::Task<void> waitFor(QPointer<Gate> gate) { co_await qCoro(gate.data(), &Gate::opened); }

QCoro::Task<void> failWith(std::string reason) {
  throw std::runtime_error(reason);
  // Not reached, but its presence makes the function a coroutine: the exception is then kept in
  // the task and rethrown to whoever awaits it, rather than leaving the call directly.
  co_return;
}

struct Recorder {
  QStringList lines;
  // The sink captures this recorder by pointer, so the recorder must outlive every use of the
  // sink.
  app::ConsoleSink sink() {
    return [this](const QString& line) { lines.append(line); };
  }
};

class ModuleStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sends QStandardPaths to test locations, which keeps the preferences file apart from the
    // user's real one.
    QStandardPaths::setTestModeEnabled(true);
    platformservices::clearRegistrations();
    // Removes an initialiser left by an earlier test. The start still completes without one, as
    // the tests that set none show by waiting for an installed view.
    FirebaseInit::setInitializer(nullptr);
  }
  void TearDown() override {
    FirebaseInit::setInitializer(nullptr);
    platformservices::clearRegistrations();
  }

  // The callbacks capture the fixture, so the start must not outlive the test that made it.
  // Registrations are empty by default; a test that needs the platform services fills them in
  // before starting.
  app::ModuleStart moduleStart(QWidget* window) {
    app::ModuleStart start;
    start.viewHost.window = window;
    start.viewHost.rootViewInstalled = [this] { ++installed; };
    start.registrations = {};
    start.console = console.sink();
    start.failed = [this](const QString& reason) { failures.append(reason); };
    return start;
  }

  int installed = 0;
  QStringList failures;
  Recorder console;
};

// Puts the failing registration between two working ones, so both a skipped successor and a lost
// predecessor would show. The reason gets a full stop only if it lacks one: "disk full" becomes
// "disk full." while "No folder." stays as it is.
TEST(PlatformRegistrations, AFailingRegistrationPrintsOneLineAndTheNextStillRuns) {
  struct Case {
    const char* name;
    // Body of the middle registration, the only part that differs between cases.
    std::function<void()> second;
    QStringList expectedLines;
  } cases[] = {
      {"all succeed", [] {}, {}},
      {"a standard exception",
       [] { throw std::runtime_error("disk full"); },
       {QStringLiteral(
           "`preferences_store` threw an error: disk full. The application may not work as expected "
           "until this plug-in is removed from the application's package manifest.")}},
      {"a finished sentence keeps its one full stop",
       [] { throw std::runtime_error("No folder."); },
       {QStringLiteral(
           "`preferences_store` threw an error: No folder. The application may not work as expected "
           "until this plug-in is removed from the application's package manifest.")}},
      {"anything else thrown",
       [] { throw 42; },
       {QStringLiteral("`preferences_store` threw an error: unknown error. The application may not work as "
                       "expected until this plug-in is removed from the application's package manifest.")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList ran;
    Recorder console;
    const std::vector<app::PlatformRegistration> registrations = {
        {QStringLiteral("app_data_folder"), [&] { ran.append(QStringLiteral("first")); }},
        {QStringLiteral("preferences_store"),
         [&] {
           // Recorded before the body may throw, so the failing registration still counts as run.
           ran.append(QStringLiteral("second"));
           c.second();
         }},
        {QStringLiteral("url_launcher"), [&] { ran.append(QStringLiteral("third")); }},
    };
    app::registerPlatformServices(registrations, console.sink());
    EXPECT_EQ(ran, (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}));
    EXPECT_EQ(console.lines, c.expectedLines);
  }
}

TEST_F(ModuleStartTest, TheProductRegistrationsSucceedSilentlyAndProvideTheServices) {
  // Before registration each accessor throws, which proves that the services found later come from
  // the registrations run below.
  EXPECT_THROW(platformservices::appDataFolder(), platformservices::ServiceMissing);
  EXPECT_THROW(platformservices::preferencesStore(), platformservices::ServiceMissing);
  EXPECT_THROW(platformservices::urlLauncher(), platformservices::ServiceMissing);

  const auto registrations = app::defaultPlatformRegistrations();
  // Stops here on a wrong count, because the next lines index the list.
  ASSERT_EQ(registrations.size(), 3u);
  EXPECT_EQ(registrations[0].pluginId, QStringLiteral("app_data_folder"));
  EXPECT_EQ(registrations[1].pluginId, QStringLiteral("preferences_store"));
  EXPECT_EQ(registrations[2].pluginId, QStringLiteral("url_launcher"));
  app::registerPlatformServices(registrations, console.sink());
  EXPECT_TRUE(console.lines.isEmpty()) << console.lines.join('\n').toStdString();

  EXPECT_EQ(platformservices::appDataFolder(),
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
  const auto store = platformservices::preferencesStore();
  EXPECT_EQ(store->filePath(), platformservices::appDataFolder() + QStringLiteral("/preferences.json"));
  // Compares the pointers: a second call must hand out the same store, not another one on the same
  // file.
  EXPECT_EQ(platformservices::preferencesStore(), store) << "the store is obtained once";
  EXPECT_NO_THROW(platformservices::urlLauncher());
}

TEST_F(ModuleStartTest, TheRootViewIsInstalledOnlyAfterFirebaseIsReady) {
  // Sets a default that differs from the expected one, so the en_US seen at the end can only have
  // been set by the start.
  QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
  QPointer<Gate> gate = new Gate;
  // Replaces the real initialisation with one that stays suspended until the gate opens.
  FirebaseInit::setInitializer([gate] { return waitFor(gate); });
  QWidget window;

  auto task = app::startModule(moduleStart(&window));
  testsupport::drainEvents();
  // Draining lets the start run as far as it can; it is now held at the gate and must not have
  // touched the window.
  EXPECT_EQ(installed, 0);
  EXPECT_EQ(window.findChild<Marvilo*>(), nullptr);

  // Comes after the start on purpose, since the coroutine has to be waiting for the signal by now.
  gate->open();
  ASSERT_TRUE(testsupport::waitUntil([&] { return installed == 1; }));
  auto* root = window.findChild<Marvilo*>();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->windowTitle(), QStringLiteral("marvilo"));
  EXPECT_EQ(window.windowTitle(), QStringLiteral("marvilo"));
  EXPECT_TRUE(failures.isEmpty());
  EXPECT_TRUE(console.lines.isEmpty());
  // The toolkit's own texts stay in English (United States), whatever the machine says.
  EXPECT_EQ(QLocale().name(), QStringLiteral("en_US"));
  // The gate has no parent object, so the test deletes it itself.
  delete gate;
}

TEST_F(ModuleStartTest, AFailedFirebaseInitialisationIsReportedAndNoViewIsBuilt) {
  FirebaseInit::setInitializer([] { return failWith("The Firebase options of this build are incomplete."); });
  QWidget window;
  auto task = app::startModule(moduleStart(&window));
  // Waits on the failure list, as the installation count is expected to stay at 0 here.
  ASSERT_TRUE(testsupport::waitUntil([&] { return !failures.isEmpty(); }));
  // The exception's text arrives unchanged, and just once.
  EXPECT_EQ(failures, QStringList{QStringLiteral("The Firebase options of this build are incomplete.")});
  EXPECT_EQ(installed, 0);
  EXPECT_EQ(window.findChild<Marvilo*>(), nullptr);
}

TEST_F(ModuleStartTest, TheRootViewFillsA1280By720WindowWithTheRoutersFirstPage) {
  // Made before the start, so the root view finds cloud clients and shows its router; without a
  // backend it shows a message instead.
  accountstest::Backend backend;  // signed out: the first page is the sign-in page
  QWidget window;
  window.resize(1280, 720);
  auto task = app::startModule(moduleStart(&window));
  ASSERT_TRUE(testsupport::waitUntil([&] { return installed == 1; }));
  window.show();
  testsupport::drainEvents();
  auto* root = window.findChild<Marvilo*>();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->size(), QSize(1280, 720));
  // The root view being installed does not mean its first page exists yet, so the page gets a wait
  // of its own.
  ASSERT_TRUE(testsupport::waitUntil([&] { return window.findChild<auth::LoginScreen*>() != nullptr; }));
  testsupport::drainEvents();
  testsupport::saveScreenshot(&window, QStringLiteral("root_view"));

  // The window cannot be made smaller than the layouts of the screens hold.
  EXPECT_EQ(window.minimumSize(), QSize(960, 600));
  // Below the minimum in both directions, so Qt holds the window at 960 by 600.
  window.resize(700, 480);
  testsupport::drainEvents();
  EXPECT_EQ(window.size(), QSize(960, 600));
}

TEST_F(ModuleStartTest, WithoutCloudClientsTheRootViewSaysWhy) {
  QWidget window;
  auto task = app::startModule(moduleStart(&window));
  ASSERT_TRUE(testsupport::waitUntil([&] { return installed == 1; }));
  auto* root = window.findChild<Marvilo*>();
  ASSERT_NE(root, nullptr);
  // Without clients no router view is built; the placeholder takes its place, and the start still
  // counts as installed.
  EXPECT_EQ(root->routerView(), nullptr);
  auto* message = root->findChild<widgets::PlaceholderSection*>();
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->title(), QStringLiteral("Não foi possível iniciar o aplicativo."));
}

// Uses the product's own initialisation with settings that cannot work. This is not a failed
// start: the view is installed, the failure list stays empty and the reason appears as the
// placeholder's subtitle.
TEST_F(ModuleStartTest, ACloudConfigurationThatCannotWorkIsExplainedInTheWindowWithoutAWait) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, QByteArray>> env;
    // Only the beginning of the subtitle. The first text breaks off at an open bracket, so
    // whatever detail follows is not compared.
    QString says;
  };
  const std::vector<Case> cases = {
      {"services that cannot be reached",
       {{"MARVILO_FIREBASE_API_KEY", "test-key"},
        {"MARVILO_FIREBASE_PROJECT_ID", "demo-start"},
        {"FIREBASE_AUTH_EMULATOR_HOST", "127.0.0.1:1"},
        {"FIRESTORE_EMULATOR_HOST", "127.0.0.1:1"}},
       QStringLiteral("Não foi possível conectar ao Firebase Authentication em 127.0.0.1:1 (")},
      {"an emulator address without a key",
       {{"FIRESTORE_EMULATOR_HOST", "127.0.0.1:8080"}},
       QStringLiteral("FIRESTORE_EMULATOR_HOST está definido, mas não há chave de API do Firebase")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The environment has to be in place before the start, which takes its cloud configuration
    // from it.
    for (const auto& [name, value] : c.env) qputenv(name, value);
    app::registerEnginePlugins();  // the product's own Firebase initialisation
    QWidget window;
    // The cases share one fixture. Left at 1 from the first case, the count would end the second
    // wait at once.
    installed = 0;
    app::ModuleStart start = moduleStart(&window);
    start.registrations = app::defaultPlatformRegistrations();
    auto task = app::startModule(start);
    // Does not abort on a timeout, so the variables are still removed on the next line and cannot
    // reach later tests.
    EXPECT_TRUE(testsupport::waitUntil([&] { return installed == 1; }, std::chrono::seconds(20)));
    for (const auto& [name, value] : c.env) qunsetenv(name);
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    auto* root = window.findChild<Marvilo*>();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->routerView(), nullptr);
    auto* message = root->findChild<widgets::PlaceholderSection*>();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->title(), QStringLiteral("Não foi possível iniciar o aplicativo."));
    EXPECT_TRUE(message->subtitle().value_or(QString()).startsWith(c.says))
        << message->subtitle().value_or(QString()).toStdString();
    // The recorded failure belongs to the process, not to the window, and is cleared so that the
    // next case starts without it.
    firebase::FirebaseApp::setDefaultFailure(std::nullopt);
    platformservices::clearRegistrations();
  }
}

}  // namespace

#include "start_test.moc"
