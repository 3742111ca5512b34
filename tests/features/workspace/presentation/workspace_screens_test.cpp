/*
 * Drives the workspace user interface as a user would and checks the text shown, the focus, the
 * geometry and the stored result. Most tests follow one order: fill an accountstest::Backend,
 * partly through Seed, start the App on it, wait for the page the router chooses, then click or
 * type. Lists and dialogs are updated from the event loop, so results are polled with waitUntil,
 * or looked at after drainEvents, and widgets that may be replaced are looked up again. Expiry is
 * tested by moving the backend's clock, and failures by breaking its listeners.
 */
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/flows/app_harness.h"
#include "app/shell/app_shell.h"
#include "features/workspace/application/workspace_providers.h"
#include "features/workspace/data/invites_repository.h"
#include "features/workspace/presentation/members_screen.h"
#include "features/workspace/presentation/workspace_onboarding_screen.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/form_field.h"
#include "shared/widgets/initials_badge.h"
#include "shared/widgets/placeholder_section.h"
#include "shared/widgets/shell_page.h"
#include "shared/widgets/snackbar_host.h"
#include "shared/widgets/state_stack.h"

namespace {

using flowtest::App;
using shell::AppShell;
using shell::WorkspaceFooter;
using widgets::ElidedLabel;
using widgets::FormField;
using widgets::ModalOverlay;
using widgets::StateStack;

// Fills a backend with workspaces, memberships, invitations and accounts. It holds only a
// reference, so the backend must outlive it. Apart from accounts it works through the backend's
// plain store, out of reach of injected faults.
struct Seed {
  accountstest::Backend& backend;

  // Goes through the real repository, so the user becomes the workspace's admin as well; the id is
  // returned for further seeding.
  QString workspace(const QString& uid, const QString& nome) {
    const auto repository = std::make_shared<workspace::WorkspaceRepository>(backend.store);
    return testsupport::run(repository->createWorkspace(nome, uid)).workspace.id;
  }
  void member(const QString& uid, const QString& workspaceId,
              const QString& role = QStringLiteral("usuario")) {
    firestore::Map data{{"workspace_id", workspaceId}, {"user_id", uid}, {"role", role}};
    // The id is the user id, an underscore and the workspace id, the same form the tests use to
    // look a membership up.
    backend.set(QStringLiteral("workspace_members/") + uid + QStringLiteral("_") + workspaceId,
                std::move(data));
  }
  void invite(const QString& senderUid, const QString& email, const QString& workspaceId,
              const QString& nome) {
    // The identity source is left empty: sending takes the sender's uid as an argument. The
    // backend's clock decides the expiry, so moving the clock afterwards makes the invitation run
    // out.
    workspace::InvitesRepository invites(backend.store, {}, backend.clock);
    testsupport::run(invites.createOrResendInvite(senderUid, email, workspaceId, nome));
  }
  // An account created on a machine of its own, so the default session stays as it is.
  QString account(const QString& email, const QString& nome) {
    // The client is named after the address, so each seeded account gets a session of its own. It
    // is released when the function returns.
    auto client = backend.openClient(QStringLiteral("setup-") + email);
    return backend.createAccount(email, nome, client.get());
  }
};

// Reaches the members page by way of the side navigation. It returns null on a missing shell
// instead of asserting, because ASSERT macros need a function returning void; callers check the
// result themselves.
workspace::MembersScreen* openMembers(App& app) {
  auto* appShell = app.waitFor<AppShell>(QStringLiteral("/fichelas"));
  if (!appShell) return nullptr;
  // The shell can be on screen before this link is, and a click needs a visible target.
  testsupport::waitUntil([&] { return appShell->sidebar()->link(QStringLiteral("/membros"))->isVisible(); });
  app.click(appShell->sidebar()->link(QStringLiteral("/membros")));
  return app.waitFor<workspace::MembersScreen>(QStringLiteral("/membros"));
}

TEST(MembersScreen, RemovingAMemberAsksFirstAndAPressOutsideRemovesNothing) {
  accountstest::Backend backend;
  Seed seed{backend};
  const QString admin = backend.createAccount(QStringLiteral("ana@example.com"), QStringLiteral("Ana"));
  const QString ws = seed.workspace(admin, QStringLiteral("Galpão"));
  const QString other = seed.account(QStringLiteral("bia@example.com"), QString());  // no profile name
  seed.member(other, ws);
  App app(backend);
  auto* members = openMembers(app);
  ASSERT_NE(members, nullptr);
  // The page opens before its list arrives, so the row below must not be fetched until both
  // members are there.
  ASSERT_TRUE(testsupport::waitUntil([&] { return members->memberRowIds().size() == 2; }));
  QWidget* row = members->memberRow(other);
  EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("memberName"))->text(), QStringLiteral("Usuário"));
  // The badge takes its letter from the replacement name "Usuário", as the profile has none.
  EXPECT_EQ(row->findChild<widgets::InitialsBadge*>()->text(), QStringLiteral("U"));

  auto* remove = row->findChild<QToolButton*>(QStringLiteral("removeMember"));
  EXPECT_EQ(remove->toolTip(), QStringLiteral("Remover"));
  app.click(remove);
  ModalOverlay* dialog = ModalOverlay::current(app.window.get());
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(app.shows(QStringLiteral("Remover membro")));
  EXPECT_TRUE(app.shows(QStringLiteral("O membro perderá acesso imediatamente.")));
  // The overlay covers more than its dialog box, so a point 5 pixels from its corner lies outside
  // the box and counts as a press outside.
  QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
  testsupport::drainEvents();
  EXPECT_EQ(ModalOverlay::current(app.window.get()), nullptr);
  // Closing the dialog must not be enough to remove: the membership is still stored.
  EXPECT_TRUE(backend.get(QStringLiteral("workspace_members/") + other + QStringLiteral("_") + ws).exists);

  app.click(remove);
  // Fetched anew, since the pointer from the first round belongs to an overlay that has closed.
  dialog = ModalOverlay::current(app.window.get());
  ASSERT_NE(dialog, nullptr);
  // The search is limited to the dialog, so it cannot pick up a control of the same name on the
  // page behind.
  app.click(app.button(QStringLiteral("Remover"), dialog));
  ASSERT_TRUE(testsupport::waitUntil([&] { return app.snackbar() == QStringLiteral("Membro removido."); }));
  // The message and the list are awaited separately, because the row goes only once the changed
  // list has reached the page.
  ASSERT_TRUE(testsupport::waitUntil([&] { return members->memberRowIds() == QStringList{admin}; }));
  EXPECT_FALSE(backend.get(QStringLiteral("workspace_members/") + other + QStringLiteral("_") + ws).exists);
}

