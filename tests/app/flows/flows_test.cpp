/*
 * Drives whole application windows through sign-up, sign-in, sign-out, invitations and loss of
 * membership, and checks where the router ends up and what the user is told. Each test prepares
 * its own backend, builds an App over it and then acts through clicks, typing and router calls.
 * Data arrives asynchronously, so a step that depends on it waits on a condition before reading or
 * clicking. Another machine is played by a further auth client or store handle opened from the
 * same backend, so a change made through one shows up in a window running over the other.
 */
#include <QLineEdit>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/flows/app_harness.h"
#include "app/shell/app_shell.h"
#include "features/auth/data/auth_providers.h"
#include "features/auth/presentation/auth_layout.h"
#include "features/auth/presentation/auth_screens.h"
#include "features/fichelas/data/fichela_repository.h"
#include "features/fichelas/presentation/fichela_detail_panel.h"
#include "features/fichelas/presentation/fichela_edit_overlay.h"
#include "features/fichelas/presentation/fichelas_screen.h"
#include "features/templates/data/template_repository.h"
#include "features/workspace/application/workspace_providers.h"
#include "features/workspace/data/members_repository.h"
#include "features/workspace/presentation/members_screen.h"
#include "features/workspace/presentation/workspace_onboarding_screen.h"
#include "shared/widgets/busy_button.h"
#include "shared/widgets/form_field.h"
#include "shared/widgets/shell_page.h"

