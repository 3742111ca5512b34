/*
 * Builds the window frame that stays put while pages change: a dark navigation column beside a
 * content column that holds a notice and the current page. A click on a link only asks the context
 * to go to a path; the highlight moves later, when setChildPage receives the route and passes its
 * path down to the links. The footer, the notice and the administrators' link are driven by
 * watched workspace cells instead. Signing out runs as a detached coroutine that may outlive these
 * widgets, so it holds copies and guarded pointers.
 */
#include "app/shell/app_shell.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "features/auth/application/auth_controller.h"
#include "features/auth/domain/auth_exception.h"
#include "features/workspace/application/workspace_providers.h"
#include "features/workspace/presentation/workspace_selector_sheet.h"
#include "platform/cells/widget_binding.h"
#include "platform/prefs/prefs_store.h"
#include "shared/core/app_routes.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"
#include "shared/widgets/brand_logo.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/initials_badge.h"
#include "shared/widgets/screen_action.h"
#include "shared/widgets/snackbar_host.h"

namespace shell {

using core::AppContext;
using core::AppRoutes;
using theme::AppTheme;
using theme::AppTypography;
using widgets::AppIcon;

namespace {

constexpr QRgb navGrey = 0xFFB9B8AE;

// Opacity runs from 0 to 1: 0.04 gives an alpha of about 10 out of 255, and 0.08 about 20.
QColor white(double opacity) {
  QColor c(Qt::white);
  c.setAlphaF(static_cast<float>(opacity));
  return c;
}

// Opens its own painter on the widget, so it may be called only from that widget's paintEvent and
// while no other painter is active on it.
void paintHighlight(QWidget* w, const QColor& colour) {
  QPainter painter(w);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  painter.drawRoundedRect(w->rect(), 8, 8);
}

// Sign-out: on success the redirect rule moves to "/login"; a failure leaves the user where they were and
// says so. A sign-out the data file could not record still moves to "/login", where the window says so.
QCoro::Task<void> signOutSayingFailure(AppContext context, QPointer<QWidget> from) {
  // The window is noted before the first wait, because the sidebar may be destroyed while sign-out
  // runs. The message can then still appear on the window, and if that is gone too, nothing is
  // shown.
  QPointer<QWidget> window = from ? from->window() : nullptr;
  // The closure needs a name: a lambda coroutine reads its captures through the closure object,
  // which must therefore live until the awaited task ends. A temporary lambda could be gone by the
  // time the task resumes.
  const auto leave = [&]() -> QCoro::Task<void> {
    co_await context.cells().notifier(auth::authControllerProvider).signOut();
  };
  const std::optional<QString> failure = co_await screenaction::failureOf<auth::AuthException>(
      leave(), screenaction::saveFailure(QStringLiteral("Não foi possível sair.")));
  if (!failure) co_return;
  if (from) {
    widgets::showSnackbar(from, *failure);
  } else if (window) {
    widgets::showSnackbar(window, *failure);
  }
}

}  // namespace

// ---- NavLink ----

NavLink::NavLink(const SidebarNavItem& item, QWidget* parent) : QWidget(parent), item_(item) {
  setObjectName(QStringLiteral("NavLink"));
  setCursor(Qt::PointingHandCursor);
  setFixedHeight(38);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 0, 12, 0);
  row->setSpacing(12);
  icon_ = new QLabel;
  row->addWidget(icon_);
  label_ = new QLabel;
  label_->setObjectName(QStringLiteral("navLabel"));
  label_->setMinimumWidth(10);
  // Ignoring the width hint stops a long label from widening the row. The label takes what the
  // stretch leaves, and the text is cut to that width.
  label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(label_, 1);
  restyle();
}

QString NavLink::labelText() const { return item_.label; }

void NavLink::setActive(bool active) {
  // setCurrentPath calls this on all links at every page change, so the early return limits the
  // restyling to links whose state really changes.
  if (active_ == active) return;
  active_ = active;
  restyle();
}