TEST(MembersScreen, AnExpiredInvitationCanBeResent) {
  accountstest::Backend backend;
  Seed seed{backend};
  const QString admin = backend.createAccount(QStringLiteral("ana@example.com"), QStringLiteral("Ana"));
  const QString ws = seed.workspace(admin, QStringLiteral("Galpão"));
  seed.invite(admin, QStringLiteral("caio@example.com"), ws, QStringLiteral("Galpão"));
  // Eight days are one more than the seven an invitation lasts. It is still listed, because time
  // alone does not change its stored status.
  backend.clock.advance(std::chrono::hours(24 * 8));
  App app(backend);
  auto* members = openMembers(app);
  ASSERT_NE(members, nullptr);
  ASSERT_TRUE(testsupport::waitUntil([&] { return members->inviteRowIds().size() == 1; }));
  QWidget* row = members->inviteRow(members->inviteRowIds().first());
  auto* expiry = row->findChild<QLabel*>(QStringLiteral("inviteExpiry"));
  EXPECT_EQ(expiry->text(), QStringLiteral("Expirado"));
  // Searched within the row, so the button belongs to this invitation.
  app.click(app.button(QStringLiteral("Reenviar"), row));
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return app.snackbar() == QStringLiteral("Convite reenviado para caio@example.com"); }));
  // Resending counts seven days from the moved clock. The label found earlier is read again, which
  // works only as long as its row is kept.
  ASSERT_TRUE(testsupport::waitUntil([&] { return expiry->text() == QStringLiteral("Expira em 7 dias"); }));
  EXPECT_EQ(members->inviteRow(members->inviteRowIds().first()), row);  // the row is kept, not rebuilt

  // Inviting a member's address is refused with the repository's sentence.
  app.click(members->inviteButton());
  ModalOverlay* dialog = ModalOverlay::current(app.window.get());
  ASSERT_NE(dialog, nullptr);
  // Ana is the workspace's admin and so already a member.
  app.typeInto(dialog->findChild<FormField*>()->lineEdit(), QStringLiteral("ana@example.com"));
  app.screenshot(QStringLiteral("invite_dialog"));
  // Return in the field submits the dialog, with no button pressed.
  QTest::keyClick(dialog->findChild<FormField*>()->lineEdit(), Qt::Key_Return);
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return app.snackbar() == QStringLiteral("Este email já é membro do workspace."); }));
}

TEST(MembersScreen, WithoutAnActiveWorkspaceTheRestrictedVariantShows) {
  accountstest::Backend backend;
  backend.createAccount(QStringLiteral("ana@example.com"), QStringLiteral("Ana"));
  App app(backend);
  // Ana has no workspace, so the router takes her to onboarding.
  ASSERT_NE(app.waitFor<workspace::WorkspaceOnboardingScreen>(QStringLiteral("/workspaces/onboarding")),
            nullptr);
  // The screen is built by hand with the app's cells and router, because navigation has put this
  // user on another page.
  workspace::MembersScreen screen(core::AppContext{&app.cells(), &app.router()});
  EXPECT_FALSE(screen.showsAdminVariant());
  EXPECT_EQ(screen.page()->topbar()->title(), QStringLiteral("Membros"));
  EXPECT_EQ(screen.page()->topbar()->subtitle(), QStringLiteral("Acesso restrito"));
  EXPECT_TRUE(screen.page()->topbar()->actions().isEmpty());
  // The cast also checks the kind of body: in the restricted variant the placeholder takes the
  // place of the panels.
  auto* placeholder = qobject_cast<widgets::PlaceholderSection*>(screen.page()->body());
  ASSERT_NE(placeholder, nullptr);
  EXPECT_EQ(placeholder->title(), QStringLiteral("Apenas administradores podem gerenciar membros."));
  // No second line is set at all, which is different from an empty one.
  EXPECT_FALSE(placeholder->subtitle().has_value());
}

