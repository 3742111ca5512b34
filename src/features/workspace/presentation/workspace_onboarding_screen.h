#pragma once

// The page of "/workspaces/onboarding", shown to a signed-in user who belongs to no workspace: the
// invitations addressed to the user (each with "Aceitar") and the creation of a workspace. It holds no
// navigation and no sign-out control.
#include <map>

#include <QCoroTask>
#include <QWidget>

#include "core/app_context.h"
#include "features/workspace/domain/invite_models.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace workspaces {

class WorkspaceOnboardingScreen : public QWidget {
  Q_OBJECT

 public:
  explicit WorkspaceOnboardingScreen(const AppContext& context, QWidget* parent = nullptr);

  QPushButton* createButton() const { return create_; }
  // The "Aceitar" button of an invitation's card; null when the card is not shown.
  QPushButton* acceptButton(const QString& inviteId) const;
  QStringList shownInviteIds() const;

 private:
  void showInvites(const QList<WorkspaceInvite>& invites);
  void showAccount(const std::optional<QString>& email);
  QCoro::Task<void> acceptInvite(WorkspaceInvite invite);
  QCoro::Task<void> createWorkspace();

  AppContext context_;
  QWidget* invitesSection_;
  QVBoxLayout* invitesList_;
  std::map<QString, QWidget*> inviteCards_;
  QPushButton* create_;
  QLabel* account_;
};

}  // namespace workspaces