void NavLink::restyle() {
  const QColor colour = AppTheme::color(active_ ? AppTheme::paper : navGrey);
  icon_->setPixmap(appicons::pixmap(item_.icon, colour, 18));
  // The font goes on before the text is measured, since weights 500 and 400 can give the same
  // label different widths. The width may still be a provisional one before the first layout;
  // paintEvent corrects the cut later.
  AppTypography::sansFont(colour, 13, active_ ? 500 : 400).applyTo(label_);
  label_->setText(label_->fontMetrics().elidedText(item_.label, Qt::ElideRight, qMax(10, label_->width())));
  update();
}

void NavLink::paintEvent(QPaintEvent*) {
  // Active wins over hover, so pointing at the current link does not change its look.
  if (active_) {
    paintHighlight(this, white(0.08));
  } else if (hover_) {
    paintHighlight(this, white(0.04));
  }
  // The label follows the width it gets.
  const QString shown =
      label_->fontMetrics().elidedText(item_.label, Qt::ElideRight, qMax(10, label_->width()));
  // Once the text fits the width, later paints change nothing, so setting text during painting
  // settles instead of going on.
  if (label_->text() != shown) label_->setText(shown);
}

void NavLink::mouseReleaseEvent(QMouseEvent* event) {
  // Qt delivers the release to the widget that took the press, even when the pointer has moved
  // away. The bounds test lets the user cancel a click by dragging off the link.
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  // A copy: the navigation it starts may take this link with it.
  if (auto onTap = onTap_) onTap();
}

void NavLink::enterEvent(QEnterEvent*) {
  hover_ = true;
  update();
}

void NavLink::leaveEvent(QEvent*) {
  hover_ = false;
  update();
}

// ---- WorkspaceFooter ----

