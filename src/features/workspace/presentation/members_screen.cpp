/*
 * Shows administrators the members and invitations of the active workspace and lets them invite,
 * resend and remove. A watch on the admin flag builds either a notice or the two panels; further
 * watches, tied to the panels' body, refresh the subtitle and the rows. Rows are keyed by id: one
 * callback builds a row and connects its button, another fills in the values that change. The
 * actions are coroutines that copy what they need before waiting, turn failures into text and
 * report only if the screen still exists.
 */
#include "features/workspace/presentation/members_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "features/auth/data/auth_providers.h"
#include "features/auth/data/default_clients.h"
#include "features/workspace/application/members_providers.h"
#include "features/workspace/application/workspace_providers.h"
#include "features/workspace/data/workspace_error_mapper.h"
#include "features/workspace/domain/workspace_exception.h"
#include "features/workspace/presentation/invite_member_dialog.h"
#include "platform/cells/widget_binding.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"
#include "shared/widgets/confirmation_dialog.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/icons.h"
#include "shared/widgets/initials_badge.h"
#include "shared/widgets/keyed_rows.h"
#include "shared/widgets/placeholder_section.h"
#include "shared/widgets/screen_action.h"
#include "shared/widgets/shell_page.h"
#include "shared/widgets/snackbar_host.h"
#include "shared/widgets/state_stack.h"

namespace workspace {

using core::AppContext;
using theme::AppTheme;
using theme::AppTypography;
using widgets::StateStack;

namespace {

// The object name is how the row updaters find a label again, so it must match the name they pass
// to findChild.
QLabel* label(const QString& text, const theme::TextStyle& style, const char* name) {
  auto* l = new QLabel(text);
  l->setObjectName(QLatin1String(name));
  style.applyTo(l);
  return l;
}

// A name or address chosen by users: cut to the row's width, whole in its tooltip.
widgets::ElidedLabel* nameLabel(const theme::TextStyle& style, const char* name) {
  auto* l = new widgets::ElidedLabel;
  l->setObjectName(QLatin1String(name));
  style.applyTo(l);
  return l;
}

// `row` must contain an ElidedLabel of this name, because the result of findChild is used
// directly.
void setName(QWidget* row, const char* name, const QString& text) {
  row->findChild<widgets::ElidedLabel*>(QLatin1String(name))->setFullText(text);
}

QString avatarLetter(const QString& nome) {
  return nome.isEmpty() ? QStringLiteral("?") : nome.left(1).toUpper();
}

// A framed panel: title, then a loading ring, a message or the rows.
struct Panel {
  // makePanel leaves the frame without a parent; the layout to which the caller adds it gives it
  // one, and the rest of the panel lives inside the frame.
  QFrame* frame;
  StateStack* states;
  QVBoxLayout* rows;
};

Panel makePanel(const QString& title, const char* name) {
  Panel p;
  p.frame = new QFrame;
  p.frame->setObjectName(QLatin1String(name));
  AppTheme::setRole(p.frame, "surface");
  auto* column = new QVBoxLayout(p.frame);
  column->setContentsMargins(20, 18, 20, 18);
  column->setSpacing(10);
  column->addWidget(label(title, AppTypography::textTheme().titleLarge, "panelTitle"));
  auto* divider = new QFrame;
  divider->setFixedHeight(1);
  divider->setStyleSheet(
      QStringLiteral("background: %1; border: none;").arg(AppTheme::color(AppTheme::line).name()));
  column->addWidget(divider);
  auto* list = new QWidget;
  p.rows = new QVBoxLayout(list);
  p.rows->setContentsMargins(0, 0, 0, 0);
  p.rows->setSpacing(0);
  // The stack wraps the widget whose layout is `p.rows`, so rows can be filled in whatever state
  // the panel is showing.
  p.states = new StateStack(list, StateStack::Style::Inline);
  p.states->message()->setWordWrap(true);
  column->addWidget(p.states);
  // The stretch takes up spare height, which keeps the title and the rows at the top.
  column->addStretch(1);
  return p;
}

// Loading, failed, empty or the rows of one panel.
template <typename T>
void showPanelState(StateStack* states, const cells::AsyncValue<QList<T>>& state, const QString& failure,
                    const QString& empty) {
  // The order matters: value() is reached only after loading and failure are ruled out, so it is
  // not asked of a state that may have none.
  if (state.isLoading()) {
    states->showLoading();
  } else if (state.hasError()) {
    states->showFailure(failure);
  } else if (state.value().isEmpty()) {
    states->showPlaceholder(empty);
  } else {
    states->showList();
  }
}

QWidget* rowFrame() {
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("listRow"));
  // Lets a plain QWidget paint the box that its style sheet describes.
  row->setAttribute(Qt::WA_StyledBackground, true);
  // The #listRow selector limits the border to the row itself; a bare declaration would also apply
  // to the labels and buttons inside it.
  row->setStyleSheet(QStringLiteral("#listRow { border-bottom: 1px solid %1; }")
                         .arg(AppTheme::color(AppTheme::page).darker(103).name()));
  return row;
}

}  // namespace