namespace {

using accountstest::kPassword;
using flowtest::App;
using shell::AppShell;
using widgets::FormField;
using widgets::ModalOverlay;

// Creates a workspace for `uid` directly in the store (as another session would have).
QString seedWorkspace(accountstest::Backend& backend, const QString& uid, const QString& nome) {
  const auto repository = std::make_shared<workspace::WorkspaceRepository>(backend.store);
  // The creator becomes the workspace's admin, which the members test relies on. Any other user
  // needs a membership document or an accepted invitation.
  return testsupport::run(repository->createWorkspace(nome, uid)).workspace.id;
}

// Keeps the sidebar's order and leaves out links hidden from the current role, so comparing the
// result checks both.
QStringList linkLabels(shell::SidebarNav* nav) {
  QStringList labels;
  for (shell::NavLink* link : nav->visibleLinks()) labels.append(link->labelText());
  return labels;
}

TEST(AppFlows, SignUpThenCreateAWorkspaceEndsInTheShellOnFichelas) {
  // Declared before the App, so it is destroyed after the window that uses its store, clock and
  // auth client.
  accountstest::Backend backend;
  App app(backend);
  // Signed out at start: "/fichelas" becomes "/login".
  auto* login = app.waitFor<auth::LoginScreen>(QStringLiteral("/login"));
  ASSERT_NE(login, nullptr);
  EXPECT_EQ(login->layout()->title(), QStringLiteral("Entrar"));
  EXPECT_EQ(login->layout()->subtitle(), QStringLiteral("Acesse seus workspaces com email e senha."));
  app.screenshot(QStringLiteral("login"));

  app.signUpThroughTheForm(QStringLiteral("Ana Souza"), QStringLiteral("ana@example.com"));
  auto* onboarding =
      app.waitFor<workspace::WorkspaceOnboardingScreen>(QStringLiteral("/workspaces/onboarding"));
  ASSERT_NE(onboarding, nullptr);
  EXPECT_TRUE(app.shows(QStringLiteral("Escolha um workspace")));
  EXPECT_TRUE(app.shows(QStringLiteral("Aguardando convite")));
  // find() counts visible widgets only, so this says that no shell is on screen while the user has
  // no workspace.
  EXPECT_EQ(app.find<AppShell>(), nullptr);
  app.screenshot(QStringLiteral("onboarding"));

  // A blank name is refused inside the dialog; then a real one.
  app.click(onboarding->createButton());
  // There is no wait here: the dialog has to be open by the time the click returns.
  ModalOverlay* dialog = ModalOverlay::current(app.window.get());
  ASSERT_NE(dialog, nullptr);
  auto* nameField = dialog->findChild<FormField*>();
  ASSERT_NE(nameField, nullptr);
  EXPECT_EQ(nameField->label(), QStringLiteral("Nome do workspace"));
  EXPECT_EQ(nameField->lineEdit()->placeholderText(), QStringLiteral("Ex: Galpão Leste"));
  // Three blanks are not an empty text. The dialog hands them to the rule untrimmed, so this shows
  // that the name rule itself treats blanks as missing.
  app.typeInto(nameField->lineEdit(), QStringLiteral("   "));
  app.click(app.button(QStringLiteral("Criar"), dialog));
  EXPECT_EQ(nameField->error(), std::optional<QString>(QStringLiteral("Informe o nome")));
  nameField->lineEdit()->clear();
  // The surrounding blanks are typed on purpose: the dialog trims them, and the footer below must
  // read exactly "Galpão Leste".
  app.typeInto(nameField->lineEdit(), QStringLiteral("  Galpão Leste "));
  // Enter takes the same submission path as the "Criar" button, which the blank name has already
  // covered.
  QTest::keyClick(nameField->lineEdit(), Qt::Key_Return);

  auto* appShell = app.waitFor<AppShell>(QStringLiteral("/fichelas"));
  ASSERT_NE(appShell, nullptr);
  shell::SidebarNav* nav = appShell->sidebar();
  // The footer gets its title after the shell appears, so wait for it before reading the badge,
  // the role and the links that go with the workspace.
  ASSERT_TRUE(
      testsupport::waitUntil([&] { return nav->footer()->title() == QStringLiteral("Galpão Leste"); }));
  // One initial from each word: "Galpão Leste" gives "GL".
  EXPECT_EQ(nav->footer()->badgeText(), QStringLiteral("GL"));
  EXPECT_EQ(nav->footer()->caption(), QStringLiteral("admin"));
  // The full list in order. "Membros" is there because the creator is an admin; an ordinary user
  // gets the other four.
  EXPECT_EQ(linkLabels(nav),
            (QStringList{QStringLiteral("Fichelas"), QStringLiteral("Templates"),
                         QStringLiteral("Impressoras"), QStringLiteral("Log"), QStringLiteral("Membros")}));
  EXPECT_TRUE(nav->link(QStringLiteral("/fichelas"))->isActive());
  // Creating a workspace is no loss of one: nothing says so.
  EXPECT_FALSE(app.snackbar().startsWith(QString::fromUtf8("Você não faz mais parte")))
      << app.snackbar().toStdString();
  app.screenshot(QStringLiteral("shell"));

  // Navigation inside the shell keeps the shell; an editor path highlights no link.
  app.click(nav->link(QStringLiteral("/templates")));
  ASSERT_TRUE(testsupport::waitUntil([&] { return app.location() == QStringLiteral("/templates"); }));
  // The same pointer as before the navigation: the shell was reused and not built again around the
  // new page.
  EXPECT_EQ(app.find<AppShell>(), appShell);
  EXPECT_TRUE(nav->link(QStringLiteral("/templates"))->isActive());
  app.router().go(QStringLiteral("/templates/new"));
  ASSERT_TRUE(testsupport::waitUntil([&] { return app.location() == QStringLiteral("/templates/new"); }));
  for (shell::NavLink* link : nav->visibleLinks())
    EXPECT_FALSE(link->isActive()) << link->labelText().toStdString();
  EXPECT_FALSE(app.visited.contains(QStringLiteral("/membros")));
}

// Signs out from a page other than the start page, then signs in again through the form. The
// account is created on the backend's default client, the one the App uses, so the application
// starts already signed in.
TEST(AppFlows, SignOutAnywhereInTheShellEndsOnLogin) {
  accountstest::Backend backend;
  const QString uid = backend.createAccount(QStringLiteral("rui@example.com"), QStringLiteral("Rui"));
  seedWorkspace(backend, uid, QStringLiteral("Expedição"));
  App app(backend);
  auto* appShell = app.waitFor<AppShell>(QStringLiteral("/fichelas"));
  ASSERT_NE(appShell, nullptr);
  app.click(appShell->sidebar()->link(QStringLiteral("/log")));
  ASSERT_TRUE(testsupport::waitUntil([&] { return app.location() == QStringLiteral("/log"); }));

  app.click(appShell->sidebar()->logoutButton());
  auto* login = app.waitFor<auth::LoginScreen>(QStringLiteral("/login"));
  ASSERT_NE(login, nullptr);
  // Pending events run first, so that a shell still on its way out is not mistaken for one that
  // stayed on screen.
  testsupport::drainEvents();
  EXPECT_EQ(app.find<shell::SidebarNav>(), nullptr);
  // Reaching the login page is not enough: the client itself must have dropped its user, or the
  // next start would restore the session.
  EXPECT_FALSE(backend.auth->currentUser().has_value());

  // Signing in again returns to the workspace that was active.
  app.signInThroughTheForm(QStringLiteral("rui@example.com"), kPassword);
  appShell = app.waitFor<AppShell>(QStringLiteral("/fichelas"));
  ASSERT_NE(appShell, nullptr);
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return appShell->sidebar()->footer()->title() == QStringLiteral("Expedição"); }));
}