WorkspaceFooter::WorkspaceFooter(const AppContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
  setObjectName(QStringLiteral("WorkspaceFooter"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 10, 10, 10);
  row->setSpacing(10);
  badge_ = new widgets::InitialsBadge(QString(), 26, widgets::InitialsBadge::Shape::Square,
                                      AppTheme::color(AppTheme::accent), AppTheme::color(AppTheme::onAccent));
  row->addWidget(badge_);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  title_ = new widgets::ElidedLabel;
  title_->setObjectName(QStringLiteral("footerTitle"));
  AppTypography::sansFont(AppTheme::color(AppTheme::paper), 13, 500).applyTo(title_);
  caption_ = new widgets::ElidedLabel;
  caption_->setObjectName(QStringLiteral("footerCaption"));
  AppTypography::monoFont(QColor::fromRgba(navGrey), 11).applyTo(caption_);
  texts->addWidget(title_);
  texts->addWidget(caption_);
  row->addLayout(texts, 1);
  expand_ = new QLabel;
  expand_->setPixmap(appicons::pixmap(AppIcon::Expand, QColor::fromRgba(navGrey), 16));
  row->addWidget(expand_);

  cells::watch(this, context_.cells(), workspace::activeWorkspaceProvider,
               [this](const cells::AsyncValue<std::optional<workspace::UserWorkspace>>& state) {
                 QString badge;
                 QString title;
                 QString caption;
                 // The order of these branches matters: a state that counts as loading is shown as
                 // loading before any error or value in it is looked at.
                 if (state.isLoading()) {
                   badge = QStringLiteral("…");
                   title = QStringLiteral("Carregando…");
                   caption = QStringLiteral("workspace");
                   tappable_ = false;
                 } else if (state.hasError()) {
                   badge = QStringLiteral("!");
                   title = QStringLiteral("Workspace");
                   caption = QStringLiteral("indisponível");
                   tappable_ = false;
                 } else if (const auto& active = state.value(); active) {
                   badge = active->initials();
                   title = active->workspace.nome;
                   // Any role other than admin gets the ordinary user caption.
                   caption = active->member.role == workspace::WorkspaceRole::admin
                                 ? QStringLiteral("admin")
                                 : QStringLiteral("usuário");
                   tappable_ = true;
                 } else {
                   // Having no workspace is a successful state with an empty optional, not an
                   // error, so the footer stays tappable and the sheet can be opened from here.
                   badge = QStringLiteral("?");
                   title = QStringLiteral("Nenhum workspace");
                   caption = QStringLiteral("toque para criar");
                   tappable_ = true;
                 }
                 badge_->setText(badge);
                 title_->setFullText(title);
                 caption_->setFullText(caption);
                 // The arrow, the cursor, the hover tint and the click test all follow tappable_.
                 // The plain cursor has to be set again explicitly, or the hand would remain after
                 // a change to loading or failed.
                 expand_->setVisible(tappable_);
                 setCursor(tappable_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
                 update();
               });
}

QString WorkspaceFooter::badgeText() const { return badge_->text(); }
QString WorkspaceFooter::title() const { return title_->fullText(); }
QString WorkspaceFooter::caption() const { return caption_->fullText(); }

void WorkspaceFooter::paintEvent(QPaintEvent*) {
  // The footer keeps a faint tint at all times, unlike a link; only a tappable one brightens under
  // the pointer.
  paintHighlight(this, white(hover_ && tappable_ ? 0.08 : 0.04));
}

void WorkspaceFooter::mouseReleaseEvent(QMouseEvent* event) {
  if (!tappable_ || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
    return;
  workspace::showWorkspaceSelectorSheet(this, context_);
}

void WorkspaceFooter::enterEvent(QEnterEvent*) {
  hover_ = true;
  update();
}

void WorkspaceFooter::leaveEvent(QEvent*) {
  hover_ = false;
  update();
}

// ---- SidebarNav ----

QList<SidebarNavItem> SidebarNav::entries() {
  // "Membros" must stay last: the constructor shows or hides links_.last() by the administrator
  // flag, so an entry added after it would be hidden in its place.
  return {
      {QStringLiteral("Fichelas"), AppRoutes::fichelas, AppIcon::Label},
      {QStringLiteral("Templates"), AppRoutes::templates, AppIcon::Document},
      {QStringLiteral("Impressoras"), AppRoutes::impressoras, AppIcon::Printer},
      {QStringLiteral("Log"), AppRoutes::log, AppIcon::Receipt},
      {QStringLiteral("Membros"), AppRoutes::membros, AppIcon::Group},
  };
}

SidebarNav::SidebarNav(const AppContext& context, QWidget* parent) : QWidget(parent), context_(context) {
  setObjectName(QStringLiteral("SidebarNav"));
  // The column margins leave 220 - 24 = 196 for a link. Its own margins, the 18 wide icon and the
  // spacing take 24 + 18 + 12, which leaves about 142 for the label text.
  setFixedWidth(220);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 18, 12, 14);
  column->setSpacing(2);

  // Brand header.
  auto* header = new QHBoxLayout;
  header->setContentsMargins(8, 0, 8, 0);
  header->setSpacing(10);
  header->addWidget(new widgets::BrandLogo(24, true));
  auto* word = new QLabel(QStringLiteral("marvilo"));
  word->setObjectName(QStringLiteral("sidebarBrand"));
  word->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  AppTypography::monoFont(AppTheme::color(AppTheme::paper), 16, 600).applyTo(word);
  header->addWidget(word, 1);
  column->addLayout(header);
  column->addSpacing(24);

  for (const SidebarNavItem& item : entries()) {
    auto* link = new NavLink(item);
    // The path is copied into the closure because item refers to the temporary list from
    // entries(), which is gone after the loop.
    link->setOnTap([this, path = item.path] { context_.go(path); });
    // The list does not own the links. Adding a link to the column makes it a child of this
    // widget, which deletes it.
    links_.append(link);
    column->addWidget(link);
  }
  column->addStretch(1);

  footer_ = new WorkspaceFooter(context_);
  column->addWidget(footer_);
  column->addSpacing(6);

  auto* logout = new QPushButton(QStringLiteral("Sair"));
  logout->setObjectName(QStringLiteral("logoutButton"));
  logout->setIcon(appicons::icon(AppIcon::Logout, QColor::fromRgba(navGrey), 18));
  logout->setIconSize(QSize(18, 18));
  logout->setCursor(Qt::PointingHandCursor);
  // The button imitates a NavLink: the same 38 height, 12 side padding and corner radius of 8, and
  // a hover alpha of 10 that matches white at 4 %.
  logout->setStyleSheet(
      QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 8px; "
                     "text-align: left; padding: 0 12px; min-height: 38px; %1 }"
                     "QPushButton:hover { background: rgba(255, 255, 255, 10); }")
          .arg(AppTypography::sansFont(QColor::fromRgba(navGrey), 13).styleSheet()));
  // The returned task is dropped and the coroutine runs on by itself. It takes the context by
  // value and this widget as a QPointer, so it does not depend on the sidebar surviving.
  connect(logout, &QPushButton::clicked, this, [this] { signOutSayingFailure(context_, this); });
  logout_ = logout;
  column->addWidget(logout);

  cells::watch(this, context_.cells(), workspace::isActiveWorkspaceAdminProvider,
               [this](bool admin) { links_.last()->setVisible(admin); });
}

QList<NavLink*> SidebarNav::visibleLinks() const {
  QList<NavLink*> shown;
  for (NavLink* link : links_) {
    // isHidden tells whether a link was hidden explicitly. isVisible would be false for every link
    // until the window itself is shown.
    if (!link->isHidden()) shown.append(link);
  }
  return shown;
}

// Finds hidden links as well, and returns null for a path that is no entry.
NavLink* SidebarNav::link(const QString& path) const {
  for (NavLink* link : links_) {
    if (link->item().path == path) return link;
  }
  return nullptr;
}

void SidebarNav::setCurrentPath(const QString& path) {
  currentPath_ = path;
  // The comparison is exact: a path that extends an entry's path by a further segment lights no
  // link. The path is stored even when nothing matches.
  for (NavLink* link : links_) link->setActive(link->item().path == path);
}

void SidebarNav::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // This opaque fill lies under the links and the footer, whose translucent white highlights need
  // the dark ground to show.
  painter.fillRect(rect(), AppTheme::color(AppTheme::ink));
}