MembersScreen::MembersScreen(const AppContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
  setObjectName(QStringLiteral("MembersScreen"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  page_ = new widgets::ShellPage(QStringLiteral("Membros"), QString(), nullptr);
  outer->addWidget(page_);
  // Only the admin flag is watched for the whole life of the screen; showVariant adds the watches
  // that need an administrator.
  cells::watch(this, context_.cells(), isActiveWorkspaceAdminProvider,
               [this](bool admin) { showVariant(admin); });
}

void MembersScreen::showVariant(bool admin) {
  // `built_` lets the first call through whatever `admin_` holds. Later calls with an unchanged
  // flag keep the page and its rows.
  if (built_ && admin == admin_) return;
  built_ = true;
  admin_ = admin;
  // The rows and the button belong to the page being replaced. They are forgotten before the new
  // one is built, so that memberRow, inviteRow and showActive do not reach widgets of the old
  // page.
  memberRows_.forget();
  inviteRows_.forget();
  invite_ = nullptr;
  if (!admin) {
    page_->topbar()->setSubtitle(QStringLiteral("Acesso restrito"));
    page_->topbar()->setActions({});
    page_->setBody(
        new widgets::PlaceholderSection(QStringLiteral("Apenas administradores podem gerenciar membros.")));
    return;
  }

  invite_ = new QPushButton(QStringLiteral("Convidar"));
  invite_->setObjectName(QStringLiteral("inviteMember"));
  AppTheme::setButtonVariant(invite_, AppTheme::ButtonVariant::Filled);
  invite_->setIcon(appicons::icon(widgets::AppIcon::PersonAdd, AppTheme::color(AppTheme::onAccent), 18));
  invite_->setIconSize(QSize(18, 18));
  invite_->setCursor(Qt::PointingHandCursor);
  connect(invite_, &QPushButton::clicked, this, [this] { inviteMember(); });
  page_->topbar()->setActions({invite_});

  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget;
  AppTheme::setRole(body, "page");
  scroll->setWidget(body);
  auto* row = new QHBoxLayout(body);
  row->setContentsMargins(24, 24, 24, 24);
  row->setSpacing(20);
  const Panel members = makePanel(QStringLiteral("Membros ativos"), "membersCard");
  const Panel invites = makePanel(QStringLiteral("Convites pendentes"), "invitesCard");
  // These pointers must be set before the watches below are made, because showMembers and
  // showInvites work through them.
  membersState_ = members.states;
  membersList_ = members.rows;
  invitesState_ = invites.states;
  invitesList_ = invites.rows;
  // The panels share the width 3 to 2: of 1000 free pixels, members get about 600 and invitations
  // about 400. AlignTop lets each keep its own height instead of stretching to match the other.
  row->addWidget(members.frame, 3, Qt::AlignTop);
  row->addWidget(invites.frame, 2, Qt::AlignTop);
  page_->setBody(scroll);

  // The lists are read only while the administrator's page is shown; the body's lifetime bounds them.
  cells::watch(body, context_.cells(), activeWorkspaceProvider,
               [this](const cells::AsyncValue<std::optional<UserWorkspace>>& s) { showActive(s); });
  cells::watch(body, context_.cells(), workspaceMembersProvider,
               [this](const cells::AsyncValue<QList<WorkspaceMemberProfile>>& s) { showMembers(s); });
  cells::watch(body, context_.cells(), workspaceInvitesProvider,
               [this](const cells::AsyncValue<QList<WorkspaceInvite>>& s) { showInvites(s); });
}

void MembersScreen::showActive(const cells::AsyncValue<std::optional<UserWorkspace>>& state) {
  // Kept for inviteMember. Without an active workspace the subtitle is empty and the button is
  // disabled.
  active_ = activeWorkspaceOf(state);
  page_->topbar()->setSubtitle(active_ ? active_->workspace.nome : QString());
  // `invite_` is null while the restricted variant is shown.
  if (invite_) invite_->setEnabled(active_.has_value());
}

void MembersScreen::showMembers(const cells::AsyncValue<QList<WorkspaceMemberProfile>>& state) {
  // A state without a value gives an empty list, so the row code below needs no cases of its own;
  // showPanelState decides what is seen.
  const QList<WorkspaceMemberProfile> members = state.valueOr({});
  showPanelState(membersState_, state, QStringLiteral("Não foi possível carregar membros."),
                 QStringLiteral("Nenhum membro encontrado."));
  // The user is read at each update of the list and not watched. With nobody signed in, `myUid` is
  // empty.
  const firebaseauth::AuthState user = context_.cells().read(auth::currentUserProvider);
  const QString myUid = user ? user->uid : QString();
  // sync gets the list, the key of an item, a builder and an updater. The builder makes widgets
  // with empty texts and connects the button; whatever can change between two states of the same
  // member belongs in the updater.
  const QList<QWidget*> memberRows = memberRows_.sync(
      members, [](const WorkspaceMemberProfile& m) { return m.userId; },
      [this](const WorkspaceMemberProfile& m) {
        QWidget* row = rowFrame();
        // memberRowIds reads this property back, so the name must be the same in both places.
        row->setProperty("userId", m.userId);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 10, 0, 10);
        layout->setSpacing(12);
        layout->addWidget(new widgets::InitialsBadge(QString(), 34, widgets::InitialsBadge::Shape::Circle,
                                                     AppTheme::color(AppTheme::page),
                                                     AppTheme::color(AppTheme::ink)));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(nameLabel(AppTypography::textTheme().titleMedium, "memberName"));
        texts->addWidget(nameLabel(AppTypography::textTheme().bodySmall, "memberEmail"));
        // The texts take all the spare width, which pushes the badge and the button to the right
        // edge.
        layout->addLayout(texts, 1);
        auto* badge = label(QString(), AppTypography::monoFont(std::nullopt, 11, 500), "memberRole");
        badge->setAlignment(Qt::AlignCenter);
        layout->addWidget(badge, 0, Qt::AlignVCenter);
        auto* remove = new QToolButton;
        remove->setObjectName(QStringLiteral("removeMember"));
        remove->setToolTip(QStringLiteral("Remover"));
        remove->setIcon(appicons::icon(widgets::AppIcon::PersonRemove, AppTheme::color(AppTheme::muted), 20));
        remove->setIconSize(QSize(20, 20));
        remove->setCursor(Qt::PointingHandCursor);
        // The click comes long after this call, when the reference `m` can no longer be used, so
        // the handler keeps its own copy of the id.
        const QString userId = m.userId;
        connect(remove, &QToolButton::clicked, this, [this, userId] { removeMember(userId); });
        layout->addWidget(remove, 0, Qt::AlignVCenter);
        return row;
      },
      [myUid](QWidget* row, const WorkspaceMemberProfile& m) {
        row->findChild<widgets::InitialsBadge*>()->setText(m.unreadable ? QStringLiteral("?") : avatarLetter(m.nome));
        setName(row, "memberName", m.unreadable ? QStringLiteral("Membro ilegível") : m.nome);
        setName(row, "memberEmail",
                m.unreadable ? QStringLiteral("Não foi possível ler esta participação. Remova-a e convide o membro de novo.")
                             : m.email);
        auto* badge = row->findChild<QLabel*>(QStringLiteral("memberRole"));
        const bool admin = m.isAdmin();
        badge->setText(admin ? QStringLiteral("admin") : QStringLiteral("usuário"));
        // The badge's background is the tone at low opacity: an alpha of 31 out of 255 is about 12
        // percent for an administrator, and 20 is about 8 percent for others.
        const QColor tone = AppTheme::color(admin ? AppTheme::accent : AppTheme::muted);
        // The inner arg() fills its own %1 with the font family before the finished text takes the
        // place of %6.
        badge->setStyleSheet(
            QStringLiteral("QLabel { color: %1; background: rgba(%2, %3, %4, %5); "
                           "border-radius: 10px; padding: 2px 10px; %6 }")
                .arg(admin ? QStringLiteral("#7A2A0C") : tone.name())
                .arg(tone.red())
                .arg(tone.green())
                .arg(tone.blue())
                .arg(admin ? 31 : 20)
                .arg(QStringLiteral("font-family: \"%1\"; font-size: 11px; font-weight: 500;")
                         .arg(AppTypography::monoFamily)));
        // No removal is offered on the user's own row, nor where no user id could be read, since
        // removeMember identifies the member by that id.
        row->findChild<QToolButton*>(QStringLiteral("removeMember"))
            ->setVisible(m.userId != myUid && !m.userId.isEmpty());
      });
  keyedrows::placeAtTop(membersList_, memberRows);
}

void MembersScreen::showInvites(const cells::AsyncValue<QList<WorkspaceInvite>>& state) {
  const QList<WorkspaceInvite> invites = state.valueOr({});
  showPanelState(invitesState_, state, QStringLiteral("Não foi possível carregar convites."),
                 QStringLiteral("Nenhum convite pendente."));
  // One clock reading serves all rows, so equal expiries get equal labels. Labels are worked out
  // only when this method runs; an expiry that passes in between shows at the next update.
  const timekit::Instant now = auth::defaults::clock().now();
  const QList<QWidget*> inviteRows = inviteRows_.sync(
      invites, [](const WorkspaceInvite& i) { return i.id; },
      [this](const WorkspaceInvite& i) {
        QWidget* row = rowFrame();
        // inviteRowIds reads this property back under the same name.
        row->setProperty("inviteId", i.id);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 10, 0, 10);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(nameLabel(AppTypography::monoFont(std::nullopt, 13), "inviteEmail"));
        texts->addWidget(label(QString(), AppTypography::textTheme().bodySmall, "inviteExpiry"));
        layout->addLayout(texts, 1);
        auto* resend = new QPushButton(QStringLiteral("Reenviar"));
        resend->setObjectName(QStringLiteral("resendInvite"));
        AppTheme::setButtonVariant(resend, AppTheme::ButtonVariant::Text);
        resend->setCursor(Qt::PointingHandCursor);
        const QString id = i.id;
        // The invitation is looked up again by id at the click, because the row may have been
        // built from an earlier state of it. If the id is no longer in the list, the click does
        // nothing.
        connect(resend, &QPushButton::clicked, this, [this, id] {
          for (const WorkspaceInvite& current : context_.cells().read(workspaceInvitesProvider).valueOr({})) {
            if (current.id == id) {
              // resendInvite takes its parameter by value, so its copy stays valid across its
              // awaits after this loop has ended.
              resendInvite(current);
              return;
            }
          }
        });
        layout->addWidget(resend, 0, Qt::AlignVCenter);
        return row;
      },
      [now](QWidget* row, const WorkspaceInvite& i) {
        // The title depends on the address alone: an unreadable invitation whose address survived
        // still shows it.
        setName(row, "inviteEmail", i.email.isEmpty() ? QStringLiteral("Convite ilegível") : i.email);
        auto* expiry = row->findChild<QLabel*>(QStringLiteral("inviteExpiry"));
        // The unreadable case is tested before this one below, so a damaged invitation whose
        // expiry survived and has passed still asks to be sent again.
        const bool expired = i.isExpired(now);
        // An invitation stored in a form this client cannot read is mended by sending it again.
        expiry->setText(i.unreadable ? QStringLiteral("Não foi possível ler este convite. Reenvie-o.")
                        : expired    ? QStringLiteral("Expirado")
                                     : QStringLiteral("Expira em 7 dias"));
        (expired || i.unreadable ? AppTypography::sansFont(AppTheme::color(AppTheme::error), 12)
                                 : AppTypography::textTheme().bodySmall)
            .applyTo(expiry);
        // Sending again needs an address, so the button is hidden when there is none.
        row->findChild<QPushButton*>(QStringLiteral("resendInvite"))->setVisible(!i.email.isEmpty());
      });
  keyedrows::placeAtTop(invitesList_, inviteRows);
}