// Each panel of the administrator's page loads on its own: its ring until its list comes, then its rows or
// its empty text; a list that fails says so in its own panel and leaves the other one as it is.
TEST(MembersScreen, EachPanelShowsLoadingThenItsRowsItsEmptyTextOrItsFailure) {
  accountstest::Backend backend;
  Seed seed{backend};
  const QString uid = backend.createAccount(QStringLiteral("ana@example.com"), QStringLiteral("Ana"));
  seed.workspace(uid, QStringLiteral("Loja"));
  App app(backend);
  ASSERT_NE(app.waitFor<AppShell>(QStringLiteral("/fichelas")), nullptr);
  // A separate screen, built directly so that its first state can be read before the event loop
  // has delivered anything. Opening the page by navigation would run the loop and could skip the
  // loading state.
  workspace::MembersScreen screen(core::AppContext{&app.cells(), &app.router()});
  ASSERT_TRUE(screen.showsAdminVariant());
  EXPECT_EQ(screen.membersStates()->view(), StateStack::View::Loading);
  EXPECT_EQ(screen.invitesStates()->view(), StateStack::View::Loading);

  // Ana herself is the one member, so that panel gets a row, while the invitations come back empty
  // and show their text.
  ASSERT_TRUE(testsupport::waitUntil([&] {
    return screen.membersStates()->view() == StateStack::View::List &&
           screen.invitesStates()->view() == StateStack::View::Placeholder;
  }));
  EXPECT_EQ(screen.memberRowIds(), QStringList({uid}));
  EXPECT_EQ(screen.invitesStates()->message()->text(), QStringLiteral("Nenhum convite pendente."));

  // Broken only after the first lists have arrived, so this covers a running listener that fails
  // later.
  backend.faults->breakListeners(QStringLiteral("workspace_invites"), QStringLiteral("unavailable"));
  // The text is awaited, not the view: the panel was already showing its placeholder for the empty
  // list, so waiting for the view would succeed at once.
  ASSERT_TRUE(testsupport::waitUntil([&] {
    return screen.invitesStates()->message()->text() == QStringLiteral("Não foi possível carregar convites.");
  }));
  EXPECT_EQ(screen.invitesStates()->view(), StateStack::View::Placeholder);
  // The members' panel keeps its rows, as its own listener was not broken.
  EXPECT_EQ(screen.membersStates()->view(), StateStack::View::List);
  EXPECT_EQ(screen.memberRowIds(), QStringList({uid}));
}

// The open sheet follows the list: when the user leaves every workspace it says there is none, and when the
// list fails it says so; neither leaves a tile behind.
TEST(WorkspaceSelector, TheSheetSaysWhenTheListIsEmptyOrFailed) {
  // Each round builds its own backend and app, so the broken listeners of the second cannot be
  // confused with the removal of the first. SCOPED_TRACE names the round in a failure.
  for (const bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "failed" : "empty");
    accountstest::Backend backend;
    Seed seed{backend};
    const QString uid = backend.createAccount(QStringLiteral("ana@example.com"), QStringLiteral("Ana"));
    const QString id = seed.workspace(uid, QStringLiteral("Beta"));
    App app(backend);
    auto* appShell = app.waitFor<AppShell>(QStringLiteral("/fichelas"));
    ASSERT_NE(appShell, nullptr);
    WorkspaceFooter* footer = appShell->sidebar()->footer();
    // The footer names the active workspace once it has loaded; the sheet is opened only then.
    ASSERT_TRUE(testsupport::waitUntil([&] { return footer->title() == QStringLiteral("Beta"); }));
    app.click(footer);
    StateStack* states = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] {
      ModalOverlay* sheet = ModalOverlay::current(app.window.get());
      // Looked up on each poll, because the sheet may not exist yet. The last value stays in
      // states and is used after the wait.
      states = sheet ? sheet->findChild<StateStack*>() : nullptr;
      return states && states->view() == StateStack::View::List;
    }));
    if (fail) {
      // The membership stays stored here; only the live list over it breaks.
      backend.faults->breakListeners(QStringLiteral("workspace_members"), QStringLiteral("unavailable"));
    } else {
      // Removing the only membership empties the list, although the workspace document itself is
      // left in place.
      testsupport::run(
          backend.store->collection(QStringLiteral("workspace_members")).doc(uid + "_" + id).remove());
    }
    const QString text = fail ? QStringLiteral("Não foi possível carregar workspaces.")
                              : QStringLiteral("Nenhum workspace disponível.");
    // The list may load again on the way (the active workspace goes with it).
    ASSERT_TRUE(testsupport::waitUntil([&] {
      // View and text are awaited together, so a placeholder with the other message does not pass.
      return states->view() == StateStack::View::Placeholder && states->message()->text() == text;
    }));
    EXPECT_TRUE(states->message()->isVisible());
    // findChildren returns hidden widgets too. A tile may still exist at this point, but it must
    // not be seen.
    for (QWidget* tile : states->findChildren<QWidget*>(QStringLiteral("WorkspaceTile"))) {
      EXPECT_FALSE(tile->isVisible());
    }
  }
}

