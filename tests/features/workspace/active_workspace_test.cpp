/*
 * Checks which workspace becomes active as users sign in, switch, create one, lose access or sign
 * out. Backend supplies the accounts, the store and the preferences file, and the tests read the
 * outcome through providers in a cells::Container. Updates reach the providers asynchronously, so
 * helpers poll before a value is compared. The tests watch the active id, the choice stored per
 * user, and a session counter that rises on a switch or a lost workspace, but not on the first
 * choice or a creation.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "features/accounts_backend.h"
#include "features/auth/data/auth_providers.h"
#include "features/workspace/application/members_providers.h"
#include "features/workspace/application/workspace_providers.h"
#include "features/workspace/data/members_repository.h"
#include "features/workspace/data/workspace_error_mapper.h"
#include "features/workspace/domain/active_workspace_choice.h"

using accountstest::Backend;
using accountstest::kPassword;
using namespace workspace;

namespace {

// GoogleTest builds a new fixture for each test, so accounts, workspaces and the counter start
// afresh every time.
class ActiveWorkspace : public ::testing::Test {
 protected:
  void SetUp() override {
    ana = backend.createAccount("ana@example.com", "Ana");
    // Each test starts signed out, so it can prepare workspaces and preferences before signIn()
    // sets off the choice.
    testsupport::run(backend.auth->signOut());
  }

  // Returns once currentUserProvider shows this email, not merely when the sign-in call ends,
  // because the provider may follow later. A failed ASSERT leaves only this helper; the calling
  // test carries on.
  void signIn(const QString& email) {
    testsupport::run(backend.auth->signInWithEmailAndPassword(email, kPassword));
    ASSERT_TRUE(testsupport::waitUntil([&] {
      const auto user = container.read(auth::currentUserProvider);
      return user && user->email == email;
    }));
  }

  // Goes straight to a repository on the backend's store, past the active workspace notifier, and
  // takes the owner's uid, so it works while nobody is signed in.
  UserWorkspace create(const QString& nome, const QString& uid) {
    return testsupport::run(WorkspaceRepository(backend.store).createWorkspace(nome, uid));
  }

  // The active workspace's id once the cell has finished ("" for none).
  QString settledActiveId() {
    // EXPECT, because ASSERT cannot be used in a function that returns a value. An error state
    // also counts as finished and gives "".
    EXPECT_TRUE(testsupport::waitUntil([&] { return !container.read(activeWorkspaceProvider).isLoading(); }));
    const auto active = activeWorkspaceOf(container.read(activeWorkspaceProvider));
    return active ? active->workspace.id : QString();
  }
  // Polls until the wanted id is active, where settledActiveId() takes the first finished state,
  // which may still be the old one just after a change. Passing "" waits for no active workspace,
  // since a null QString equals an empty one.
  bool waitForActive(const QString& id) {
    return testsupport::waitUntil([&] {
      const auto state = container.read(activeWorkspaceProvider);
      const auto active = activeWorkspaceOf(state);
      return !state.isLoading() && (active ? active->workspace.id : QString()) == id;
    });
  }
  // Opens the preferences again from their path, so the answer comes from what was written and not
  // from an already open store.
  std::optional<QString> stored(const QString& uid) {
    return prefs::PrefsStore::open(backend.prefsPath)->get(activeWorkspacePrefsKey(uid));
  }
  int counter() { return container.read(workspaceSessionVersionProvider); }

  Backend backend;
  // Declared after backend and therefore destroyed before it, so the providers are gone while what
  // they use still exists.
  cells::Container container;
  QString ana;
};

TEST_F(ActiveWorkspace, FirstByNameIsChosenAndStored) {
  // Beta is created first and would also come first in a case-sensitive sort, as 'B' is 66 and 'a'
  // is 97. Choosing alpha thus rules out both creation order and plain character order.
  const auto beta = create("Beta", ana);
  const auto alpha = create("alpha", ana);
  signIn("ana@example.com");
  EXPECT_EQ(settledActiveId(), alpha.workspace.id);
  EXPECT_EQ(stored(ana), alpha.workspace.id);
  EXPECT_TRUE(container.read(isActiveWorkspaceAdminProvider));
  EXPECT_EQ(counter(), 0);
  (void)beta;
}

TEST_F(ActiveWorkspace, StoredChoiceSurvivesSignOutAndAStaleOneIsReplaced) {
  const auto beta = create("Beta", ana);
  const auto alpha = create("alpha", ana);
  backend.prefs = prefs::PrefsStore::open(backend.prefsPath);
  // Beta is stored before sign-in; without it alpha, first by name, would be chosen.
  backend.prefs->set(activeWorkspacePrefsKey(ana), beta.workspace.id);
  signIn("ana@example.com");
  EXPECT_EQ(settledActiveId(), beta.workspace.id);

  // Clearing comes before the actual sign-out, so the workspace must already be gone while the
  // user is still signed in. The stored choice must stay, as the next sign-in relies on it.
  testsupport::run(container.notifier(activeWorkspaceProvider).clearOnSignOut());
  EXPECT_EQ(settledActiveId(), "");
  testsupport::run(backend.auth->signOut());
  ASSERT_TRUE(testsupport::waitUntil([&] { return !container.read(auth::currentUserProvider); }));
  EXPECT_EQ(settledActiveId(), "");
  EXPECT_EQ(stored(ana), beta.workspace.id);
  signIn("ana@example.com");
  EXPECT_TRUE(waitForActive(beta.workspace.id));

  // No workspace has this id, so the next sign-in must fall back to alpha, the first by name, and
  // overwrite the entry.
  backend.prefs->set(activeWorkspacePrefsKey(ana), "gone");
  testsupport::run(backend.auth->signOut());
  signIn("ana@example.com");
  EXPECT_TRUE(waitForActive(alpha.workspace.id));
  EXPECT_EQ(stored(ana), alpha.workspace.id);
}

TEST_F(ActiveWorkspace, TwoUsersOnOneMachineKeepTheirOwnChoice) {
  const auto anaOnly = create("Ana Ltda", ana);
  const QString bia = backend.createAccount("bia@example.com", "Bia");
  const auto biaOnly = create("Bia ME", bia);
  testsupport::run(backend.auth->signOut());
  signIn("ana@example.com");
  EXPECT_TRUE(waitForActive(anaOnly.workspace.id));
  testsupport::run(backend.auth->signOut());
  signIn("bia@example.com");
  EXPECT_TRUE(waitForActive(biaOnly.workspace.id));
  // Ana's entry is read after Bia's session, which shows that the second user's choice did not
  // overwrite it.
  EXPECT_EQ(stored(ana), anaOnly.workspace.id);
  EXPECT_EQ(stored(bia), biaOnly.workspace.id);
}

TEST_F(ActiveWorkspace, SwitchingCountsOnceAndWrites) {
  const auto alpha = create("alpha", ana);
  const auto beta = create("beta", ana);
  signIn("ana@example.com");
  // The next step depends on this: if alpha were not active, selecting it would be a real switch
  // and would count.
  ASSERT_EQ(settledActiveId(), alpha.workspace.id);

  auto& notifier = container.notifier(activeWorkspaceProvider);
  testsupport::run(notifier.selectWorkspace(alpha));  // already active: nothing
  EXPECT_EQ(counter(), 0);
  testsupport::run(notifier.selectWorkspace(beta));
  // Read without polling, so the count has to be up by the time selectWorkspace finishes.
  EXPECT_EQ(counter(), 1);
  EXPECT_EQ(settledActiveId(), beta.workspace.id);
  EXPECT_EQ(stored(ana), beta.workspace.id);
}

// The preferences only remember the choice: a file that cannot be written keeps the user from neither a
// switch nor a workspace just made. The choice holds for this run and the store's notice names the file.
TEST_F(ActiveWorkspace, AFailedPreferencesWriteStillSwitchesForThisRun) {
  const auto alpha = create("alpha", ana);
  const auto beta = create("beta", ana);
  signIn("ana@example.com");
  ASSERT_EQ(settledActiveId(), alpha.workspace.id);
  // A folder where the file must go: the atomic rename over it fails.
  ASSERT_TRUE(QFile::remove(backend.prefsPath));
  // Making the child folder turns the preferences path itself into a folder that is not empty,
  // which a file cannot replace by renaming. The file had to be removed first, or the folder could
  // not be created.
  ASSERT_TRUE(QDir().mkpath(backend.prefsPath + "/blocked"));

  auto& notifier = container.notifier(activeWorkspaceProvider);
  EXPECT_NO_THROW(testsupport::run(notifier.selectWorkspace(beta)));
  EXPECT_EQ(counter(), 1);
  EXPECT_EQ(settledActiveId(), beta.workspace.id);
  const auto zeta =
      testsupport::run(container.read(workspaceRepositoryProvider)->createWorkspace("zeta", ana));
  EXPECT_NO_THROW(testsupport::run(notifier.refreshAfterCreate(zeta)));
  EXPECT_TRUE(waitForActive(zeta.workspace.id));
  // Still 1 from the switch to beta: creating zeta adds nothing, even with the write failing.
  EXPECT_EQ(counter(), 1);
  ASSERT_TRUE(backend.prefs->notice().has_value());
  EXPECT_TRUE(backend.prefs->notice()->contains(backend.prefsPath)) << backend.prefs->notice()->toStdString();
  EXPECT_TRUE(QFileInfo(backend.prefsPath).isDir()) << "nothing was written in its place";
}

TEST_F(ActiveWorkspace, CreatingMakesTheNewWorkspaceActiveWithoutCounting) {
  const auto alpha = create("alpha", ana);
  signIn("ana@example.com");
  ASSERT_EQ(settledActiveId(), alpha.workspace.id);
  const auto zeta =
      testsupport::run(container.read(workspaceRepositoryProvider)->createWorkspace("zeta", ana));
  testsupport::run(container.notifier(activeWorkspaceProvider).refreshAfterCreate(zeta));
  EXPECT_TRUE(waitForActive(zeta.workspace.id));
  // Waits for the list to hold both workspaces, then checks again: its arrival must not move the
  // user back to alpha, which sorts first.
  ASSERT_TRUE(testsupport::waitUntil([&] {
    const auto state = container.read(userWorkspacesProvider);
    return state.hasValue() && state.valueOrNull()->size() == 2;
  }));
  EXPECT_EQ(settledActiveId(), zeta.workspace.id);
  EXPECT_EQ(counter(), 0);
  EXPECT_EQ(stored(ana), zeta.workspace.id);
}

TEST_F(ActiveWorkspace, AccessLostThroughAnotherMachineMovesOnAndFinallyClears) {
  // Bia administers both workspaces from her own machine; Ana joined them.
  auto biaClient = backend.openClient("bia-machine");
  // The account is made on Bia's own client, apart from the one Ana signs in with below.
  const QString bia = backend.createAccount("bia@example.com", "Bia", biaClient.get());
  const auto alpha = create("alpha", bia);
  const auto beta = create("beta", bia);
  // The memberships are written directly with the role "usuario", which is why Ana is no
  // administrator here, unlike in workspaces she creates.
  for (const auto& w : {alpha, beta}) {
    backend.set("workspace_members/" + WorkspaceMember::membershipId(ana, w.workspace.id),
                {{"workspace_id", w.workspace.id}, {"user_id", ana}, {"role", "usuario"}});
  }
  signIn("ana@example.com");
  ASSERT_EQ(settledActiveId(), alpha.workspace.id);
  EXPECT_FALSE(container.read(isActiveWorkspaceAdminProvider));
  // Holding the subscription in a variable keeps the members provider listened to for the rest of
  // the test, so it has to follow each change of workspace.
  auto members = container.listen(workspaceMembersProvider, [](const auto&) {});

  // The removal goes through a separate store, so the container can learn of it only from its own
  // data updates.
  auto otherMachine = backend.openStore();
  MembersRepository remote(otherMachine);
  EXPECT_EQ(container.read(lostWorkspaceNoticeProvider), LostWorkspaceNotice{});
  testsupport::run(remote.removeMember(bia, ana, alpha.workspace.id));
  EXPECT_TRUE(waitForActive(beta.workspace.id));
  // The user is told which workspace was left, not only moved on.
  EXPECT_EQ(container.read(lostWorkspaceNoticeProvider), (LostWorkspaceNotice{"alpha", 1}));
  EXPECT_TRUE(testsupport::waitUntil([&] { return counter() == 1; }));
  EXPECT_EQ(stored(ana), beta.workspace.id);
  // The members list must have moved on to beta, whose two members are Bia and Ana.
  ASSERT_TRUE(testsupport::waitUntil([&] {
    const auto state = container.read(workspaceMembersProvider);
    return state.hasValue() && state.valueOrNull()->size() == 2;
  }));

  testsupport::run(remote.removeMember(bia, ana, beta.workspace.id));
  EXPECT_TRUE(waitForActive(""));
  EXPECT_TRUE(testsupport::waitUntil([&] { return counter() == 2; }));
  EXPECT_EQ(container.read(lostWorkspaceNoticeProvider), (LostWorkspaceNotice{"beta", 2}));
  EXPECT_EQ(lostWorkspaceMessage("beta"),
            QString::fromUtf8("Você não faz mais parte do workspace \"beta\"."));
  // Losing the last workspace removes the stored choice, whereas signing out keeps it.
  EXPECT_FALSE(stored(ana).has_value());
  // With no active workspace the members list is an empty value, not an error or endless loading.
  EXPECT_TRUE(testsupport::waitUntil([&] {
    const auto state = container.read(workspaceMembersProvider);
    return state.hasValue() && state.valueOrNull()->isEmpty();
  }));
}

TEST_F(ActiveWorkspace, AFailedListMeansNoActiveWorkspace) {
  create("alpha", ana);
  // The fault is set before sign-in so that it is in place when the membership list is first
  // listened to.
  backend.faults->fail(firestore::FaultInjectingFirestore::Operation::Listen, "workspace_members",
                       "unavailable");
  signIn("ana@example.com");
  ASSERT_TRUE(testsupport::waitUntil([&] { return container.read(userWorkspacesProvider).hasError(); }));
  EXPECT_EQ(WorkspaceErrorMapper::fromObject(container.read(userWorkspacesProvider).error()),
            "Serviço indisponível. Tente novamente.");
  EXPECT_EQ(settledActiveId(), "");
  // The list's error is passed on to the active workspace, so a failed load can be told apart from
  // having no workspace.
  EXPECT_TRUE(container.read(activeWorkspaceProvider).hasError());
  EXPECT_FALSE(container.read(isActiveWorkspaceAdminProvider));
}

TEST_F(ActiveWorkspace, NoMembershipNoActiveWorkspaceAndRouterRefreshNotifies) {
  // Declared before refresh, so it outlives the object whose signal writes to it.
  int refreshes = 0;
  WorkspaceRouterRefresh refresh(container);
  QObject::connect(&refresh, &WorkspaceRouterRefresh::changed, [&] { ++refreshes; });
  EXPECT_EQ(refreshes, 0);
  signIn("ana@example.com");
  EXPECT_EQ(settledActiveId(), "");
  EXPECT_FALSE(container.read(isActiveWorkspaceAdminProvider));
  EXPECT_FALSE(stored(ana).has_value());
  // Only "at least once" is required, as the number of state changes during a sign-in is not
  // fixed.
  EXPECT_GT(refreshes, 0);
}

}  // namespace