// Covers the two kinds of refusal on the login form: one that comes back from the auth client and
// shows a banner, and one that the field validators give before anything is sent.
TEST(AppFlows, AWrongPasswordShowsTheBannerAndKeepsTheForm) {
  accountstest::Backend backend;
  {
    // Creating an account signs in the client it is made through. A separate client takes that
    // session, so the App's own client starts signed out and shows the login page.
    auto setup = backend.openClient(QStringLiteral("setup"));
    backend.createAccount(QStringLiteral("lia@example.com"), QStringLiteral("Lia"), setup.get());
  }
  App app(backend);
  app.signInThroughTheForm(QStringLiteral("lia@example.com"), QStringLiteral("senha errada!"));
  auto* login = app.find<auth::LoginScreen>();
  ASSERT_NE(login, nullptr);
  // The refusal arrives after the click has returned, so the message needs a wait. The field
  // errors further down are set during the click and are read at once.
  ASSERT_TRUE(testsupport::waitUntil([&] { return login->errorMessage().has_value(); }));
  EXPECT_EQ(*login->errorMessage(), QStringLiteral("Email ou senha inválidos"));
  EXPECT_TRUE(app.find<auth::AuthErrorBanner>() != nullptr);
  EXPECT_TRUE(login->emailField()->lineEdit()->isEnabled());
  EXPECT_EQ(login->emailField()->text(), QStringLiteral("lia@example.com"));
  EXPECT_EQ(login->passwordField()->text(), QStringLiteral("senha errada!"));
  EXPECT_EQ(app.location(), QStringLiteral("/login"));

  // Field messages come from the validators, on submission only.
  login->emailField()->lineEdit()->clear();
  // "lia@example" has no dot in its domain, which the email rule refuses. The password is left
  // empty as well, so the two checks below also show that one field's error does not stop the
  // other from being checked.
  app.typeInto(login->emailField()->lineEdit(), QStringLiteral("lia@example"));
  login->passwordField()->lineEdit()->clear();
  app.click(login->submitButton());
  EXPECT_EQ(login->emailField()->error(), std::optional<QString>(QStringLiteral("Email inválido")));
  EXPECT_EQ(login->passwordField()->error(), std::optional<QString>(QStringLiteral("Informe a senha")));
}

TEST(AppFlows, ARestartWithASavedSessionNeverPassesThroughLogin) {
  accountstest::Backend backend;
  const QString uid = backend.createAccount(QStringLiteral("eva@example.com"), QStringLiteral("Eva"));
  seedWorkspace(backend, uid, QStringLiteral("Loja"));
  // A new client on the same slot restores the session, as a new start of the application does.
  auto restarted = backend.openClient(QStringLiteral("default"));
  // Checked before the App is built: without a restored user the rest of the test would say
  // nothing about a saved session.
  ASSERT_TRUE(restarted->currentUser().has_value());
  App app(backend, restarted);
  // The first decision was taken while the auth-state cell had no value yet: it read the client's user.
  EXPECT_EQ(app.visited.first(), QStringLiteral("/fichelas"));
  auto* appShell = app.waitFor<AppShell>(QStringLiteral("/fichelas"));
  ASSERT_NE(appShell, nullptr);
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return appShell->sidebar()->footer()->title() == QStringLiteral("Loja"); }));
  // The harness records the location after each navigation, so even a brief detour through login
  // would be listed here. A failure prints the whole path taken.
  EXPECT_FALSE(app.visited.contains(QStringLiteral("/login"))) << app.visited.join(' ').toStdString();
  EXPECT_FALSE(app.visited.contains(QStringLiteral("/workspaces/onboarding")));
}