// Goes through three uses of the sheet in turn: choosing the active workspace, choosing another
// and creating one. The location and the session version show what each of them changed.
TEST(WorkspaceSelector, SwitchingAndCreatingFromTheSheetStayOnThePage) {
  accountstest::Backend backend;
  Seed seed{backend};
  const QString uid = backend.createAccount(QStringLiteral("ana@example.com"), QStringLiteral("Ana"));
  seed.workspace(uid, QStringLiteral("Beta"));
  // The order ignores case: "alfa" comes first although it was created second, while a comparison
  // by character code would put the capital B before it.
  seed.workspace(uid, QStringLiteral("alfa"));
  App app(backend);
  auto* appShell = app.waitFor<AppShell>(QStringLiteral("/fichelas"));
  ASSERT_NE(appShell, nullptr);
  WorkspaceFooter* footer = appShell->sidebar()->footer();
  ASSERT_TRUE(
      testsupport::waitUntil([&] { return footer->title() == QStringLiteral("alfa"); }));  // first by name
  // Moves away from the page the app starts on, so a switch that sent the user back there would be
  // noticed.
  app.click(appShell->sidebar()->link(QStringLiteral("/log")));
  ASSERT_TRUE(testsupport::waitUntil([&] { return app.location() == QStringLiteral("/log"); }));
  // Kept as the reference value: choosing the active workspace must leave the counter alone, and a
  // real switch must raise it by one.
  const int sessionBefore = app.cells().read(workspace::workspaceSessionVersionProvider);

  // Collects the open sheet's tiles by name and gives an empty map while no sheet is open. It is
  // called afresh for each use, because the sheet is reopened several times and old tile pointers
  // would not survive that.
  const auto tiles = [&] {
    QMap<QString, QWidget*> byName;
    if (ModalOverlay* sheet = ModalOverlay::current(app.window.get())) {
      for (QWidget* tile : sheet->findChildren<QWidget*>(QStringLiteral("WorkspaceTile"))) {
        // Tests the hidden flag and not isVisible, which would also be false for a tile whose
        // parent is not shown yet.
        if (!tile->isHidden())
          byName.insert(tile->findChild<QLabel*>(QStringLiteral("tileName"))->text(), tile);
      }
    }
    return byName;
  };
  // The active workspace only closes the sheet.
  app.click(footer);
  ASSERT_TRUE(testsupport::waitUntil([&] { return tiles().size() == 2; }));
  EXPECT_TRUE(app.shows(QStringLiteral("Trocar workspace")));
  // Both halves matter: the mark is on the active workspace's tile and missing from the other.
  EXPECT_FALSE(tiles()[QStringLiteral("alfa")]->findChild<QLabel*>(QStringLiteral("tileCheck"))->isHidden());
  EXPECT_TRUE(tiles()[QStringLiteral("Beta")]->findChild<QLabel*>(QStringLiteral("tileCheck"))->isHidden());
  // The role is shown as stored. The user created this workspace and is therefore its admin.
  EXPECT_EQ(tiles()[QStringLiteral("Beta")]->findChild<QLabel*>(QStringLiteral("tileRole"))->text(),
            QStringLiteral("admin"));
  app.click(tiles()[QStringLiteral("alfa")]);
  // The sheet has to be gone before the footer is clicked again, as an open overlay covers it.
  ASSERT_TRUE(testsupport::waitUntil([&] { return ModalOverlay::current(app.window.get()) == nullptr; }));
  EXPECT_EQ(app.cells().read(workspace::workspaceSessionVersionProvider), sessionBefore);

  // Another one switches, closes the sheet and keeps the page.
  app.click(footer);
  ASSERT_TRUE(testsupport::waitUntil([&] { return tiles().size() == 2; }));
  app.screenshot(QStringLiteral("workspace_selector"));
  app.click(tiles()[QStringLiteral("Beta")]);
  ASSERT_TRUE(testsupport::waitUntil([&] { return footer->title() == QStringLiteral("Beta"); }));
  ASSERT_TRUE(testsupport::waitUntil([&] { return ModalOverlay::current(app.window.get()) == nullptr; }));
  // Exactly one step: a switch that renewed the session twice would fail here.
  EXPECT_EQ(app.cells().read(workspace::workspaceSessionVersionProvider), sessionBefore + 1);
  EXPECT_EQ(app.location(), QStringLiteral("/log"));

  // Creating from the sheet: the sheet closes first, the new workspace becomes active, the page stays.
  app.click(footer);
  ASSERT_TRUE(testsupport::waitUntil([&] { return tiles().size() == 2; }));
  app.click(app.button(QStringLiteral("Criar novo workspace")));
  FormField* name = nullptr;
  ASSERT_TRUE(testsupport::waitUntil([&] {
    ModalOverlay* top = ModalOverlay::current(app.window.get());
    // Polled until the uppermost overlay holds a form field, since the selector sheet may still be
    // the current one just after the click.
    name = top ? top->findChild<FormField*>() : nullptr;
    return name != nullptr;
  }));
  app.typeInto(name->lineEdit(), QStringLiteral("Gama Norte"));
  QTest::keyClick(name->lineEdit(), Qt::Key_Return);
  // The name in the footer proves both steps, the creation and the change of the active workspace.
  ASSERT_TRUE(testsupport::waitUntil([&] { return footer->title() == QStringLiteral("Gama Norte"); }));
  // The first letters of the two words "Gama" and "Norte".
  EXPECT_EQ(footer->badgeText(), QStringLiteral("GN"));
  EXPECT_EQ(app.location(), QStringLiteral("/log"));
}

