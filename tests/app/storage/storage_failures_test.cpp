// What the window says when the machine lets the application down: a data file that cannot be opened at
// start, one found damaged after opening, a preferences file that cannot be read or written, a disk that
// fills up under a sign-up, a workspace creation or a sign-out. Built on real files: damaged copies made
// here, and a small filesystem of its own that the test fills.
#include <sqlite3.h>

#include <unistd.h>

#include <cstdio>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/app_main.h"
#include "app/engine_plugins.h"
#include "app/flows/app_harness.h"
#include "app/marvilo.h"
#include "app/platform_registrant.h"
#include "app/shell/app_shell.h"
#include "features/auth/data/auth_service.h"
#include "features/auth/presentation/auth_layout.h"
#include "features/auth/presentation/auth_screens.h"
#include "features/workspace/data/workspace_repository.h"
#include "features/workspace/presentation/workspace_onboarding_screen.h"
#include "platform/firebase/firebase_app.h"
#include "platform/services/platform_services.h"
#include "services/firebase/firebase_init.h"
#include "shared/widgets/form_field.h"
#include "shared/widgets/modal_overlay.h"
#include "shared/widgets/placeholder_section.h"
#include "support/file_state.h"
#include "support/small_disk.h"
#include "support/test_support.h"

namespace {

using accountstest::kPassword;
using flowtest::App;

// ---- files made for the cases

void sql(const QString& file, const char* statement) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, statement, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

// Moves everything of the write-ahead log into the file, so that the bytes overwritten below are the data.
void checkpoint(const QString& file) { sql(file, "PRAGMA wal_checkpoint(TRUNCATE)"); }

// A data file as the application leaves it, "marvilo.db" in `folder`: the store's tables, one account, one
// workspace, everything moved out of the write-ahead log.
void makeDataFile(const QString& folder) {
  QString made;
  {
    accountstest::Backend backend(folder);
    const QString uid = backend.createAccount(QStringLiteral("ana@example.com"), QStringLiteral("Ana"));
    testsupport::run(
        workspace::WorkspaceRepository(backend.store).createWorkspace(QStringLiteral("Loja"), uid));
    made = backend.dbPath;
  }
  checkpoint(made);
  for (const char* side : {"-wal", "-shm"}) QFile::remove(made + QLatin1String(side));
  ASSERT_TRUE(QFile::rename(made, folder + QStringLiteral("/marvilo.db")));
}

void overwrite(const QString& file, qint64 at, const QByteArray& bytes) {
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.seek(at));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray randomBytes(qsizetype n) {
  QByteArray bytes(n, '\0');
  QRandomGenerator generator(21);
  for (char& b : bytes) b = static_cast<char>(generator.bounded(256));
  return bytes;
}

int rootPage(const QString& file, const char* name) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name = ?1", -1, &st, nullptr);
  sqlite3_bind_text(st, 1, name, -1, SQLITE_STATIC);
  const int page = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : 0;
  sqlite3_finalize(st);
  sqlite3_close(db);
  return page;
}

// ---- the start

class StartFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    QStandardPaths::setTestModeEnabled(true);
    platformservices::clearRegistrations();
    FirebaseInit::setInitializer(nullptr);
  }
  void TearDown() override {
    FirebaseInit::setInitializer(nullptr);
    firebase::FirebaseApp::setDefaultFailure(std::nullopt);
    platformservices::clearRegistrations();
  }

  // Starts the module as the host does, over `folder` as the application-data folder; the sentence the
  // window shows under the start failure's title, or "<no failure page>".
  QString startIn(const QString& folder, const QString& screenshot = {}) {
    app::registerEnginePlugins();
    QWidget window;
    window.resize(1280, 720);
    int installed = 0;
    QStringList failures;
    app::ModuleStart start;
    start.viewHost.window = &window;
    start.viewHost.rootViewInstalled = [&] { ++installed; };
    start.registrations = {{QStringLiteral("app_data_folder"), [folder] {
                              platformservices::registerAppDataFolder([folder] { return folder; });
                            }}};
    start.console = [](const QString&) {};
    start.failed = [&](const QString& reason) { failures.append(reason); };
    auto task = app::startModule(start);
    EXPECT_TRUE(testsupport::waitUntil([&] { return installed == 1 || !failures.isEmpty(); },
                                       std::chrono::seconds(30)));
    EXPECT_TRUE(failures.isEmpty()) << "the start ended without a window: "
                                    << failures.join('\n').toStdString();
    auto* root = window.findChild<Marvilo*>();
    if (!root || root->routerView()) return QStringLiteral("<no failure page>");
    auto* message = root->findChild<widgets::PlaceholderSection*>();
    if (!message || message->title() != QStringLiteral("Não foi possível iniciar o aplicativo."))
      return QStringLiteral("<no failure page>");
    if (!screenshot.isEmpty()) {
      window.show();
      testsupport::drainEvents();
      testsupport::saveScreenshot(&window, screenshot);
    }
    firebase::FirebaseApp::setDefaultFailure(std::nullopt);
    return message->subtitle().value_or(QString());
  }
};