// Two windows over one backend, each with its own auth client: the admin invites, the other user
// accepts, and the admin's page has to follow without being touched.
TEST(AppFlows, AnInvitationSentByOneUserIsAcceptedByAnother) {
  accountstest::Backend backend;
  const QString adminUid =
      backend.createAccount(QStringLiteral("ana@example.com"), QStringLiteral("Ana Souza"));
  seedWorkspace(backend, adminUid, QStringLiteral("Galpão Leste"));
  {
    // Made through a separate client so that the default client stays signed in as the admin,
    // whose window is built next.
    auto setup = backend.openClient(QStringLiteral("setup"));
    backend.createAccount(QStringLiteral("bruno@example.com"), QStringLiteral("Bruno Lima"), setup.get());
  }

  App admin(backend);
  auto* appShell = admin.waitFor<AppShell>(QStringLiteral("/fichelas"));
  ASSERT_NE(appShell, nullptr);
  // The fifth link is "Membros", which depends on the role being loaded. Clicking before it is
  // there would find nothing to press.
  ASSERT_TRUE(testsupport::waitUntil([&] { return appShell->sidebar()->visibleLinks().size() == 5; }));
  admin.click(appShell->sidebar()->link(QStringLiteral("/membros")));
  auto* members = admin.waitFor<workspace::MembersScreen>(QStringLiteral("/membros"));
  ASSERT_NE(members, nullptr);
  ASSERT_TRUE(members->showsAdminVariant());
  // Compares the whole list, so it also shows that the invited user is not a member yet.
  ASSERT_TRUE(testsupport::waitUntil([&] { return members->memberRowIds() == QStringList{adminUid}; }));
  EXPECT_EQ(members->page()->topbar()->subtitle(), QStringLiteral("Galpão Leste"));
  // One's own row never offers removal.
  EXPECT_TRUE(
      members->memberRow(adminUid)->findChild<QToolButton*>(QStringLiteral("removeMember"))->isHidden());

  // Invite with capitals and blanks: the snackbar names the address as typed (trimmed).
  ASSERT_TRUE(testsupport::waitUntil([&] { return members->inviteButton()->isEnabled(); }));
  admin.click(members->inviteButton());
  ModalOverlay* dialog = ModalOverlay::current(admin.window.get());
  ASSERT_NE(dialog, nullptr);
  auto* email = dialog->findChild<FormField*>();
  admin.typeInto(email->lineEdit(), QStringLiteral("bruno@"));
  admin.click(admin.button(QStringLiteral("Enviar convite"), dialog));
  EXPECT_EQ(email->error(), std::optional<QString>(QStringLiteral("Email inválido")));
  email->lineEdit()->clear();
  admin.typeInto(email->lineEdit(), QStringLiteral(" Bruno@Example.com "));
  admin.click(admin.button(QStringLiteral("Enviar convite"), dialog));
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return admin.snackbar() == QStringLiteral("Convite enviado para Bruno@Example.com"); }));
  ASSERT_TRUE(testsupport::waitUntil([&] { return members->inviteRowIds().size() == 1; }));
  // Looked up after the list holds exactly one invitation, so first() is the one just sent.
  QWidget* inviteRow = members->inviteRow(members->inviteRowIds().first());
  EXPECT_EQ(inviteRow->findChild<QLabel*>(QStringLiteral("inviteEmail"))->text(),
            QStringLiteral("bruno@example.com"));
  EXPECT_EQ(inviteRow->findChild<QLabel*>(QStringLiteral("inviteExpiry"))->text(),
            QStringLiteral("Expira em 7 dias"));

  // The invited user signs in on another machine, sees the invitation and accepts it.
  App invited(backend, backend.openClient(QStringLiteral("bruno-machine")));
  invited.signInThroughTheForm(QStringLiteral("bruno@example.com"), kPassword);
  auto* onboarding =
      invited.waitFor<workspace::WorkspaceOnboardingScreen>(QStringLiteral("/workspaces/onboarding"));
  ASSERT_NE(onboarding, nullptr);
  // The page can appear before its invitations do. Wait for the single expected one, because its
  // id is needed to find the accept button.
  ASSERT_TRUE(testsupport::waitUntil([&] { return onboarding->shownInviteIds().size() == 1; }));
  EXPECT_TRUE(invited.shows(QStringLiteral("Convites pendentes")));
  EXPECT_TRUE(invited.shows(QStringLiteral("Galpão Leste")));
  invited.click(onboarding->acceptButton(onboarding->shownInviteIds().first()));
  auto* invitedShell = invited.waitFor<AppShell>(QStringLiteral("/fichelas"));
  ASSERT_NE(invitedShell, nullptr);
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return invitedShell->sidebar()->footer()->title() == QStringLiteral("Galpão Leste"); }));
  EXPECT_EQ(invitedShell->sidebar()->footer()->caption(), QStringLiteral("usuário"));
  // Four links instead of the admin's five: "Membros" is not offered to an ordinary user.
  EXPECT_EQ(linkLabels(invitedShell->sidebar()).size(), 4);

  // The administrator's page follows: a new member row, no pending invitation.
  ASSERT_TRUE(testsupport::waitUntil([&] { return members->memberRowIds().size() == 2; }));
  ASSERT_TRUE(testsupport::waitUntil([&] { return members->inviteRowIds().isEmpty(); }));
  EXPECT_TRUE(admin.shows(QStringLiteral("Nenhum convite pendente.")));
  // The admin's row comes first and the new member's second. With the order swapped, the removal
  // button checked next would be the admin's own, which is hidden.
  const QString brunoUid = members->memberRowIds().at(1);
  EXPECT_FALSE(
      members->memberRow(brunoUid)->findChild<QToolButton*>(QStringLiteral("removeMember"))->isHidden());
  EXPECT_EQ(members->memberRow(brunoUid)->findChild<QLabel*>(QStringLiteral("memberRole"))->text(),
            QStringLiteral("usuário"));

  // A pending invitation for the screenshot.
  admin.click(members->inviteButton());
  // Fetched again because the first dialog deleted itself when it closed, which leaves the old
  // pointer unusable.
  dialog = ModalOverlay::current(admin.window.get());
  ASSERT_NE(dialog, nullptr);
  admin.typeInto(dialog->findChild<FormField*>()->lineEdit(), QStringLiteral("carla@example.com"));
  QTest::keyClick(dialog->findChild<FormField*>()->lineEdit(), Qt::Key_Return);
  ASSERT_TRUE(testsupport::waitUntil([&] { return members->inviteRowIds().size() == 1; }));
  // Snackbars run on a fake scheduler and would stay up for good. Advancing it by the full
  // duration removes the message before the picture is taken.
  admin.snackbars.advance(widgets::SnackbarHost::duration);
  admin.screenshot(QStringLiteral("members"));
}