// Keys typed at once after the click that opens a dialog go where the window sends them: to the focus of
// the moment. Sent through the window before the event loop runs again, as keys already waiting in the
// queue behind the click are, they must reach the dialog's name field, and the field keeps the focus once
// the sheet that closed is gone. Each case starts with the focus in the page's search field, where lost
// keys would otherwise land.
TEST(DialogsOpenedByAClick, TakeTheKeysTypedRightAfterIt) {
  accountstest::Backend backend;
  Seed seed{backend};
  const QString uid = backend.createAccount(QStringLiteral("ana@example.com"), QStringLiteral("Ana"));
  seed.workspace(uid, QStringLiteral("alfa"));
  App app(backend);
  auto* appShell = app.waitFor<AppShell>(QStringLiteral("/fichelas"));
  ASSERT_NE(appShell, nullptr);
  app.window->activateWindow();
  // Keyboard focus is given only to widgets of an active window, so the focus checks below need
  // this first.
  ASSERT_TRUE(QTest::qWaitForWindowActive(app.window.get()));
  WorkspaceFooter* footer = appShell->sidebar()->footer();
  ASSERT_TRUE(testsupport::waitUntil([&] { return footer->title() == QStringLiteral("alfa"); }));

  // A page to open and the text of the button that opens a dialog on it.
  struct Case {
    const char* page;
    const char* opener;  // the button pressed; "Criar novo workspace" is in the workspace sheet
  };
  // The three rows share one window, so each must leave it without an overlay for the next.
  const Case cases[] = {
      {"/fichelas", "Criar novo workspace"},
      {"/impressoras", "Nova impressora"},
      {"/membros", "Convidar"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opener);
    const QString path = QString::fromUtf8(c.page);
    // The link can be missing or still hidden at first, so both are checked on each poll before it
    // is clicked.
    ASSERT_TRUE(testsupport::waitUntil([&] {
      shell::NavLink* link = appShell->sidebar()->link(path);
      return link && link->isVisible();
    }));
    app.click(appShell->sidebar()->link(path));
    ASSERT_TRUE(testsupport::waitUntil([&] { return app.location() == path; }));
    testsupport::drainEvents();
    // A QPointer, because the field belongs to the page and would be left dangling if the page
    // were rebuilt; it then turns null and the checks on it are skipped. It also stays null on a
    // page without a visible field.
    QPointer<QLineEdit> search;
    for (QLineEdit* edit : app.window->findChildren<QLineEdit*>()) {
      if (edit->isVisible() && !ModalOverlay::current(app.window.get())) search = edit;
    }
    // The offscreen platform may leave the window inactive after a case; a user's window is active.
    app.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app.window.get()));
    // Gives stray keys a place to land. If the dialog took the focus too late, the text would turn
    // up here.
    if (search) search->setFocus();

    const QString opener = QString::fromUtf8(c.opener);
    // Only this button lies behind another overlay, so the sheet has to be opened and settled
    // first. The click under test is still the one that opens the dialog.
    if (opener == QStringLiteral("Criar novo workspace")) {
      app.click(footer);
      ASSERT_TRUE(testsupport::waitUntil([&] { return app.button(opener) != nullptr; }));
      testsupport::drainEvents();
    }
    app.click(app.button(opener));
    // The keys go to the window handle and not to a widget: naming the field would deliver them
    // there whatever has the focus. The text is plain ASCII, so toLatin1 loses nothing.
    for (const QChar ch : QStringLiteral("Loja Centro"))
      QTest::keyClick(app.window->windowHandle(), ch.toLatin1());
    testsupport::drainEvents();
    // A fixed wait instead of a poll, because the check is that nothing happens: no late step of
    // the closing sheet may take the focus away.
    QTest::qWait(400);  // whatever the closing sheet still has to do, it has done

    ModalOverlay* dialog = ModalOverlay::current(app.window.get());
    ASSERT_NE(dialog, nullptr);
    FormField* name = dialog->findChild<FormField*>();
    ASSERT_NE(name, nullptr);
    // The whole text is compared, so even a lost first letter is caught.
    EXPECT_EQ(name->lineEdit()->text(), QStringLiteral("Loja Centro"));
    EXPECT_EQ(QApplication::focusWidget(), name->lineEdit());
    if (search) {
      // An empty search field shows that no key went astray.
      EXPECT_EQ(search->text(), QString());
    }
    // Closed as rejected, so nothing is created and the next case starts from a bare page.
    dialog->finish(ModalOverlay::Rejected);
    testsupport::drainEvents();
    ASSERT_EQ(ModalOverlay::current(app.window.get()), nullptr);
  }
}

