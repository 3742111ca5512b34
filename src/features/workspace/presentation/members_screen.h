#pragma once

// The page of "/membros": an administrator of the active workspace sees its members and pending invitations,
// invites an address, resends an invitation and removes a member. Anyone else sees the restricted variant.

#include <QCoroTask>
#include <QWidget>

#include "features/workspace/domain/invite_models.h"
#include "features/workspace/domain/workspace_models.h"
#include "platform/cells/async_value.h"
#include "shared/core/app_context.h"
#include "shared/widgets/keyed_rows.h"

class QLabel;
class QPushButton;
class QVBoxLayout;
namespace widgets {
class PlaceholderSection;
class ShellPage;
class StateStack;
}  // namespace widgets

namespace workspace {

class MembersScreen : public QWidget {
  Q_OBJECT

 public:
  explicit MembersScreen(const core::AppContext& context, QWidget* parent = nullptr);

  widgets::ShellPage* page() const { return page_; }
  bool showsAdminVariant() const { return admin_; }
  QPushButton* inviteButton() const { return invite_; }
  // Rows, keyed by the member's user id and by the invitation id.
  QWidget* memberRow(const QString& userId) const;
  QWidget* inviteRow(const QString& inviteId) const;
  QStringList memberRowIds() const;
  QStringList inviteRowIds() const;
  // The loading, empty or failed state of each panel, or its rows.
  const widgets::StateStack* membersStates() const { return membersState_; }
  const widgets::StateStack* invitesStates() const { return invitesState_; }

 private:
  void showVariant(bool admin);
  void showActive(const cells::AsyncValue<std::optional<UserWorkspace>>& state);
  void showMembers(const cells::AsyncValue<QList<WorkspaceMemberProfile>>& state);
  void showInvites(const cells::AsyncValue<QList<WorkspaceInvite>>& state);
  QCoro::Task<void> inviteMember();
  QCoro::Task<void> resendInvite(WorkspaceInvite invite);
  QCoro::Task<void> removeMember(QString userId);

  core::AppContext context_;
  widgets::ShellPage* page_;
  bool admin_ = false;
  bool built_ = false;
  QPushButton* invite_ = nullptr;
  widgets::StateStack* membersState_ = nullptr;
  QVBoxLayout* membersList_ = nullptr;
  widgets::StateStack* invitesState_ = nullptr;
  QVBoxLayout* invitesList_ = nullptr;
  widgets::KeyedRows<QWidget> memberRows_;
  widgets::KeyedRows<QWidget> inviteRows_;
  std::optional<UserWorkspace> active_;
};

}  // namespace workspace