// A user without the admin role gets no "Membros" link and cannot reach the page by its path
// either: the router sends them to "/fichelas" instead.
TEST(AppFlows, ANonAdminNeverReachesMembers) {
  accountstest::Backend backend;
  const QString ownerUid = backend.createAccount(QStringLiteral("ana@example.com"), QStringLiteral("Ana"));
  const QString workspaceId = seedWorkspace(backend, ownerUid, QStringLiteral("Galpão"));
  auto other = backend.openClient(QStringLiteral("other"));
  const QString userUid =
      backend.createAccount(QStringLiteral("caio@example.com"), QStringLiteral("Caio"), other.get());
  // The role is stored without an accent, "usuario", while the sidebar shows it as "usuário".
  firestore::Map membership{
      {"workspace_id", workspaceId}, {"user_id", userUid}, {"role", QStringLiteral("usuario")}};
  // Written straight into the store instead of through an invitation. The document id is the user
  // id, an underscore and the workspace id, so user "u1" in workspace "w1" would be "u1_w1".
  backend.set(QStringLiteral("workspace_members/") + userUid + QStringLiteral("_") + workspaceId,
              std::move(membership));

  App app(backend, other);
  auto* appShell = app.waitFor<AppShell>(QStringLiteral("/fichelas"));
  ASSERT_NE(appShell, nullptr);
  // Waits until the role is known, so that the link count and the redirects below are judged for
  // an ordinary user and not for a role still loading.
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return appShell->sidebar()->footer()->caption() == QStringLiteral("usuário"); }));
  EXPECT_EQ(linkLabels(appShell->sidebar()).size(), 4);
  EXPECT_FALSE(linkLabels(appShell->sidebar()).contains(QStringLiteral("Membros")));

  // Asks for the forbidden page and leaves at once, with no events processed in between, so a
  // redirect still pending must not undo the move to "/log".
  app.router().go(QStringLiteral("/membros"));
  app.router().go(QStringLiteral("/log"));
  ASSERT_TRUE(testsupport::waitUntil([&] { return app.location() == QStringLiteral("/log"); }));
  // Starting from "/log" makes the redirect observable: had the test still been on "/fichelas",
  // the wait below would pass without any navigation.
  app.router().go(QStringLiteral("/membros"));
  testsupport::drainEvents();
  ASSERT_TRUE(testsupport::waitUntil([&] { return app.location() == QStringLiteral("/fichelas"); }));
  // Ending elsewhere is not enough: the path must never have been the current location, not even
  // for a moment.
  EXPECT_FALSE(app.visited.contains(QStringLiteral("/membros"))) << app.visited.join(' ').toStdString();
  EXPECT_EQ(app.find<workspace::MembersScreen>(), nullptr);
}

}  // namespace