// The sheet works from the keyboard: it opens with the focus on the active workspace's tile, drawn with a
// ring; Down and Up move between the tiles, Tab goes on to "Criar novo workspace" and round; Return on a
// tile switches to its workspace.
TEST(WorkspaceSelector, TheSheetIsUsedFromTheKeyboard) {
  accountstest::Backend backend;
  Seed seed{backend};
  const QString uid = backend.createAccount(QStringLiteral("ana@example.com"), QStringLiteral("Ana"));
  // Created out of order on purpose: the tiles are sorted by name as alfa, beta, gama, and the
  // first of them is the active one.
  seed.workspace(uid, QStringLiteral("beta"));
  seed.workspace(uid, QStringLiteral("alfa"));
  seed.workspace(uid, QStringLiteral("gama"));
  App app(backend);
  auto* appShell = app.waitFor<AppShell>(QStringLiteral("/fichelas"));
  ASSERT_NE(appShell, nullptr);
  app.window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(app.window.get()));
  WorkspaceFooter* footer = appShell->sidebar()->footer();
  ASSERT_TRUE(testsupport::waitUntil([&] { return footer->title() == QStringLiteral("alfa"); }));
  // Names whatever has the focus: a tile by its name label, a button by its text, anything else by
  // its object name. The order matters only in that the tile's label is asked for first.
  const auto focusedName = [] {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return QStringLiteral("<none>");
    if (auto* name = focus->findChild<QLabel*>(QStringLiteral("tileName"))) return name->text();
    if (auto* button = qobject_cast<QPushButton*>(focus)) return button->text();
    return focus->objectName();
  };
  // Sends the key to the widget focused at that moment, so a series of presses follows the focus
  // as it moves. Draining the events lets each move finish before the next press.
  const auto press = [](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
    testsupport::drainEvents();
  };

  app.click(footer);
  // The focus is set some time after the click; until it has reached the tile, a press would go
  // elsewhere.
  ASSERT_TRUE(testsupport::waitUntil([&] { return focusedName() == QStringLiteral("alfa"); }))
      << focusedName().toStdString();
  // The focused tile shows it: it is drawn differently from the same tile without the focus.
  QWidget* alfa = QApplication::focusWidget();
  // Taken while the tile has the focus. Compared after the focus has moved on, a tile drawn
  // without any mark would give an equal picture.
  const QImage focused = alfa->grab().toImage();
  press(Qt::Key_Down);
  EXPECT_EQ(focusedName(), QStringLiteral("beta"));
  EXPECT_NE(alfa->grab().toImage(), focused);
  press(Qt::Key_Up);
  EXPECT_EQ(focusedName(), QStringLiteral("alfa"));
  // Two steps from alfa: beta, then gama.
  press(Qt::Key_Down);
  press(Qt::Key_Down);
  EXPECT_EQ(focusedName(), QStringLiteral("gama"));
  // Down leaves the last tile for the button instead of stopping or going back to the first.
  press(Qt::Key_Down);
  EXPECT_EQ(focusedName(), QStringLiteral("Criar novo workspace"));
  // Tab on the button, the last stop, goes round to the first tile.
  press(Qt::Key_Tab);
  EXPECT_EQ(focusedName(), QStringLiteral("alfa"));
  press(Qt::Key_Tab);
  EXPECT_EQ(focusedName(), QStringLiteral("beta"));
  // Shift and Tab together reach a widget as Key_Backtab, so the key and the modifier are sent as
  // a pair. From beta the first press goes to alfa and the second round to the button.
  press(Qt::Key_Backtab, Qt::ShiftModifier);
  press(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(focusedName(), QStringLiteral("Criar novo workspace"));
  // Two presses forward again: alfa, then beta, which is not the active workspace, so Return has
  // something to switch.
  press(Qt::Key_Tab);
  press(Qt::Key_Tab);
  EXPECT_EQ(focusedName(), QStringLiteral("beta"));
  press(Qt::Key_Return);
  ASSERT_TRUE(testsupport::waitUntil([&] { return footer->title() == QStringLiteral("beta"); }));
  ASSERT_TRUE(testsupport::waitUntil([&] { return ModalOverlay::current(app.window.get()) == nullptr; }));
}

// Messages have one place on every page: the bottom centre of the page, right of the side navigation and
// below the page's title, raised above a control pressed there; never over the logo or the title.
TEST(AppShellMessages, AMessageSitsInOnePlaceOnEveryPage) {
  accountstest::Backend backend;
  Seed seed{backend};
  const QString uid = backend.createAccount(QStringLiteral("ana@example.com"), QStringLiteral("Ana"));
  seed.workspace(uid, QStringLiteral("alfa"));
  App app(backend);
  auto* appShell = app.waitFor<AppShell>(QStringLiteral("/fichelas"));
  ASSERT_NE(appShell, nullptr);
  // The place of the message on the first page; the later ones are compared with it.
  std::optional<QRect> first;
  for (const QString path : {"/fichelas", "/templates", "/impressoras", "/log", "/membros"}) {
    SCOPED_TRACE(path.toStdString());
    ASSERT_TRUE(testsupport::waitUntil([&] {
      shell::NavLink* link = appShell->sidebar()->link(path);
      return link && link->isVisible();
    }));
    app.click(appShell->sidebar()->link(path));
    ASSERT_TRUE(testsupport::waitUntil([&] { return app.location() == path; }));
    testsupport::drainEvents();
    widgets::AppTopbar* bar = app.find<widgets::AppTopbar>();
    ASSERT_NE(bar, nullptr);
    // The top bar is passed as the widget the message belongs to. It lies far from the bottom, so
    // the message keeps its usual place.
    widgets::showSnackbar(bar, QStringLiteral("Mensagem de teste."));
    testsupport::drainEvents();
    widgets::SnackbarHost* host = widgets::SnackbarHost::of(app.window.get());
    const QRect box = host->geometry();
    // Navigation and title are mapped into window coordinates, so that their rectangles can be
    // compared with the message box.
    const QRect nav(appShell->sidebar()->mapTo(app.window.get(), QPoint(0, 0)), appShell->sidebar()->size());
    const QRect title(bar->mapTo(app.window.get(), QPoint(0, 0)), bar->size());
    EXPECT_FALSE(box.intersects(nav));
    EXPECT_FALSE(box.intersects(title));
    EXPECT_TRUE(app.window->rect().contains(box));
    // Centred on the page, near the bottom of the window.
    EXPECT_NEAR(box.center().x(), (nav.right() + app.window->width()) / 2, 2);
    EXPECT_GT(box.top(), app.window->height() / 2);
    if (!first) first = box;
    // No tolerance here: the box must not move by a single pixel from page to page.
    EXPECT_EQ(box, *first);
  }

  // A button pressed at the bottom centre of the page stays in sight: the message rises above it.
  QWidget* page = app.find<widgets::AppTopbar>()->parentWidget();
  auto* pressed = new QPushButton(QStringLiteral("Imprimir"), page);
  // Puts the button where the message would normally appear: from 100 left of and 20 above its
  // centre, 200 wide and 44 high. The centre is in window coordinates and has to be mapped into
  // the page.
  pressed->setGeometry(QRect(page->mapFrom(app.window.get(), first->center() - QPoint(100, 20)), QSize(200, 44)));
  pressed->show();
  // The click comes before the message, which is raised for a control that has been pressed.
  app.click(pressed);
  widgets::showSnackbar(pressed, QStringLiteral("Enviado com sucesso"));
  testsupport::drainEvents();
  const QRect box = widgets::SnackbarHost::of(app.window.get())->geometry();
  EXPECT_FALSE(box.intersects(QRect(pressed->mapTo(app.window.get(), QPoint(0, 0)), pressed->size())));
  // Only the height may change: the message stays centred on the page.
  EXPECT_EQ(box.center().x(), first->center().x());
  EXPECT_LT(box.bottom(), first->bottom());
}

