#include "features/workspace/application/workspace_providers.h"

#include <QDebug>

#include "features/auth/data/auth_providers.h"
#include "features/auth/data/default_clients.h"
#include "features/workspace/application/unsaved_edits.h"
#include "features/workspace/domain/active_workspace_choice.h"
#include "platform/services/platform_services.h"

namespace workspace {

const cells::Cell<std::shared_ptr<WorkspaceRepository>> workspaceRepositoryProvider([](cells::Ref&) {
  return std::make_shared<WorkspaceRepository>(auth::defaults::firestore());
});

const cells::FutureCell<std::shared_ptr<prefs::PrefsStore>> preferencesStoreProvider(
    [](cells::Ref&) -> QCoro::Task<std::shared_ptr<prefs::PrefsStore>> {
      co_return platformservices::preferencesStore();
    });

// Read by the redirect rule at every navigation and behind the active workspace: runs for the whole run.
const cells::StreamCell<QList<UserWorkspace>> userWorkspacesProvider(
    [](cells::Ref& ref) {
      const firebaseauth::AuthState user = ref.watch(auth::currentUserProvider);
      if (!user) return cells::Stream<QList<UserWorkspace>>::value({});
      return ref.watch(workspaceRepositoryProvider)->watchUserWorkspaces(user->uid);
    },
    cells::Disposal::Never);

const cells::NotifierCell<WorkspaceSessionVersionNotifier> workspaceSessionVersionProvider;

const cells::AsyncNotifierCell<ActiveWorkspaceNotifier> activeWorkspaceProvider;

const cells::NotifierCell<LostWorkspaceNoticeNotifier> lostWorkspaceNoticeProvider;

QString lostWorkspaceMessage(const QString& workspaceName, const QStringList& unsaved) {
  QString message =
      QStringLiteral("Você não faz mais parte do workspace \"") + workspaceName + QStringLiteral("\".");
  if (!unsaved.isEmpty())
    message += QStringLiteral(" As alterações que você fazia ") + unsaved.join(QStringLiteral(" e ")) +
               QStringLiteral(" não foram salvas.");
  return message;
}

const cells::Cell<bool> isActiveWorkspaceAdminProvider([](cells::Ref& ref) {
  const std::optional<UserWorkspace> active = activeWorkspaceOf(ref.watch(activeWorkspaceProvider));
  return active && active->member.role == WorkspaceRole::admin;
});

std::optional<UserWorkspace> activeWorkspaceOf(const cells::AsyncValue<std::optional<UserWorkspace>>& state) {
  if (const std::optional<UserWorkspace>* value = state.valueOrNull()) return *value;
  return std::nullopt;
}

namespace {

void incrementSessionVersion(const cells::Ref& ref) {
  WorkspaceSessionVersionNotifier& counter = ref.notifier(workspaceSessionVersionProvider);
  counter.setState(counter.state() + 1);
}

}  // namespace

QCoro::Task<std::optional<UserWorkspace>> ActiveWorkspaceNotifier::build() {
  // This build's own handle: after a wait, ref() may already belong to a newer build.
  const cells::Ref ref = this->ref();
  const firebaseauth::AuthState user = ref.watch(auth::currentUserProvider);
  if (!user) co_return std::nullopt;

  ref.listen(userWorkspacesProvider,
             [this](const cells::AsyncValue<QList<UserWorkspace>>& next) { onUserWorkspaces(next); });

  // Read, not watched: a later list is taken by onUserWorkspaces without a new build, so what follows the
  // active workspace is not started again each time the list changes.
  const QList<UserWorkspace> list = co_await ref.future(userWorkspacesProvider);
  if (list.isEmpty()) co_return std::nullopt;

  const std::shared_ptr<prefs::PrefsStore> store = co_await ref.watchFuture(preferencesStoreProvider);
  const std::optional<UserWorkspace> chosen =
      chooseActiveWorkspace(list, store->get(activeWorkspacePrefsKey(user->uid)));
  co_await persistActiveWorkspace(user->uid, chosen->workspace.id);
  co_return chosen;
}

void ActiveWorkspaceNotifier::onUserWorkspaces(const cells::AsyncValue<QList<UserWorkspace>>& next) {
  const QList<UserWorkspace>* list = next.valueOrNull();
  if (!list) return;
  const std::optional<UserWorkspace> active = activeWorkspaceOf(state());
  if (!active) {
    // Still choosing, or nothing to choose from before: choose again from this list.
    if (state().isLoading() || !list->isEmpty()) ref().invalidateSelf();
    return;
  }
  for (const UserWorkspace& entry : *list) {
    if (entry.workspace.id != active->workspace.id) continue;
    // Still a member: the entry as listed now (its name or the member's role may have changed).
    if (!(entry == *active)) setData(std::optional<UserWorkspace>(entry));
    return;
  }
  handleAccessLost();  // detached: it catches its own failures
}

QCoro::Task<void> ActiveWorkspaceNotifier::handleAccessLost() {
  // Keeps this notifier alive while the path runs.
  const std::shared_ptr<ActiveWorkspaceNotifier> self = shared_from_this();
  try {
    const firebaseauth::AuthState user = ref().read(auth::currentUserProvider);
    if (!user) co_return;
    // Named now: the value still holds the workspace that was left.
    if (const std::optional<UserWorkspace> left = activeWorkspaceOf(state()))
      ref()
          .notifier(lostWorkspaceNoticeProvider)
          .lost(left->workspace.nome, ref().read(unsavedEditsProvider)->in(left->workspace.id));
    const std::shared_ptr<prefs::PrefsStore> store = co_await ref().future(preferencesStoreProvider);
    store->remove(activeWorkspacePrefsKey(user->uid));
    ref().invalidate(userWorkspacesProvider);
    incrementSessionVersion(ref());
    ref().invalidateSelf();
  } catch (...) {
    // Detached: nobody waits for it, and the next build decides the outcome anyway.
  }
}

QCoro::Task<void> ActiveWorkspaceNotifier::selectWorkspace(UserWorkspace workspace) {
  const cells::Ref ref = this->ref();
  const firebaseauth::AuthState user = ref.read(auth::currentUserProvider);
  if (!user) co_return;
  const std::optional<UserWorkspace> active = activeWorkspaceOf(state());
  if (active && active->workspace.id == workspace.workspace.id) co_return;
  incrementSessionVersion(ref);
  co_await persistActiveWorkspace(user->uid, workspace.workspace.id);
  setData(std::optional<UserWorkspace>(std::move(workspace)));
}

QCoro::Task<void> ActiveWorkspaceNotifier::refreshAfterCreate(UserWorkspace workspace) {
  const cells::Ref ref = this->ref();
  const firebaseauth::AuthState user = ref.read(auth::currentUserProvider);
  if (!user) co_return;
  ref.invalidate(userWorkspacesProvider);
  co_await persistActiveWorkspace(user->uid, workspace.workspace.id);
  setData(std::optional<UserWorkspace>(std::move(workspace)));
}

QCoro::Task<void> ActiveWorkspaceNotifier::clearOnSignOut() {
  setData(std::optional<UserWorkspace>());
  co_return;
}

void ActiveWorkspaceNotifier::restoreAfterFailedSignOut(UserWorkspace workspace) {
  if (!ref().read(auth::currentUserProvider)) return;
  setData(std::optional<UserWorkspace>(std::move(workspace)));
}

QCoro::Task<void> ActiveWorkspaceNotifier::persistActiveWorkspace(QString uid, QString workspaceId) {
  const std::shared_ptr<prefs::PrefsStore> store = co_await ref().future(preferencesStoreProvider);
  try {
    store->set(activeWorkspacePrefsKey(uid), workspaceId);
  } catch (const prefs::PrefsError& e) {
    // The preferences only remember the last choice: a file that cannot be written never hides a workspace
    // nor keeps the user from the one they chose or made. The choice holds for this run, and the store's
    // note (above every page) names the file and says so.
    qWarning().noquote() << "workspace:" << QString::fromUtf8(e.what());
    store->keepUnsaved(activeWorkspacePrefsKey(uid), workspaceId);
  }
}

WorkspaceRouterRefresh::WorkspaceRouterRefresh(cells::Container& container, QObject* parent)
    : QObject(parent) {
  workspaces_ = container.listen(
      userWorkspacesProvider, [this](const cells::AsyncValue<QList<UserWorkspace>>&) { Q_EMIT changed(); });
  active_ =
      container.listen(activeWorkspaceProvider,
                       [this](const cells::AsyncValue<std::optional<UserWorkspace>>&) { Q_EMIT changed(); });
}

}  // namespace workspace