namespace {

// An admin removes a member on another machine: the member lands on the workspace choice and is told which
// workspace they are no longer part of, not left to guess why the screen changed.
TEST(AppFlows, AMemberRemovedByAnAdminIsToldWhichWorkspaceTheyLeft) {
  // The owner's account goes on the default client and the member's on a client of its own, which
  // the App then uses, so the window belongs to the member.
  accountstest::Backend backend;
  const QString ownerUid = backend.createAccount(QStringLiteral("ana@example.com"), QStringLiteral("Ana"));
  const QString workspaceId = seedWorkspace(backend, ownerUid, QStringLiteral("Galpão Norte"));
  auto other = backend.openClient(QStringLiteral("caio-machine"));
  const QString userUid =
      backend.createAccount(QStringLiteral("caio@example.com"), QStringLiteral("Caio"), other.get());
  firestore::Map membership{
      {"workspace_id", workspaceId}, {"user_id", userUid}, {"role", QStringLiteral("usuario")}};
  backend.set(QStringLiteral("workspace_members/") + userUid + QStringLiteral("_") + workspaceId,
              std::move(membership));

  App app(backend, other);
  auto* appShell = app.waitFor<AppShell>(QStringLiteral("/fichelas"));
  ASSERT_NE(appShell, nullptr);
  // The notice names the workspace, so let its name load before the membership is taken away.
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return appShell->sidebar()->footer()->title() == QStringLiteral("Galpão Norte"); }));
  // No message before the removal, so the one read at the end can only come from it.
  EXPECT_EQ(app.snackbar(), QString());

  auto adminMachine = backend.openStore();
  // The acting admin comes first, then the member to remove, then the workspace. The test passes
  // all three as strings, so swapped arguments would still compile.
  testsupport::run(workspace::MembersRepository(adminMachine).removeMember(ownerUid, userUid, workspaceId));
  auto* onboarding =
      app.waitFor<workspace::WorkspaceOnboardingScreen>(QStringLiteral("/workspaces/onboarding"));
  ASSERT_NE(onboarding, nullptr);
  EXPECT_EQ(app.snackbar(), QString::fromUtf8("Você não faz mais parte do workspace \"Galpão Norte\"."));
}

