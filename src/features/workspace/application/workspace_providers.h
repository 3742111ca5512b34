#pragma once

#include <memory>
#include <optional>

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QStringList>

#include "features/workspace/data/workspace_repository.h"
#include "features/workspace/domain/workspace_models.h"
#include "platform/cells/cells.h"
#include "platform/prefs/prefs_store.h"

namespace workspace {

// The session counter: grows by one at every switch to another workspace and at every access loss, so that
// every workspace-scoped live list subscribes again. Never reset.
class WorkspaceSessionVersionNotifier : public cells::Notifier<int> {
 public:
  int build() override { return 0; }
};

// The last workspace the signed-in user lost access to (removed by an admin, or the workspace deleted):
// its name, and a count that grows at each loss so that losing one of the same name again is told again.
struct LostWorkspaceNotice {
  QString workspaceName;
  int count = 0;
  // The records whose unsaved edits went with it (see UnsavedEdits).
  QStringList unsaved;
  bool operator==(const LostWorkspaceNotice&) const = default;
};

class LostWorkspaceNoticeNotifier : public cells::Notifier<LostWorkspaceNotice> {
 public:
  LostWorkspaceNotice build() override { return {}; }
  void lost(const QString& workspaceName, QStringList unsaved = {}) {
    setState({workspaceName, state().count + 1, std::move(unsaved)});
  }
};

// The sentence that tells a user which workspace they are no longer part of, and which of their edits
// were not saved.
QString lostWorkspaceMessage(const QString& workspaceName, const QStringList& unsaved = {});

// The active workspace: chosen from the user's list (the stored id of this user on this machine, else the
// first by name), switched by the selector, set after creating or joining, cleared at sign-out, and moved
// to the first remaining workspace when the user loses access to it.
class ActiveWorkspaceNotifier : public cells::AsyncNotifier<std::optional<UserWorkspace>>,
                                public std::enable_shared_from_this<ActiveWorkspaceNotifier> {
 public:
  QCoro::Task<std::optional<UserWorkspace>> build() override;

  // Makes another workspace active: counter + 1, the stored id written, then the value. Nothing when it is
  // already active or nobody is signed in. A preferences file that cannot be written keeps the choice for
  // this run only (the store's notice says so); the switch still happens.
  QCoro::Task<void> selectWorkspace(UserWorkspace workspace);
  // After creating or joining: the list subscribed again, the id written (as in selectWorkspace), then the
  // value. The counter stays.
  QCoro::Task<void> refreshAfterCreate(UserWorkspace workspace);
  // Value none; the stored id stays for the user's next sign-in.
  QCoro::Task<void> clearOnSignOut();
  // Puts back the workspace that `clearOnSignOut` cleared, when the sign-out then failed: the user stays
  // where they were.
  void restoreAfterFailedSignOut(UserWorkspace workspace);
  // Runs detached when the active workspace leaves the user's list; its failures are not reported.
  QCoro::Task<void> handleAccessLost();

 private:
  // Writes the user's stored id; a failed write keeps it in memory for this run (PrefsStore::keepUnsaved).
  QCoro::Task<void> persistActiveWorkspace(QString uid, QString workspaceId);
  void onUserWorkspaces(const cells::AsyncValue<QList<UserWorkspace>>& next);
};

extern const cells::Cell<std::shared_ptr<WorkspaceRepository>> workspaceRepositoryProvider;
// The platform's per-user preferences store, obtained once.
extern const cells::FutureCell<std::shared_ptr<prefs::PrefsStore>> preferencesStoreProvider;
// The signed-in user's workspaces, sorted by lower-cased name; one empty list without a user.
extern const cells::StreamCell<QList<UserWorkspace>> userWorkspacesProvider;
extern const cells::NotifierCell<WorkspaceSessionVersionNotifier> workspaceSessionVersionProvider;
extern const cells::AsyncNotifierCell<ActiveWorkspaceNotifier> activeWorkspaceProvider;
// Set by the access-loss path; the root view tells the user, wherever the redirect takes them.
extern const cells::NotifierCell<LostWorkspaceNoticeNotifier> lostWorkspaceNoticeProvider;
// True exactly when the active workspace is finished and the user's role there is admin.
extern const cells::Cell<bool> isActiveWorkspaceAdminProvider;

// The active workspace when there is one: a finished value with a workspace (loading, failed and none all
// count as none).
std::optional<UserWorkspace> activeWorkspaceOf(const cells::AsyncValue<std::optional<UserWorkspace>>& state);

// Tells the router to evaluate its redirects again: notifies at every change (loading, data or failure) of
// the user's workspace list or of the active workspace, never at construction. Lives as long as its owner.
class WorkspaceRouterRefresh : public QObject {
  Q_OBJECT
 public:
  explicit WorkspaceRouterRefresh(cells::Container& container, QObject* parent = nullptr);
  explicit WorkspaceRouterRefresh(const cells::Ref& ref, QObject* parent = nullptr)
      : WorkspaceRouterRefresh(ref.container(), parent) {}

 Q_SIGNALS:
  void changed();

 private:
  cells::Subscription workspaces_;
  cells::Subscription active_;
};

}  // namespace workspace