// Each cause has its own sentence, which names the file and says what to do; the process never just ends,
// and nothing in the data folder changes: not the file, not its mode, not what stands in its place.
TEST_F(StartFailures, ADataFileThatCannotBeOpenedOpensTheWindowWithItsCauseAndWhatToDo) {
  const QString restoreOrMove = QStringLiteral(
      "Restaure uma cópia de segurança desse arquivo ou, para começar com os dados vazios, mova-o para outra "
      "pasta, e abra o aplicativo de novo.");
  const QString readOnly = QStringLiteral(
      "O arquivo de dados %1 só permite leitura ao seu usuário (pela permissão dele, ou porque pertence a "
      "outro usuário). O marvilo grava nesse arquivo a cada entrada e a cada alteração, então não abre "
      "assim; nada foi mudado nele. Devolva ao seu usuário a permissão de gravar nesse arquivo e abra o "
      "aplicativo de novo.");
  struct Case {
    const char* name;
    std::function<void(const QString& folder, const QString& file)> prepare;
    QString says;  // with %1 for the quoted file
    bool asUser = false;  // as an unprivileged user (the folder is theirs); some cases need root to set up
    const char* subfolder = "";  // where the data folder stands inside the temporary one
  };
  const QString longFolder = QStringLiteral("/") + QString(200, QLatin1Char('p')) + QStringLiteral("/") +
                             QString(200, QLatin1Char('q')) + QStringLiteral("/") +
                             QString(150, QLatin1Char('r'));
  const std::vector<Case> cases = {
      {"random bytes over the first page after its header",
       [](const QString& folder, const QString& file) {
         makeDataFile(folder);
         checkpoint(file);
         overwrite(file, 100, randomBytes(4096 - 100));
       },
       QStringLiteral("O arquivo de dados %1 está danificado. ") + restoreOrMove},
      {"random bytes over the whole first page",
       [](const QString& folder, const QString& file) {
         makeDataFile(folder);
         checkpoint(file);
         overwrite(file, 0, randomBytes(4096));
       },
       QStringLiteral("O arquivo de dados %1 está danificado. ") + restoreOrMove},
      {"a header of zeros",
       [](const QString& folder, const QString& file) {
         makeDataFile(folder);
         checkpoint(file);
         overwrite(file, 0, QByteArray(100, '\0'));
       },
       QStringLiteral("O arquivo de dados %1 está danificado. ") + restoreOrMove},
      {"a file cut to a few bytes",
       [](const QString& folder, const QString& file) {
         makeDataFile(folder);
         checkpoint(file);
         QFile::resize(file, 40);
       },
       QStringLiteral("O arquivo de dados %1 está danificado. ") + restoreOrMove},
      {"another program's text file in its place",
       [](const QString&, const QString& file) {
         QFile f(file);
         ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         f.write("notas do galpão\n");
         f.close();
         ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ReadGroup | QFileDevice::ReadOther));
       },
       QStringLiteral("O que está em %1 não é um arquivo de dados do marvilo. ") + restoreOrMove},
      {"another program's database in its place",
       [](const QString&, const QString& file) {
         sqlite3* db = nullptr;
         ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
         EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE pedidos (id INTEGER PRIMARY KEY, item TEXT);"
                                    "INSERT INTO pedidos (item) VALUES ('etiquetas')", nullptr, nullptr, nullptr),
                   SQLITE_OK);
         sqlite3_close(db);
         ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ReadGroup | QFileDevice::ReadOther));
       },
       QStringLiteral("O que está em %1 não é um arquivo de dados do marvilo. ") + restoreOrMove},
      {"the user's folder in its place",
       [](const QString&, const QString& file) {
         ASSERT_TRUE(QDir().mkpath(file));
         QFile notes(file + QStringLiteral("/notas.txt"));
         ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
         notes.write("minhas notas\n");
         notes.close();
         ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                     QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                     QFileDevice::ExeOther));
       },
       QStringLiteral("O que está em %1 não é um arquivo de dados do marvilo. ") + restoreOrMove},
      {"written by a newer version",
       [](const QString& folder, const QString& file) {
         makeDataFile(folder);
         sql(file, "UPDATE fs_meta SET value = 99 WHERE key = 'schema_version'");
       },
       QStringLiteral(
           "O arquivo de dados %1 foi gravado por uma versão mais nova do marvilo. Instale essa "
           "versão, ou restaure uma cópia de segurança feita por esta, e abra o aplicativo de novo.")},
      {"a file the user made read-only",
       [](const QString& folder, const QString& file) {
         makeDataFile(folder);
         if (::geteuid() == 0) {
           ASSERT_EQ(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);
         }
         ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                                     QFileDevice::ReadOther));
       },
       readOnly, true},
      {"a file of another user that the user may only read",
       [](const QString& folder, const QString& file) {
         makeDataFile(folder);
         ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ReadGroup | QFileDevice::ReadOther));
       },
       readOnly, true},
      {"a path longer than the store opens",
       [](const QString& folder, const QString&) { ASSERT_TRUE(QDir().mkpath(folder)); },
       QStringLiteral("O caminho do arquivo de dados %1 é longo demais para o banco de dados do marvilo (que "
                      "aceita até 508 bytes, contando os arquivos que ele grava ao lado). Use uma pasta de "
                      "dados de caminho mais curto (a variável XDG_DATA_HOME escolhe onde ela fica) e abra o "
                      "aplicativo de novo."),
       false, "long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "a file of another user that the user may only read" && ::geteuid() != 0) {
      std::printf("skipped \"%s\": making a file of another user needs root\n", c.name);
      continue;
    }
    QTemporaryDir dir;
    const QString folder = dir.path() + (QLatin1String(c.subfolder) == QLatin1String("long") ? longFolder
                                                                                            : QString());
    const QString file = folder + QStringLiteral("/marvilo.db");
    c.prepare(folder, file);
    // The folder itself is given to the other user by the test.
    const std::string before = testsupport::folderState(dir.path(), !c.asUser);
    QString said;
    if (c.asUser) {
      if (!testsupport::asAnotherUser(folder, [&] { said = startIn(folder); })) {
        ADD_FAILURE() << "cannot run as another user";
        continue;
      }
    } else {
      said = startIn(folder);
    }
    EXPECT_EQ(said, c.says.arg(QStringLiteral("\"%1\"").arg(file)));
    EXPECT_EQ(testsupport::folderState(dir.path(), !c.asUser), before)
        << "something in the data folder changed";
  }
}