// Removed while typing in a fichela: the same notice says that what was typed there was not saved.
TEST(AppFlows, AMemberRemovedWhileEditingIsToldTheirEditsWereNotSaved) {
  accountstest::Backend backend;
  const QString ownerUid = backend.createAccount(QStringLiteral("ana@example.com"), QStringLiteral("Ana"));
  const QString workspaceId = seedWorkspace(backend, ownerUid, QStringLiteral("Galpão Leste"));
  auto templates = std::make_shared<templates::TemplateRepository>(*backend.store);
  // The variable's name has to match the placeholder {{lote}} in the template text; the edit panel
  // later offers a value field under that name.
  const templates::TemplateVariables variables{templates::TemplateVariable::create(QStringLiteral("lote"))};
  const templates::LabelTemplate caixa = testsupport::run(templates->createTemplate(
      workspaceId, ownerUid, QStringLiteral("Caixa"), QStringLiteral("^XA^FD{{lote}}^FS^XZ"), variables, {}));
  // Created without values, so the "7" typed later is a change that the store does not have.
  const fichelas::LabelFichela lote =
      testsupport::run(fichelas::FichelaRepository(*backend.store, templates)
                           .createFichela(workspaceId, ownerUid, QStringLiteral("Lote 7"), caixa.id, {}));
  auto other = backend.openClient(QStringLiteral("caio-machine"));
  const QString userUid =
      backend.createAccount(QStringLiteral("caio@example.com"), QStringLiteral("Caio"), other.get());
  backend.set(QStringLiteral("workspace_members/") + userUid + QStringLiteral("_") + workspaceId,
              firestore::Map{{"workspace_id", workspaceId}, {"user_id", userUid}, {"role", "usuario"}});

  App app(backend, other);
  ASSERT_NE(app.waitFor<AppShell>(QStringLiteral("/fichelas")), nullptr);
  auto* screen = app.find<fichelas::FichelasScreen>();
  ASSERT_NE(screen, nullptr);
  fichelas::FichelasFolderList* list = screen->folderList();
  // The shell appears before its list is filled, and the click position below needs a valid row.
  ASSERT_TRUE(testsupport::waitUntil([&] { return list->indexOfFichela(lote.id).isValid(); }));
  // The parts of a row are areas of the list and not widgets of their own, so the click goes to
  // the viewport at the centre of the Edit part.
  QTest::mouseClick(
      list->viewport(), Qt::LeftButton, {},
      list->partRect(list->indexOfFichela(lote.id), fichelas::PartRef{fichelas::RowPart::Edit}).center());
  fichelas::FichelaDetailPanel* panel = nullptr;
  // The panel may not exist yet, or may exist and still be hidden. The condition assigns the
  // pointer on each try, so after a successful wait it refers to the visible panel.
  ASSERT_TRUE(testsupport::waitUntil([&] {
    panel = screen->editOverlay()->content()->detailPanel();
    return panel && panel->isVisible();
  }));
  // Typed and deliberately left unsaved: the panel must still hold this edit when the membership
  // disappears.
  app.typeInto(panel->valueField(QStringLiteral("lote")), QStringLiteral("7"));

  auto adminMachine = backend.openStore();
  testsupport::run(workspace::MembersRepository(adminMachine).removeMember(ownerUid, userUid, workspaceId));
  ASSERT_NE(app.waitFor<workspace::WorkspaceOnboardingScreen>(QStringLiteral("/workspaces/onboarding")),
            nullptr);
  // One message carries both facts, the workspace that was lost and the fichela whose edits were
  // dropped, so neither can hide the other in the snackbar.
  EXPECT_EQ(app.snackbar(), QString::fromUtf8("Você não faz mais parte do workspace \"Galpão Leste\". As "
                                              "alterações que você fazia na fichela \"Lote 7\" não foram "
                                              "salvas."));
  app.screenshot(QStringLiteral("member_removed_while_editing"));
}

}  // namespace