// ---- AppShell ----

AppShell::AppShell(const AppContext& context, QWidget* parent) : router::ShellPage(parent) {
  setObjectName(QStringLiteral("AppShell"));
  AppTheme::setRole(this, "page");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  sidebar_ = new SidebarNav(context);
  row->addWidget(sidebar_);
  content_ = new QVBoxLayout;
  content_->setContentsMargins(0, 0, 0, 0);
  content_->setSpacing(0);
  row->addLayout(content_, 1);

  // What the preferences file could not do (read, be written) is said above every page: the workspaces
  // still show their data, only the remembered choice is at stake.
  storageNotice_ = new QLabel;
  storageNotice_->setObjectName(QStringLiteral("storageNotice"));
  storageNotice_->setWordWrap(true);
  storageNotice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  storageNotice_->setStyleSheet(
      QStringLiteral(
          "QLabel { background: #F7E7C8; border-bottom: 1px solid #D8D6CC; padding: 8px 16px; %1 }")
          .arg(AppTypography::sansFont(AppTheme::color(AppTheme::ink), 13).styleSheet()));
  storageNotice_->hide();
  content_->addWidget(storageNotice_);
  // The callback below outlives this constructor, so it captures the container itself and not the
  // context parameter. The container must outlive the shell.
  cells::Container& cellsOf = context.cells();
  // The workspace state serves only as a signal here: each delivery makes the callback ask the
  // preferences store again for its notice.
  cells::watch(this, cellsOf, workspace::activeWorkspaceProvider,
               [this, &cellsOf](const cells::AsyncValue<std::optional<workspace::UserWorkspace>>&) {
                 const auto store = cellsOf.read(workspace::preferencesStoreProvider);
                 // This points into the local store value, so it is valid only within the
                 // callback. Both the value and the shared pointer in it may be missing, and
                 // either case counts as no notice.
                 const std::shared_ptr<prefs::PrefsStore>* value = store.valueOrNull();
                 const std::optional<QString> notice =
                     value && *value ? (*value)->notice() : std::optional<QString>();
                 storageNotice_->setText(notice.value_or(QString()));
                 storageNotice_->setVisible(notice.has_value());
               });
}

QString AppShell::storageNotice() const {
  // Tests the explicit hidden flag, so the answer is also right before the window is on screen.
  return storageNotice_->isHidden() ? QString() : storageNotice_->text();
}

void AppShell::setChildPage(QWidget* child, const router::RouteState& state) {
  // The earlier page only leaves the layout; it is neither deleted nor hidden here. The notice was
  // added first and stays above whichever page follows.
  if (child_ && child_ != child) content_->removeWidget(child_);
  child_ = child;
  content_->addWidget(child);
  sidebar_->setCurrentPath(state.path);
}

}  // namespace shell
