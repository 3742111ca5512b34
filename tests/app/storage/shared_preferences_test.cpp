// The preferences file is shared: every user's last workspace on this machine, and the name kept for a
// sign-up cut short. What one person does at the keyboard (a refused sign-up, a workspace made while the file
// cannot be written) must leave the other entries, and the other accounts, as they were. Driven in the
// window as a user would.
#include <QFile>

#include <gtest/gtest.h>

#include "app/flows/app_harness.h"
#include "app/shell/app_shell.h"
#include "features/auth/presentation/auth_screens.h"
#include "features/workspace/application/workspace_providers.h"
#include "features/workspace/data/workspace_repository.h"
#include "features/workspace/presentation/workspace_onboarding_screen.h"
#include "platform/services/platform_services.h"
#include "shared/widgets/form_field.h"
#include "shared/widgets/modal_overlay.h"
#include "support/small_disk.h"

namespace {

using flowtest::App;

QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString profileName(accountstest::Backend& backend, const QString& uid) {
  const firestore::DocumentSnapshot profile = backend.get(QStringLiteral("users/") + uid);
  const firestore::Value* nome = profile.data.find(QStringLiteral("nome"));
  return nome && nome->isString() ? nome->asString() : QStringLiteral("<none>");
}

// Another person signs up here with the owner's address in capitals and another name: "Email já em uso", and
// when the owner signs in they are themselves, in their own workspace, with their own name.
TEST(SharedPreferences, ARefusedSignUpInTheWindowRenamesNobody) {
  accountstest::Backend backend;
  App app(backend);
  app.signUpThroughTheForm(QStringLiteral("Ana Souza"), QStringLiteral("ana@example.com"));
  ASSERT_NE(app.waitFor<workspace::WorkspaceOnboardingScreen>(QStringLiteral("/workspaces/onboarding")),
            nullptr);
  const QString owner = backend.auth->currentUser()->uid;
  testsupport::run(
      workspace::WorkspaceRepository(backend.store).createWorkspace(QStringLiteral("Loja"), owner));
  auto* appShell = app.waitFor<shell::AppShell>(QStringLiteral("/fichelas"));
  ASSERT_NE(appShell, nullptr);
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return appShell->sidebar()->footer()->title() == QStringLiteral("Loja"); }));
  app.click(appShell->sidebar()->logoutButton());
  ASSERT_NE(app.waitFor<auth::LoginScreen>(QStringLiteral("/login")), nullptr);
  const QByteArray before = fileBytes(backend.prefsPath);
  ASSERT_TRUE(before.contains(owner.toUtf8())) << "the owner's last workspace is in the file";

  app.signUpThroughTheForm(QStringLiteral("Outra Pessoa"), QStringLiteral("ANA@EXAMPLE.COM"));
  auto* signUp = app.find<auth::SignUpScreen>();
  ASSERT_NE(signUp, nullptr);
  ASSERT_TRUE(testsupport::waitUntil([&] { return signUp->errorMessage().has_value(); }));
  EXPECT_EQ(signUp->errorMessage(), std::optional<QString>(QStringLiteral("Email já em uso")));
  EXPECT_EQ(fileBytes(backend.prefsPath), before);

  app.click(app.button(QStringLiteral("Já tenho conta")));
  app.signInThroughTheForm(QStringLiteral("ana@example.com"), accountstest::kPassword);
  appShell = app.waitFor<shell::AppShell>(QStringLiteral("/fichelas"));
  ASSERT_NE(appShell, nullptr);
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return appShell->sidebar()->footer()->title() == QStringLiteral("Loja"); }));
  EXPECT_FALSE(testsupport::waitUntil(
      [&] { return profileName(backend, owner) != QStringLiteral("Ana Souza"); }, std::chrono::seconds(1)));
  EXPECT_EQ(profileName(backend, owner), QStringLiteral("Ana Souza"));
  EXPECT_EQ(backend.auth->currentUser()->displayName, std::optional<QString>(QStringLiteral("Ana Souza")));
  EXPECT_EQ(fileBytes(backend.prefsPath), before);
}

// The preferences folder cannot be written (a read-only disk): a workspace made on the onboarding page is
// still the one the user lands in, and the note above the page names the file and says the choice lasts
// until the application closes. The file keeps every byte, another user's entry with it.
TEST(SharedPreferences, AWorkspaceMadeWhileTheFileCannotBeWrittenIsSwitchedToForThisRun) {
  testsupport::SmallDisk prefsDisk(1024 * 1024);
  if (!prefsDisk.mounted()) GTEST_SKIP() << prefsDisk.whyNot().toStdString();
  const QString prefsPath = prefsDisk.path() + QStringLiteral("/preferences.json");
  prefs::PrefsStore::open(prefsPath)->set(QStringLiteral("active_workspace_iduid-bia"),
                                          QStringLiteral("ws-bia"));
  const QByteArray before = fileBytes(prefsPath);
  ASSERT_TRUE(prefsDisk.setReadOnly(true));

  accountstest::Backend backend;
  backend.createAccount(QStringLiteral("ana@example.com"), QStringLiteral("Ana"));
  std::shared_ptr<prefs::PrefsStore> opened;
  platformservices::registerPreferencesStore([&] {
    if (!opened) opened = prefs::PrefsStore::openOrSetAside(prefsPath);
    return opened;
  });
  App app(backend);
  auto* onboarding =
      app.waitFor<workspace::WorkspaceOnboardingScreen>(QStringLiteral("/workspaces/onboarding"));
  ASSERT_NE(onboarding, nullptr);
  app.click(onboarding->createButton());
  widgets::ModalOverlay* dialog = widgets::ModalOverlay::current(app.window.get());
  ASSERT_NE(dialog, nullptr);
  auto* nameField = dialog->findChild<widgets::FormField*>();
  ASSERT_NE(nameField, nullptr);
  app.typeInto(nameField->lineEdit(), QStringLiteral("Galpão Leste"));
  QTest::keyClick(nameField->lineEdit(), Qt::Key_Return);

  auto* appShell = app.waitFor<shell::AppShell>(QStringLiteral("/fichelas"));
  ASSERT_NE(appShell, nullptr) << app.snackbar().toStdString();
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return appShell->sidebar()->footer()->title() == QStringLiteral("Galpão Leste"); }));
  EXPECT_EQ(
      appShell->storageNotice(),
      QStringLiteral("As preferências não puderam ser gravadas em \"%1\" (a pasta ou o arquivo não aceita "
                     "gravação). Seus dados não foram afetados, mas a escolha do workspace vale só até "
                     "fechar o aplicativo.")
          .arg(prefsPath));
  EXPECT_EQ(app.snackbar(), QString());

  // Switching works the same way, to another workspace and back.
  const QString uid = backend.auth->currentUser()->uid;
  const workspace::UserWorkspace other = testsupport::run(
      workspace::WorkspaceRepository(backend.store).createWorkspace(QStringLiteral("Anexo"), uid));
  testsupport::run(app.cells().notifier(workspace::activeWorkspaceProvider).selectWorkspace(other));
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return appShell->sidebar()->footer()->title() == QStringLiteral("Anexo"); }));
  app.screenshot(QStringLiteral("preferences_read_only_created"));
  EXPECT_EQ(fileBytes(prefsPath), before);
  prefsDisk.setReadOnly(false);
}

}  // namespace