// The disk itself: full at start, read-only, or the file held by another program.
TEST_F(StartFailures, AFullOrReadOnlyDiskAndALockedFileAreSaidAsSuch) {
  {
    SCOPED_TRACE("a full disk");
    testsupport::SmallDisk disk(2 * 1024 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.whyNot().toStdString();
    disk.fill();
    const QString file = disk.path() + QStringLiteral("/marvilo.db");
    EXPECT_EQ(
        startIn(disk.path(), QStringLiteral("start_failure_full_disk")),
        QStringLiteral("O disco onde está o arquivo de dados \"%1\" está cheio. Libere espaço nesse disco "
                       "e abra o aplicativo de novo; nada foi perdido.")
            .arg(file));
  }
  {
    SCOPED_TRACE("a read-only disk");
    testsupport::SmallDisk disk(4 * 1024 * 1024);
    makeDataFile(disk.path());
    const QString file = disk.path() + QStringLiteral("/marvilo.db");
    ASSERT_TRUE(disk.setReadOnly(true));
    const std::string before = testsupport::folderState(disk.path());
    EXPECT_EQ(startIn(disk.path()),
              QStringLiteral("O arquivo de dados \"%1\" está num disco montado só para leitura. O marvilo "
                             "grava nesse arquivo a cada entrada e a cada alteração, então não abre assim; nada "
                             "foi mudado nele. Monte esse disco com gravação permitida e abra o aplicativo de "
                             "novo.")
                  .arg(file));
    EXPECT_EQ(testsupport::folderState(disk.path()), before);
  }
  {
    SCOPED_TRACE("locked by another program");
    QTemporaryDir dir;
    makeDataFile(dir.path());
    const QString file = dir.filePath(QStringLiteral("marvilo.db"));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(file).constData(), &other, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    // Exclusive locking mode keeps the file locked from the first write until the connection closes.
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT;", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    EXPECT_EQ(
        startIn(dir.path()),
        QStringLiteral("O arquivo de dados \"%1\" está bloqueado por outro programa. Feche esse programa e "
                       "abra o aplicativo de novo.")
            .arg(file));
    sqlite3_close(other);
  }
}

// ---- the preferences file

// The preferences only remember the last workspace: one that cannot be read, or a folder that cannot be
// written, is set aside or kept in memory with a note above the page, and the workspace shows its data.
TEST(PreferencesFile, AnUnreadableOrUnwritableFileNeverHidesTheWorkspaces) {
  struct Case {
    const char* name;
    bool readOnlyDisk;
    std::function<void(const QString& prefs)> prepare;
    QString noteStart;
    bool setAside;
  };
  const std::vector<Case> cases = {
      {"garbage", false,
       [](const QString& prefs) {
         QFile f(prefs);
         ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         f.write("\x01\x02{ not json");
       },
       QStringLiteral("O arquivo de preferências \""), true},
      {"a folder in its place", false, [](const QString& prefs) { ASSERT_TRUE(QDir().mkpath(prefs + "/x")); },
       QStringLiteral("O arquivo de preferências \""), true},
      {"a data folder that cannot be written", true, [](const QString&) {},
       QStringLiteral("As preferências não puderam ser gravadas em \""), false},
      {"garbage in a data folder that cannot be written", true,
       [](const QString& prefs) {
         QFile f(prefs);
         ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         f.write("[1, 2]");
       },
       QStringLiteral("O arquivo de preferências \""), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The preferences on a disk of their own, so that it can be made read-only under the data file.
    testsupport::SmallDisk prefsDisk(1024 * 1024);
    if (!prefsDisk.mounted()) GTEST_SKIP() << prefsDisk.whyNot().toStdString();
    accountstest::Backend backend;
    const QString uid = backend.createAccount(QStringLiteral("ana@example.com"), QStringLiteral("Ana"));
    testsupport::run(
        workspace::WorkspaceRepository(backend.store).createWorkspace(QStringLiteral("Loja Centro"), uid));
    const QString prefsPath = prefsDisk.path() + QStringLiteral("/preferences.json");
    c.prepare(prefsPath);
    if (c.readOnlyDisk) {
      ASSERT_TRUE(prefsDisk.setReadOnly(true));
    }
    std::shared_ptr<prefs::PrefsStore> opened;
    platformservices::registerPreferencesStore([&] {
      if (!opened) opened = prefs::PrefsStore::openOrSetAside(prefsPath);
      return opened;
    });

    App app(backend);
    auto* appShell = app.waitFor<shell::AppShell>(QStringLiteral("/fichelas"));
    ASSERT_NE(appShell, nullptr);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return appShell->sidebar()->footer()->title() == QStringLiteral("Loja Centro"); }));
    EXPECT_EQ(appShell->sidebar()->footer()->caption(), QStringLiteral("admin"));
    EXPECT_TRUE(appShell->sidebar()->link(QStringLiteral("/membros"))->isVisible());
    EXPECT_TRUE(appShell->storageNotice().startsWith(c.noteStart)) << appShell->storageNotice().toStdString();
    EXPECT_TRUE(appShell->storageNotice().contains(prefsPath)) << appShell->storageNotice().toStdString();
    const QStringList aside =
        QDir(prefsDisk.path()).entryList({QStringLiteral("preferences.json.ilegivel-*")}, QDir::AllEntries);
    EXPECT_EQ(aside.size(), c.setAside ? 1 : 0) << aside.join(',').toStdString();
    if (c.setAside) {
      EXPECT_TRUE(appShell->storageNotice().contains(aside.value(0)));
      // The new file holds the choice again.
      EXPECT_EQ(prefs::PrefsStore::open(prefsPath)->keys().size(), 1);
    }
    if (std::string(c.name) == "garbage") app.screenshot(QStringLiteral("preferences_set_aside"));
    prefsDisk.setReadOnly(false);
  }
}

