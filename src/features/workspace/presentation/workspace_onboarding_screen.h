#pragma once

// The page of "/workspaces/onboarding", shown to a signed-in user who belongs to no workspace: the
// invitations addressed to the user (each with "Aceitar") and the creation of a workspace, and "Sair". When
// the user's workspaces cannot be read, it says why in place of the invitation to create one.
#include <QCoroTask>
#include <QWidget>

#include "features/workspace/domain/invite_models.h"
#include "features/workspace/domain/workspace_models.h"
#include "platform/cells/cells.h"
#include "shared/core/app_context.h"
#include "shared/widgets/keyed_rows.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace workspace {

class WorkspaceOnboardingScreen : public QWidget {
  Q_OBJECT

 public:
  explicit WorkspaceOnboardingScreen(const core::AppContext& context, QWidget* parent = nullptr);

  QPushButton* createButton() const { return create_; }
  // The "Aceitar" button of an invitation's card; null when the card is not shown.
  QPushButton* acceptButton(const QString& inviteId) const;
  QStringList shownInviteIds() const;
  QPushButton* signOutButton() const { return signOut_; }
  // The sentence shown when the list of workspaces could not be read; empty when none is shown.
  QString failureText() const;

 private:
  void showInvites(const QList<WorkspaceInvite>& invites);
  void showAccount(const std::optional<QString>& email);
  void showListState(const cells::AsyncValue<QList<UserWorkspace>>& state);
  QCoro::Task<void> signOut();
  QCoro::Task<void> acceptInvite(WorkspaceInvite invite);
  QCoro::Task<void> createWorkspace();

  core::AppContext context_;
  QWidget* invitesSection_;
  QVBoxLayout* invitesList_;
  widgets::KeyedRows<QWidget> inviteCards_;
  QPushButton* create_;
  QPushButton* signOut_;
  QLabel* subtitle_;
  QLabel* failure_;
  QLabel* account_;
};

}  // namespace workspace
