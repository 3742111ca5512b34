/*
 * Builds the page once, then lets three cell bindings fill it: the workspace list switches between
 * the subtitle and the failure text, the signed-in user fills the account line, and the pending
 * invitations become keyed cards. The buttons start coroutines that work through the notifiers and
 * repositories of the context. Accepting an invitation or creating a workspace ends by going to
 * the fichelas route, while failures appear as snackbars. The page can be destroyed while a
 * coroutine waits, so each one keeps its own copy of the context and a QPointer to the page.
 */
#include "features/workspace/presentation/workspace_onboarding_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "features/auth/application/auth_controller.h"
#include "features/auth/domain/auth_exception.h"
#include "features/auth/data/auth_providers.h"
#include "features/workspace/application/members_providers.h"
#include "features/workspace/application/workspace_providers.h"
#include "features/workspace/data/workspace_error_mapper.h"
#include "features/workspace/domain/workspace_exception.h"
#include "features/workspace/presentation/workspace_creation.h"
#include "platform/cells/widget_binding.h"
#include "platform/firebase/storage_failure.h"
#include "shared/core/app_routes.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"
#include "shared/widgets/brand_logo.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/screen_action.h"
#include "shared/widgets/snackbar_host.h"

namespace workspace {

using theme::AppTheme;
using theme::AppTypography;
using widgets::ElidedLabel;

namespace {

// The label has no parent yet; the layout it is added to gives it one. Wrapping is on by default,
// so a one-line label has to turn it off again.
QLabel* label(const QString& text, const theme::TextStyle& style, const char* name = nullptr) {
  auto* l = new QLabel(text);
  if (name) l->setObjectName(QLatin1String(name));
  l->setWordWrap(true);
  style.applyTo(l);
  return l;
}

}  // namespace

WorkspaceOnboardingScreen::WorkspaceOnboardingScreen(const core::AppContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
  setObjectName(QStringLiteral("WorkspaceOnboardingScreen"));
  AppTheme::setRole(this, "page");
  const theme::TextTheme& t = AppTypography::textTheme();
  const QColor muted = AppTheme::color(AppTheme::muted);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea;
  // The canvas follows the viewport's size, so the stretches above and below centre a short column
  // vertically; scrolling starts only when the content is taller than the viewport.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* canvas = new QWidget;
  AppTheme::setRole(canvas, "page");
  scroll->setWidget(canvas);
  outer->addWidget(scroll);
  auto* centre = new QVBoxLayout(canvas);
  centre->setContentsMargins(24, 32, 24, 32);
  centre->addStretch(1);

  auto* column = new QWidget;
  column->setMaximumWidth(440);
  auto* items = new QVBoxLayout(column);
  items->setContentsMargins(0, 0, 0, 0);
  items->setSpacing(0);

  widgets::addBrandHeading(items);

  items->addWidget(label(QStringLiteral("Escolha um workspace"), t.headlineMedium, "onboardingTitle"));
  items->addSpacing(6);
  subtitle_ = label(QStringLiteral("Você ainda não participa de nenhum workspace. Crie um para começar ou "
                                   "aceite um convite."),
                    AppTypography::sansFont(muted, 14), "onboardingSubtitle");
  items->addWidget(subtitle_);
  // The list of workspaces could not be read: that is said here, never shown as an empty account.
  failure_ =
      label(QString(), AppTypography::sansFont(AppTheme::color(AppTheme::error), 14), "workspacesFailure");
  failure_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Stays hidden until showListState receives an error.
  failure_->hide();
  items->addWidget(failure_);
  items->addSpacing(24);

  invitesSection_ = new QWidget;
  invitesSection_->setObjectName(QStringLiteral("pendingInvites"));
  auto* section = new QVBoxLayout(invitesSection_);
  // The 20 px gap below the invitations is part of the section, so it disappears together with it
  // when there are none.
  section->setContentsMargins(0, 0, 0, 20);
  section->setSpacing(8);
  section->addWidget(label(QStringLiteral("Convites pendentes"), t.titleMedium));
  invitesList_ = new QVBoxLayout;
  invitesList_->setSpacing(8);
  section->addLayout(invitesList_);
  invitesSection_->hide();
  items->addWidget(invitesSection_);

  create_ = new QPushButton(QStringLiteral("Criar workspace"));
  create_->setObjectName(QStringLiteral("createWorkspace"));
  AppTheme::setButtonVariant(create_, AppTheme::ButtonVariant::Filled);
  create_->setCursor(Qt::PointingHandCursor);
  items->addWidget(create_);
  items->addSpacing(20);

  auto* note = new QFrame;
  note->setObjectName(QStringLiteral("waitingNote"));
  note->setAttribute(Qt::WA_StyledBackground, true);
  // The rule is tied to the object name because QLabel is a QFrame too: an unscoped border would
  // also be drawn round each text inside the note.
  note->setStyleSheet(QStringLiteral("#waitingNote { background: transparent; border: 1px solid %1; "
                                     "border-radius: 12px; }")
                          .arg(AppTheme::color(AppTheme::line).name()));
  auto* noteLayout = new QVBoxLayout(note);
  noteLayout->setContentsMargins(16, 14, 16, 14);
  noteLayout->setSpacing(4);
  auto* waiting = label(QStringLiteral("Aguardando convite"), t.titleMedium);
  waiting->setWordWrap(false);
  noteLayout->addWidget(waiting);
  noteLayout->addWidget(
      label(QStringLiteral("Se alguém te convidar, o convite aparecerá acima."), t.bodySmall));
  account_ = new QLabel;
  account_->setObjectName(QStringLiteral("accountLine"));
  account_->setTextFormat(Qt::RichText);
  noteLayout->addSpacing(6);
  noteLayout->addWidget(account_);
  items->addWidget(note);
  items->addSpacing(16);

  // The way out of this page, as from every other one.
  signOut_ = new QPushButton(QStringLiteral("Sair"));
  signOut_->setObjectName(QStringLiteral("onboardingSignOut"));
  AppTheme::setButtonVariant(signOut_, AppTheme::ButtonVariant::Outlined);
  signOut_->setCursor(Qt::PointingHandCursor);
  items->addWidget(signOut_, 0, Qt::AlignLeft);

  // The column grows up to its maximum width and stays centred.
  column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // The factors 1:100:1 give the column nearly all of a narrow page and leave the surplus of a
  // wide one to the sides. Of 306 px the column gets about 300; of 1000 px it stops at 440 and
  // each stretch takes about 280.
  auto* across = new QHBoxLayout;
  across->addStretch(1);
  across->addWidget(column, 100);
  across->addStretch(1);
  centre->addLayout(across);
  centre->addStretch(1);

  // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
  // handle. It can therefore outlive the page, which the methods themselves have to check.
  connect(create_, &QPushButton::clicked, this, [this] { createWorkspace(); });
  connect(signOut_, &QPushButton::clicked, this, [this] { signOut(); });
  // The bindings come last because their callbacks use widget pointers that have no value until
  // the code above has set them.
  cells::watch(this, context_.cells(), userWorkspacesProvider,
               [this](const cells::AsyncValue<QList<UserWorkspace>>& state) { showListState(state); });
  cells::watch(
      this, context_.cells(), auth::currentUserProvider,
      [this](const firebaseauth::AuthState& user) { showAccount(user ? user->email : std::nullopt); });
  // A state that holds no value is passed on as an empty list, which hides the section instead of
  // reporting an error.
  cells::watch(
      this, context_.cells(), userPendingInvitesProvider,
      [this](const cells::AsyncValue<QList<WorkspaceInvite>>& state) { showInvites(state.valueOr({})); });
}

// Only an error changes the page; a list still loading looks the same as a loaded one. The branch
// without an error shows the subtitle and the button again, since an earlier error may have hidden
// them.
void WorkspaceOnboardingScreen::showListState(const cells::AsyncValue<QList<UserWorkspace>>& state) {
  const std::exception_ptr error = state.hasError() ? state.error() : std::exception_ptr();
  if (!error) {
    failure_->hide();
    subtitle_->show();
    create_->show();
    return;
  }
  // A cause found here replaces the mapper's message and also hides the create button. With any
  // other error the button stays available.
  const std::optional<QString> cause = storagefailure::readCause(error);
  failure_->setText(QStringLiteral("Não foi possível carregar seus workspaces. ") +
                    cause.value_or(WorkspaceErrorMapper::fromObject(error)));
  failure_->show();
  subtitle_->hide();
  // A file found damaged takes no new workspace.
  create_->setVisible(!cause);
}

// isHidden looks at the label's own flag, so the text is returned even while the page around it is
// not on screen; isVisible would be false then.
QString WorkspaceOnboardingScreen::failureText() const {
  return failure_->isHidden() ? QString() : failure_->text();
}

QCoro::Task<void> WorkspaceOnboardingScreen::signOut() {
  QPointer<WorkspaceOnboardingScreen> self(this);
  // A sign-out the data file could not record still leaves this page; the window says so.
  QPointer<QWidget> window(this->window());
  // Copied into the coroutine because context_ is destroyed with the page, while the sign-out may
  // still be running.
  const core::AppContext context = context_;
  const auto leave = [&]() -> QCoro::Task<void> {
    co_await context.cells().notifier(auth::authControllerProvider).signOut();
  };
  const std::optional<QString> failure = co_await screenaction::failureOf<auth::AuthException>(
      leave(), screenaction::saveFailure(QStringLiteral("Não foi possível sair.")));
  if (!failure) co_return;
  // The page shows the message while it exists, otherwise its former window does; with both gone
  // the failure is dropped.
  if (self) {
    widgets::showSnackbar(this, *failure);
  } else if (window) {
    widgets::showSnackbar(window, *failure);
  }
}

// A missing address and an empty one are treated alike: the whole line is hidden.
void WorkspaceOnboardingScreen::showAccount(const std::optional<QString>& email) {
  const bool shown = email && !email->isEmpty();
  account_->setVisible(shown);
  if (!shown) return;
  // The label renders rich text, so the address is escaped: "a&b" goes in as "a&amp;b". Passing
  // the three values in one arg call also keeps a "%1" inside the address from being taken for a
  // placeholder.
  account_->setText(QStringLiteral("<span style='%1'>Conta: </span><span style='%2'>%3</span>")
                        .arg(AppTypography::sansFont(AppTheme::color(AppTheme::muted), 12).styleSheet(),
                             AppTypography::monoFont(std::nullopt, 12).styleSheet(), email->toHtmlEscaped()));
}

// Cards are keyed by invitation id. The second callback builds a card with empty labels and
// connects its button; the third writes the invitation's data, so whatever can change between
// updates belongs there.
void WorkspaceOnboardingScreen::showInvites(const QList<WorkspaceInvite>& invites) {
  const QList<QWidget*> cards = inviteCards_.sync(
      invites, [](const WorkspaceInvite& invite) { return invite.id; },
      [this](const WorkspaceInvite& invite) {
        auto* frame = new QFrame;
        AppTheme::setRole(frame, "surface");
        auto* row = new QHBoxLayout(frame);
        row->setContentsMargins(16, 12, 12, 12);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        // Names chosen by users: cut to the card's width, whole in their tooltips.
        auto* workspace = new ElidedLabel;
        workspace->setObjectName(QStringLiteral("inviteWorkspace"));
        AppTypography::textTheme().titleMedium.applyTo(workspace);
        auto* email = new ElidedLabel;
        email->setObjectName(QStringLiteral("inviteEmail"));
        AppTypography::sansFont(AppTheme::color(AppTheme::muted), 12).applyTo(email);
        texts->addWidget(workspace);
        texts->addWidget(email);
        row->addLayout(texts, 1);
        auto* accept = new QPushButton(QStringLiteral("Aceitar"));
        accept->setObjectName(QStringLiteral("acceptInvite"));
        AppTheme::setButtonVariant(accept, AppTheme::ButtonVariant::Filled);
        accept->setCursor(Qt::PointingHandCursor);
        row->addWidget(accept, 0, Qt::AlignVCenter);
        // The handler keeps only the id and looks the invitation up when clicked, so it works with
        // current data rather than what the card was built from. If the invitation has left the
        // list by then, the click does nothing.
        const QString id = invite.id;
        connect(accept, &QPushButton::clicked, this, [this, id] {
          const cells::AsyncValue<QList<WorkspaceInvite>> state =
              context_.cells().read(userPendingInvitesProvider);
          for (const WorkspaceInvite& current : state.valueOr({})) {
            if (current.id == id) {
              acceptInvite(current);
              return;
            }
          }
        });
        return frame;
      },
      [](QWidget* card, const WorkspaceInvite& invite) {
        // The parts are found by the object names set when the card was built. Changing a name in
        // one place only would make findChild return null, which is dereferenced here.
        card->findChild<ElidedLabel*>(QStringLiteral("inviteWorkspace"))
            ->setFullText(invite.workspaceNome.isEmpty() ? QStringLiteral("Workspace")
                                                         : invite.workspaceNome);
        // An invitation that cannot be read cannot be accepted: its sender can send it again.
        card->findChild<ElidedLabel*>(QStringLiteral("inviteEmail"))
            ->setFullText(invite.unreadable
                              ? QStringLiteral("Não foi possível ler este convite. Peça a quem o enviou que o reenvie.")
                              : invite.email);
        // Set in both directions, so a card whose invitation becomes readable gets its button
        // back.
        card->findChild<QPushButton*>(QStringLiteral("acceptInvite"))->setVisible(!invite.unreadable);
      });
  keyedrows::placeAtTop(invitesList_, cards);
  invitesSection_->setVisible(!invites.isEmpty());
}

// For an unreadable invitation this still returns the button, although it is hidden.
QPushButton* WorkspaceOnboardingScreen::acceptButton(const QString& inviteId) const {
  QWidget* card = inviteCards_.find(inviteId);
  return card ? card->findChild<QPushButton*>(QStringLiteral("acceptInvite")) : nullptr;
}

// Walks the layout, not the provider's list, so the ids come in the order on the page. Widgets
// without a key in inviteCards_ are left out.
QStringList WorkspaceOnboardingScreen::shownInviteIds() const {
  QStringList ids;
  for (int i = 0; i < invitesList_->count(); ++i) {
    if (const QString id = inviteCards_.keyOf(invitesList_->itemAt(i)->widget()); !id.isEmpty())
      ids.append(id);
  }
  return ids;
}

// The invitation is taken by value because the click handler's list is gone once this first
// suspends; the lambda below then refers to the copy in this coroutine.
QCoro::Task<void> WorkspaceOnboardingScreen::acceptInvite(WorkspaceInvite invite) {
  QPointer<WorkspaceOnboardingScreen> self(this);
  const core::AppContext context = context_;
  const firebaseauth::AuthState user = context.cells().read(auth::currentUserProvider);
  // The repository needs the address as well as the uid, so an account without one ends here
  // silently.
  if (!user || !user->email || user->email->isEmpty()) co_return;
  const auto accept = [&]() -> QCoro::Task<void> {
    const std::shared_ptr<InvitesRepository> invites = context.cells().read(invitesRepositoryProvider);
    const UserWorkspace joined = co_await invites->acceptInvite(invite.id, *user->email, user->uid);
    // The joined workspace takes the same path as a newly created one.
    co_await context.cells().notifier(activeWorkspaceProvider).refreshAfterCreate(joined);
  };
  const std::optional<QString> failure = co_await screenaction::failureOf<InvitesException>(
      accept(), [](std::exception_ptr error) { return WorkspaceErrorMapper::fromObject(error); });
  // If the page went away during the wait, there is neither a message nor a navigation, but an
  // invitation already accepted stays accepted.
  if (!self) co_return;
  // An empty failure text is not shown and leads on to the navigation, as success does.
  if (failure && !failure->isEmpty()) {
    widgets::showSnackbar(self, *failure);
    co_return;
  }
  context.go(core::AppRoutes::fichelas);
}

QCoro::Task<void> WorkspaceOnboardingScreen::createWorkspace() {
  QPointer<WorkspaceOnboardingScreen> self(this);
  const core::AppContext context = context_;
  // Failures are already reported by the called function, so false needs no handling here; it also
  // covers a dialog closed without a name.
  const bool created = co_await createWorkspaceWithDialog(QPointer<QWidget>(this), context);
  // Navigates only while this page still exists, so a user who has already left it is not pulled
  // to another route.
  if (created && self) context.go(core::AppRoutes::fichelas);
}

}  // namespace workspace