// Names of 250 characters (a workspace, a member, an invited address) are cut with an ellipsis and whole in
// their tooltips: the side navigation keeps its width, and no button of the members page, the selector
// sheet or the onboarding cards is pushed out of sight, at 1280 × 720 as at the smallest window.
TEST(WorkspaceScreens, LongNamesAreCutAndKeepEveryButtonInSight) {
  accountstest::Backend backend;
  Seed seed{backend};
  // The phrase has 34 characters with its closing space: eight of them less the last space make
  // 271. The person's name comes to 7 × 36 - 1 = 251, the address to 230 + 12 = 242.
  const QString longWorkspace = QStringLiteral("Galpão de expedição da zona leste ").repeated(8).trimmed();
  const QString longPerson = QStringLiteral("Maria Aparecida dos Santos Oliveira ").repeated(7).trimmed();
  const QString longAddress = QStringLiteral("a").repeated(230) + QStringLiteral("@example.com");
  const QString admin = backend.createAccount(QStringLiteral("ana@example.com"), QStringLiteral("Ana"));
  const QString ws = seed.workspace(admin, longWorkspace);
  // The account is created first, on its own session, so the app still opens as Ana.
  seed.member(seed.account(QStringLiteral("bia@example.com"), longPerson), ws);
  seed.invite(admin, longAddress, ws, longWorkspace);
  App app(backend);
  workspace::MembersScreen* members = openMembers(app);
  ASSERT_NE(members, nullptr);
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return members->memberRowIds().size() == 2 && members->inviteRowIds().size() == 1; }));
  auto* appShell = app.find<AppShell>();
  // The same window is resized, so the second round also checks that a laid-out page shrinks again
  // without pushing a button out.
  for (const QSize size : {QSize(1280, 720), QSize(960, 600)}) {
    SCOPED_TRACE(size.width());
    app.window->resize(size);
    testsupport::drainEvents();
    EXPECT_EQ(appShell->sidebar()->width(), 220);
    auto* footerTitle = appShell->sidebar()->footer()->findChild<ElidedLabel*>(QStringLiteral("footerTitle"));
    EXPECT_TRUE(footerTitle->isElided());
    EXPECT_EQ(footerTitle->toolTip(), longWorkspace);
    for (const QString& name : {QStringLiteral("memberName"), QStringLiteral("inviteEmail")}) {
      // Guards against a loop that checks nothing: without it, a missing label would let the test
      // pass.
      bool found = false;
      for (ElidedLabel* label : members->findChildren<ElidedLabel*>(name)) {
        // Ana's short name uses the same object name and need not be cut, so other labels are
        // passed over.
        if (label->fullText() != longPerson && label->fullText() != longAddress) continue;
        found = true;
        EXPECT_TRUE(label->isElided()) << name.toStdString();
        EXPECT_EQ(label->toolTip(), label->fullText());
      }
      EXPECT_TRUE(found) << name.toStdString();
    }
    EXPECT_EQ(members->page()->topbar()->subtitle(), longWorkspace);
    // The call returns a list, so a failure prints what was cut and not only that something was.
    EXPECT_EQ(testsupport::controlsCutSideways(app.window.get()), QStringList());
    app.screenshot(QStringLiteral("members_long_names_%1").arg(size.width()));

    app.click(appShell->sidebar()->footer());
    ModalOverlay* sheet = nullptr;
    // A single equals sign on purpose: the lambda stores the overlay in sheet and returns it, so
    // the wait ends once it is no longer null.
    ASSERT_TRUE(testsupport::waitUntil([&] { return (sheet = ModalOverlay::current(app.window.get())); }));
    testsupport::drainEvents();
    auto* tileName = sheet->findChild<ElidedLabel*>(QStringLiteral("tileName"));
    ASSERT_NE(tileName, nullptr);
    EXPECT_TRUE(tileName->isElided());
    EXPECT_EQ(testsupport::controlsCutSideways(sheet), QStringList());
    // Closed before the next size, since the sheet would cover the footer that is clicked again.
    sheet->finish(ModalOverlay::Rejected);
    ASSERT_TRUE(testsupport::waitUntil([&] { return ModalOverlay::current(app.window.get()) == nullptr; }));
  }
}