QWidget* MembersScreen::memberRow(const QString& userId) const { return memberRows_.find(userId); }

QWidget* MembersScreen::inviteRow(const QString& inviteId) const { return inviteRows_.find(inviteId); }

namespace {
// Gives the ids in display order, leaving out hidden rows and layout items that hold no widget,
// such as a stretch. A null layout gives an empty list.
QStringList idsInOrder(QVBoxLayout* layout, const char* property) {
  QStringList ids;
  if (!layout) return ids;
  for (int i = 0; i < layout->count(); ++i) {
    if (QWidget* w = layout->itemAt(i)->widget(); w && !w->isHidden())
      ids.append(w->property(property).toString());
  }
  return ids;
}
}  // namespace

QStringList MembersScreen::memberRowIds() const { return idsInOrder(membersList_, "userId"); }
QStringList MembersScreen::inviteRowIds() const { return idsInOrder(invitesList_, "inviteId"); }

QCoro::Task<void> MembersScreen::inviteMember() {
  // The screen may be deleted while the dialog or the request is awaited. The QPointer then
  // becomes null, and the rest of the coroutine uses the copied context instead of the member.
  QPointer<MembersScreen> self(this);
  const AppContext context = context_;
  // Copied before the dialog opens: if another workspace becomes active meanwhile, the invitation
  // still goes to the one that was shown at the click.
  const std::optional<UserWorkspace> workspace = active_;
  const std::optional<QString> address = co_await showInviteMemberDialog(this);
  if (!address || !self || !workspace) co_return;
  // The user is read after the dialog, so a sign-out while it was open ends the action without a
  // message.
  const firebaseauth::AuthState user = context.cells().read(auth::currentUserProvider);
  if (!user) co_return;
  // The coroutine uses its captures after it has been suspended, so the closure must be a named
  // local and not a temporary. The captured locals stay alive because the result is awaited in
  // this same function.
  const auto send = [&]() -> QCoro::Task<void> {
    const std::shared_ptr<InvitesRepository> invites = context.cells().read(invitesRepositoryProvider);
    co_await invites->createOrResendInvite(user->uid, *address, workspace->workspace.id,
                                           workspace->workspace.nome);
  };
  // Empty on success, otherwise the sentence to show; the value_or below relies on this to choose
  // between the two messages.
  const std::optional<QString> failure =
      co_await screenaction::failureOf<InvitesException>(send(), [](std::exception_ptr error) {
        return WorkspaceErrorMapper::fromObject(error, QStringLiteral("Não foi possível enviar o convite."));
      });
  // If the screen has gone, only the message is dropped; the request has already run its course.
  if (self) widgets::showSnackbar(self, failure.value_or(QStringLiteral("Convite enviado para ") + *address));
}