// ---- a full disk under the account and workspace actions

// Sign-up, creating a workspace and signing out on a full disk: each says the disk is full in Portuguese,
// and a failed sign-out leaves the user where they were.
TEST(FullDisk, SignUpCreationAndSignOutSayTheDiskIsFullAndKeepTheUserWhereTheyWere) {
  testsupport::SmallDisk disk(6 * 1024 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << disk.whyNot().toStdString();
  accountstest::Backend backend(disk.path());
  App app(backend);
  app.signUpThroughTheForm(QStringLiteral("Ana Souza"), QStringLiteral("ana@example.com"));
  auto* onboarding =
      app.waitFor<workspace::WorkspaceOnboardingScreen>(QStringLiteral("/workspaces/onboarding"));
  ASSERT_NE(onboarding, nullptr);

  const QString diskFull =
      QStringLiteral("O disco está cheio: libere espaço e tente de novo. Nada foi gravado.");
  disk.fill();
  app.click(onboarding->createButton());
  widgets::ModalOverlay* dialog = widgets::ModalOverlay::current(app.window.get());
  ASSERT_NE(dialog, nullptr);
  auto* nameField = dialog->findChild<widgets::FormField*>();
  ASSERT_NE(nameField, nullptr);
  app.typeInto(nameField->lineEdit(), QStringLiteral("Galpão Leste"));
  QTest::keyClick(nameField->lineEdit(), Qt::Key_Return);
  ASSERT_TRUE(testsupport::waitUntil([&] { return !app.snackbar().isEmpty(); }))
      << app.location().toStdString();
  EXPECT_EQ(app.snackbar(), QStringLiteral("Não foi possível concluir a operação. ") + diskFull);
  app.screenshot(QStringLiteral("full_disk_create_workspace"));

  // The onboarding page has its way out; on a full disk it stays, and says why.
  ASSERT_TRUE(onboarding->signOutButton()->isVisible());
  app.click(onboarding->signOutButton());
  ASSERT_TRUE(testsupport::waitUntil([&] {
    return app.snackbar() == QStringLiteral("Não foi possível sair. ") + diskFull;
  })) << app.snackbar().toStdString();
  EXPECT_EQ(app.location(), QStringLiteral("/workspaces/onboarding"));
  EXPECT_TRUE(backend.auth->currentUser().has_value());

  // With room again, the workspace is made and the shell shows it; full again, "Sair" keeps the user there.
  disk.release();
  const QString uid = backend.auth->currentUser()->uid;
  testsupport::run(
      workspace::WorkspaceRepository(backend.store).createWorkspace(QStringLiteral("Galpão"), uid));
  auto* appShell = app.waitFor<shell::AppShell>(QStringLiteral("/fichelas"));
  ASSERT_NE(appShell, nullptr);
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return appShell->sidebar()->footer()->title() == QStringLiteral("Galpão"); }));
  disk.fill();
  app.click(appShell->sidebar()->logoutButton());
  ASSERT_TRUE(testsupport::waitUntil([&] {
    return app.snackbar() == QStringLiteral("Não foi possível sair. ") + diskFull;
  })) << app.snackbar().toStdString();
  testsupport::drainEvents();
  EXPECT_EQ(app.location(), QStringLiteral("/fichelas"));
  EXPECT_EQ(appShell->sidebar()->footer()->title(), QStringLiteral("Galpão"));
  EXPECT_TRUE(appShell->sidebar()->link(QStringLiteral("/membros"))->isVisible());
  app.screenshot(QStringLiteral("full_disk_sign_out"));

  // Signed out with room again; a sign-up on a full disk says so in Portuguese, with no library text.
  disk.release();
  app.click(appShell->sidebar()->logoutButton());
  ASSERT_NE(app.waitFor<auth::LoginScreen>(QStringLiteral("/login")), nullptr);
  disk.fill();
  app.signUpThroughTheForm(QStringLiteral("Rui Lima"), QStringLiteral("rui@example.com"));
  auto* signUp = app.find<auth::SignUpScreen>();
  ASSERT_NE(signUp, nullptr);
  ASSERT_TRUE(testsupport::waitUntil([&] { return signUp->errorMessage().has_value(); }));
  EXPECT_EQ(signUp->errorMessage(),
            std::optional<QString>(QStringLiteral("Não foi possível concluir a operação. ") + diskFull));
  app.screenshot(QStringLiteral("full_disk_sign_up"));
}