TEST(WorkspaceOnboarding, ALongInvitationIsCutAndItsButtonStaysInSight) {
  accountstest::Backend backend;
  Seed seed{backend};
  const QString longWorkspace = QStringLiteral("Galpão de expedição da zona leste ").repeated(8).trimmed();
  // The owner lives on a separate session, which leaves the default one for Rui, the user the app
  // is opened as.
  const QString owner = seed.account(QStringLiteral("ana@example.com"), QStringLiteral("Ana"));
  // The inner call creates the workspace and hands its id to the invitation; the name is passed as
  // well, because the invitation carries its own copy.
  seed.invite(owner, QStringLiteral("rui@example.com"), seed.workspace(owner, longWorkspace), longWorkspace);
  backend.createAccount(QStringLiteral("rui@example.com"), QStringLiteral("Rui"));
  App app(backend);
  auto* page = app.waitFor<workspace::WorkspaceOnboardingScreen>(QStringLiteral("/workspaces/onboarding"));
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(testsupport::waitUntil([&] { return page->shownInviteIds().size() == 1; }));
  for (const QSize size : {QSize(1280, 720), QSize(960, 600)}) {
    SCOPED_TRACE(size.width());
    app.window->resize(size);
    testsupport::drainEvents();
    auto* name = page->findChild<ElidedLabel*>(QStringLiteral("inviteWorkspace"));
    EXPECT_TRUE(name->isElided());
    EXPECT_EQ(name->toolTip(), longWorkspace);
    // Long text must not widen the window itself: a window grown beyond the requested size would
    // show everything and still pass the check for cut controls.
    EXPECT_LE(name->window()->width(), size.width());
    EXPECT_EQ(testsupport::controlsCutSideways(app.window.get()), QStringList());
    app.screenshot(QStringLiteral("onboarding_long_names_%1").arg(size.width()));
  }
}

// Takes one footer through two states: no workspace at all, then a list that cannot be loaded.
// They look alike to a user without a workspace, but only the first may be tapped.
TEST(WorkspaceFooter, NoneAndFailedStates) {
  accountstest::Backend backend;
  App app(backend);  // signed out: the active workspace is none
  // Built on its own instead of taken from the side navigation, because a signed-out app does not
  // show the shell.
  WorkspaceFooter footer(core::AppContext{&app.cells(), &app.router()});
  // No layout holds this footer, so it needs a size of its own.
  footer.resize(200, 50);
  ASSERT_TRUE(testsupport::waitUntil([&] { return footer.title() == QStringLiteral("Nenhum workspace"); }));
  EXPECT_EQ(footer.badgeText(), QStringLiteral("?"));
  EXPECT_EQ(footer.caption(), QStringLiteral("toque para criar"));
  EXPECT_TRUE(footer.isTappable());

  // A failed list: the footer says so and does not open the sheet.
  backend.faults->failAlways(firestore::FaultInjectingFirestore::Operation::Listen,
                             QStringLiteral("workspace_members"), QStringLiteral("unavailable"));
  // Creating the account on the default session signs the user in, and the footer follows without
  // being rebuilt.
  backend.createAccount(QStringLiteral("ana@example.com"), QStringLiteral("Ana"));
  ASSERT_TRUE(testsupport::waitUntil([&] { return footer.caption() == QStringLiteral("indisponível"); }));
  EXPECT_EQ(footer.badgeText(), QStringLiteral("!"));
  EXPECT_EQ(footer.title(), QStringLiteral("Workspace"));
  EXPECT_FALSE(footer.isTappable());
  // The router sends a user whose list failed to the onboarding page.
  EXPECT_NE(app.waitFor<workspace::WorkspaceOnboardingScreen>(QStringLiteral("/workspaces/onboarding")),
            nullptr);
}

TEST(WorkspaceOnboarding, InvitationsShowTheirWorkspaceAndAnExpiredOneIsRefused) {
  accountstest::Backend backend;
  Seed seed{backend};
  const QString owner = seed.account(QStringLiteral("ana@example.com"), QStringLiteral("Ana"));
  const QString ws1 = seed.workspace(owner, QStringLiteral("Galpão"));
  const QString ws2 = seed.workspace(owner, QStringLiteral("Loja"));
  // Sent with an empty workspace name, so the page has to fall back to the word "Workspace"
  // checked below.
  seed.invite(owner, QStringLiteral("rui@example.com"), ws1, QString());
  seed.invite(owner, QStringLiteral("rui@example.com"), ws2, QStringLiteral("Loja"));
  // Created last and on the default session, so the app opens as the invited user and not as the
  // owner.
  backend.createAccount(QStringLiteral("rui@example.com"), QStringLiteral("Rui"));
  App app(backend);
  auto* page = app.waitFor<workspace::WorkspaceOnboardingScreen>(QStringLiteral("/workspaces/onboarding"));
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(testsupport::waitUntil([&] { return page->shownInviteIds().size() == 2; }));
  EXPECT_TRUE(app.shows(QStringLiteral("Workspace")));  // the invitation without a stored name
  EXPECT_TRUE(app.shows(QStringLiteral("Loja")));

  // It expires while shown: it stays until the next result; accepting it is refused and it goes.
  backend.clock.advance(std::chrono::hours(24 * 8));
  const QString first = page->shownInviteIds().first();
  app.click(page->acceptButton(first));
  ASSERT_TRUE(testsupport::waitUntil([&] { return app.snackbar() == QStringLiteral("Convite expirado."); }));
  // The refused acceptance stores the status expirado, and that change is what takes the
  // invitation off the page.
  ASSERT_TRUE(testsupport::waitUntil([&] { return !page->shownInviteIds().contains(first); }));
  // Nothing was joined, so the user remains on onboarding.
  EXPECT_EQ(app.location(), QStringLiteral("/workspaces/onboarding"));
}

}  // namespace