QCoro::Task<void> MembersScreen::resendInvite(WorkspaceInvite invite) {
  QPointer<MembersScreen> self(this);
  const AppContext context = context_;
  // No dialog comes first here, so the user is read at once; without one the click has no effect.
  const firebaseauth::AuthState user = context.cells().read(auth::currentUserProvider);
  if (!user) co_return;
  const auto resend = [&]() -> QCoro::Task<void> {
    const std::shared_ptr<InvitesRepository> invites = context.cells().read(invitesRepositoryProvider);
    // Workspace id and name come from the invitation itself and not from `active_`, so a change of
    // the active workspace cannot redirect it.
    co_await invites->createOrResendInvite(user->uid, invite.email, invite.workspaceId, invite.workspaceNome);
  };
  const std::optional<QString> failure =
      co_await screenaction::failureOf(resend(), [](std::exception_ptr error) {
        return WorkspaceErrorMapper::fromObject(error,
                                                QStringLiteral("Não foi possível reenviar o convite."));
      });
  if (self)
    widgets::showSnackbar(self, failure.value_or(QStringLiteral("Convite reenviado para ") + invite.email));
}

QCoro::Task<void> MembersScreen::removeMember(QString userId) {
  QPointer<MembersScreen> self(this);
  const AppContext context = context_;
  // Workspace and user are read before the question is asked, so the answer applies to the
  // workspace that was active then, even if another becomes active while the dialog is open.
  const std::optional<UserWorkspace> workspace =
      activeWorkspaceOf(context.cells().read(activeWorkspaceProvider));
  const firebaseauth::AuthState user = context.cells().read(auth::currentUserProvider);
  if (!workspace || !user) co_return;
  widgets::ConfirmationDialogOptions question{QStringLiteral("Remover membro"),
                                              QStringLiteral("O membro perderá acesso imediatamente."),
                                              QStringLiteral("Remover"), true};
  const bool confirmed = co_await widgets::showConfirmationDialog(this, std::move(question));
  // The screen is tested along with the answer: once it has gone, the removal is not started, even
  // after a confirmation.
  if (!confirmed || !self) co_return;
  const auto remove = [&]() -> QCoro::Task<void> {
    const std::shared_ptr<MembersRepository> members = context.cells().read(membersRepositoryProvider);
    // The first argument is the signed-in user and the second the member to remove. Both are plain
    // strings, so the compiler would not notice a swap.
    co_await members->removeMember(user->uid, userId, workspace->workspace.id);
  };
  const std::optional<QString> failure = co_await screenaction::failureOf<MembersException>(
      remove(), screenaction::saveFailure(QStringLiteral("Não foi possível remover o membro.")));
  // The list is not touched here; the rows change when workspaceMembersProvider delivers a new
  // state to showMembers.
  if (self) widgets::showSnackbar(self, failure.value_or(QStringLiteral("Membro removido.")));
}

}  // namespace workspace