// ---- damage found after opening

// Damage met after the start (the documents' page overwritten once the file was open and checked): the
// page says the data file is damaged and names it, instead of inviting the user to create a first workspace,
// and "Sair" works.
TEST(DamagedAfterOpening, TheOnboardingPageSaysTheFileIsDamagedAndKeepsSignOut) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("marvilo.sqlite"));
  {
    accountstest::Backend backend(dir.path());
    const QString uid = backend.createAccount(QStringLiteral("ana@example.com"), QStringLiteral("Ana"));
    testsupport::run(
        workspace::WorkspaceRepository(backend.store).createWorkspace(QStringLiteral("Loja"), uid));
  }
  checkpoint(file);
  const int page = rootPage(file, "fs_documents");
  ASSERT_GT(page, 1);

  accountstest::Backend backend(dir.path());  // the session of the default slot is still signed in
  auto* embedded = dynamic_cast<firestore::EmbeddedFirestore*>(backend.store.get());
  ASSERT_NE(embedded, nullptr);
  testsupport::run(embedded->checked());
  overwrite(file, qint64(page - 1) * 4096 + 8, randomBytes(4096 - 8));

  App app(backend);
  auto* onboarding =
      app.waitFor<workspace::WorkspaceOnboardingScreen>(QStringLiteral("/workspaces/onboarding"));
  ASSERT_NE(onboarding, nullptr);
  ASSERT_TRUE(testsupport::waitUntil([&] { return !onboarding->failureText().isEmpty(); }));
  EXPECT_EQ(
      onboarding->failureText(),
      QStringLiteral("Não foi possível carregar seus workspaces. O arquivo de dados \"%1\" está danificado, "
                     "e nada mais é gravado nele. Restaure uma cópia de segurança desse arquivo ou, para "
                     "começar com os dados vazios, saia do aplicativo e mova-o para outra pasta.")
          .arg(file));
  EXPECT_FALSE(app.shows(QStringLiteral(
      "Você ainda não participa de nenhum workspace. Crie um para começar ou aceite um convite.")));
  EXPECT_FALSE(onboarding->createButton()->isVisible());
  app.screenshot(QStringLiteral("damaged_after_opening"));
  // Found damaged, the file takes no more writes of the store.
  const QByteArray before = [&] {
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  EXPECT_EQ(accountstest::firestoreCodeOf(
                backend.store->doc(QStringLiteral("workspaces/novo")).set(firestore::Map{{"nome", "Novo"}})),
            QStringLiteral("data-loss"));
  QFile after(file);
  ASSERT_TRUE(after.open(QIODevice::ReadOnly));
  EXPECT_EQ(after.readAll(), before);

  // "Sair" signs out here, writes nothing into the file or its log, and says that the session stays there.
  const QByteArray walBefore = [&] {
    QFile f(file + QStringLiteral("-wal"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
  }();
  app.click(onboarding->signOutButton());
  EXPECT_NE(app.waitFor<auth::LoginScreen>(QStringLiteral("/login")), nullptr);
  EXPECT_FALSE(backend.auth->currentUser().has_value());
  ASSERT_TRUE(testsupport::waitUntil([&] { return !app.snackbar().isEmpty(); }));
  EXPECT_EQ(app.snackbar(),
            QStringLiteral("Você saiu da conta, mas o arquivo de dados \"%1\" está danificado e nada mais é "
                           "gravado nele: a sessão continua gravada ali, e esta conta volta a entrar sozinha "
                           "quando o aplicativo abrir com esse arquivo. Restaure uma cópia de segurança dele "
                           "ou mova-o para outra pasta.")
                .arg(file));
  app.screenshot(QStringLiteral("damaged_sign_out"));
  QFile fileAfter(file);
  ASSERT_TRUE(fileAfter.open(QIODevice::ReadOnly));
  EXPECT_EQ(fileAfter.readAll(), before);
  QFile walAfter(file + QStringLiteral("-wal"));
  EXPECT_EQ(walAfter.open(QIODevice::ReadOnly) ? walAfter.readAll() : QByteArray("<none>"), walBefore);
}

}  // namespace

namespace {

// ---- a sign-up cut short

// The account was made, but the name never reached the profile (the application closed, the write failed):
// the typed name was kept aside and the next start with that user writes it.
TEST(InterruptedSignUp, TheTypedNameReachesTheProfileAtTheNextStart) {
  accountstest::Backend backend;
  // The profile's name is never written in this run (as when the application closes right there).
  for (const auto op : {firestore::FaultInjectingFirestore::Operation::Update,
                        firestore::FaultInjectingFirestore::Operation::Set,
                        firestore::FaultInjectingFirestore::Operation::Commit})
    backend.faults->failAlways(op, QStringLiteral("users"), QStringLiteral("unavailable"),
                               QStringLiteral("offline"));
  QString uid;
  {
    App app(backend);
    app.signUpThroughTheForm(QStringLiteral("Ana Souza"), QStringLiteral("ana@example.com"));
    ASSERT_NE(app.waitFor<workspace::WorkspaceOnboardingScreen>(QStringLiteral("/workspaces/onboarding")),
              nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return backend.faults->injectedCount() > 0; }));
    testsupport::drainEvents();
    uid = backend.auth->currentUser()->uid;
    EXPECT_EQ(backend.get(QStringLiteral("users/") + uid).data.find(QStringLiteral("nome")), nullptr);
  }
  backend.faults->clear();

  App restarted(backend);
  ASSERT_TRUE(testsupport::waitUntil([&] {
    const firestore::DocumentSnapshot profile = backend.get(QStringLiteral("users/") + uid);
    const firestore::Value* nome = profile.data.find(QStringLiteral("nome"));
    return nome && nome->isString() && nome->asString() == QStringLiteral("Ana Souza");
  }));
  EXPECT_EQ(backend.auth->currentUser()->displayName, std::optional<QString>(QStringLiteral("Ana Souza")));
  // Written once: nothing is left to complete at a later start.
  EXPECT_FALSE(backend.prefs->get(auth::AuthService::pendingNameKey(uid)));
}

}  // namespace
