/*
 * Decides which page the user may see and builds the router that applies the decision. A change in
 * the sign-in stream or the workspace cells reaches the router through one combined listenable,
 * and its redirect callback reads the cells afresh and hands plain values to a pure rule. The
 * route builders share one context, which is created before the router and receives its pointer
 * last. The container is held by plain pointer or reference throughout, so it must outlive the
 * router.
 */
#include "app/router/app_router.h"

#include <QSet>

#include "app/shell/app_shell.h"
#include "features/auth/data/auth_providers.h"
#include "features/auth/presentation/auth_screens.h"
#include "features/fichelas/presentation/fichela_version_history_screen.h"
#include "features/fichelas/presentation/fichelas_screen.h"
#include "features/impressoras/presentation/impressoras_screen.h"
#include "features/printlog/presentation/print_log_screen.h"
#include "features/templates/presentation/template_editor_screen.h"
#include "features/templates/presentation/template_version_history_screen.h"
#include "features/templates/presentation/templates_list_screen.h"
#include "features/workspace/application/workspace_providers.h"
#include "features/workspace/presentation/members_screen.h"
#include "features/workspace/presentation/workspace_onboarding_screen.h"
#include "shared/core/app_routes.h"
#include "shared/core/router_refresh.h"
#include "shared/widgets/placeholder_section.h"
#include "shared/widgets/shell_page.h"

namespace approuter {

using core::AppContext;
using core::AppRoutes;

namespace {

const QSet<QString>& authPages() {
  static const QSet<QString> pages{AppRoutes::login, AppRoutes::signup, AppRoutes::forgotPassword};
  return pages;
}

// Bridges the workspace cells' refresh signal to the router's listenable.
class WorkspaceRefreshListenable : public router::ChangeNotifier {
 public:
  explicit WorkspaceRefreshListenable(cells::Container& container) : refresh_(container) {
    QObject::connect(&refresh_, &workspace::WorkspaceRouterRefresh::changed, [this] { notifyListeners(); });
  }
  // The connection was made without a receiver or a kept handle, so it is cut by wildcard. The
  // object itself may live on after this, since the router's deleter also holds it.
  void dispose() { QObject::disconnect(&refresh_, nullptr, nullptr, nullptr); }

 private:
  workspace::WorkspaceRouterRefresh refresh_;
};

}  // namespace

// The order of the tests matters: sign-in is settled first, so a signed-out user never causes the
// workspace list to be read. Redirects settle quickly: with no workspaces, a signed-in user on
// "/login" goes to "/fichelas", then to "/workspaces/onboarding", and rests there.
std::optional<QString> redirectFor(bool signedIn, const QString& path,
                                   const std::function<WorkspaceListState()>& workspaceList,
                                   const std::function<bool()>& isActiveWorkspaceAdmin) {
  const bool authPage = authPages().contains(path);
  if (!signedIn) return authPage ? std::nullopt : std::optional<QString>(AppRoutes::login);  // rows 1, 3
  if (authPage) return AppRoutes::fichelas;                                                  // row 2
  const WorkspaceListState list = workspaceList();
  // Tested before the onboarding page is considered, so nobody is moved to or from it on the
  // strength of a list that has not arrived.
  if (list == WorkspaceListState::Loading) return std::nullopt;  // row 4
  const bool onboarding = path == AppRoutes::onboarding;
  if (list == WorkspaceListState::FailedOrEmpty) {
    return onboarding ? std::nullopt : std::optional<QString>(AppRoutes::onboarding);  // rows 5, 6
  }
  if (onboarding) return AppRoutes::fichelas;                                               // row 7
  if (path == AppRoutes::membros && !isActiveWorkspaceAdmin()) return AppRoutes::fichelas;  // row 8
  return std::nullopt;                                                                      // row 9
}

std::optional<QString> redirectFromCells(cells::Container& container, const QString& path) {
  const cells::AsyncValue<firebaseauth::AuthState> authState = container.read(auth::authStateProvider);
  bool signedIn = false;
  // There are two levels of absence: a null pointer means the cell has no value, while a value
  // holding no user means signed out. Only the first falls back to the client's current user;
  // treating it as signed out could send a signed-in user to the login page during the start.
  if (const firebaseauth::AuthState* user = authState.valueOrNull()) {
    signedIn = user->has_value();
  } else {
    signedIn = container.read(auth::authServiceProvider)->currentUser().has_value();
  }
  const auto workspaceList = [&container] {
    const cells::AsyncValue<QList<workspace::UserWorkspace>> list =
        container.read(workspace::userWorkspacesProvider);
    if (list.isLoading()) return WorkspaceListState::Loading;
    // The error test must come first: the short circuit keeps value() from being called on a
    // failed list.
    if (list.hasError() || list.value().isEmpty()) return WorkspaceListState::FailedOrEmpty;
    return WorkspaceListState::HasWorkspaces;
  };
  const auto isAdmin = [&container] { return container.read(workspace::isActiveWorkspaceAdminProvider); };
  return redirectFor(signedIn, path, workspaceList, isAdmin);
}

std::vector<router::RouteEntry> appRoutes(std::shared_ptr<AppContext> context) {
  // Wraps a screen maker as a route builder. Each builder keeps its own share of the context and
  // dereferences it only when a page is built, which is why the table can be made while the
  // context still has no router.
  const auto page = [context](auto make) {
    return [context, make](const router::RouteState& state) -> QWidget* { return make(*context, state); };
  };
  std::vector<router::RouteEntry> routes;
  routes.emplace_back(router::Route{
      AppRoutes::login,
      page([](const AppContext& c, const router::RouteState&) { return new auth::LoginScreen(c); })});
  routes.emplace_back(router::Route{
      AppRoutes::signup,
      page([](const AppContext& c, const router::RouteState&) { return new auth::SignUpScreen(c); })});
  routes.emplace_back(
      router::Route{AppRoutes::forgotPassword, page([](const AppContext& c, const router::RouteState&) {
                      return new auth::ForgotPasswordScreen(c);
                    })});
  routes.emplace_back(
      router::Route{AppRoutes::onboarding, page([](const AppContext& c, const router::RouteState&) {
                      return new workspace::WorkspaceOnboardingScreen(c);
                    })});
  // Pages under this route are shown inside AppShell; the authentication pages and onboarding
  // above stand outside it.
  router::ShellRoute shellRoute;
  shellRoute.build = [context](const router::RouteState&) -> router::ShellPage* {
    return new shell::AppShell(*context);
  };
  // Keep the new-template path ahead of the `:templateId` pattern, so that a lookup taking the
  // first match cannot read its last segment as an id.
  shellRoute.routes = {
      router::Route{AppRoutes::fichelas, page([](const AppContext& c, const router::RouteState&) {
                      return new fichelas::FichelasScreen(c);
                    })},
      router::Route{QStringLiteral("/fichelas/:fichelaId/history"),
                    page([](const AppContext& c, const router::RouteState& s) {
                      return new fichelas::FichelaVersionHistoryScreen(c, s.param("fichelaId"));
                    })},
      router::Route{AppRoutes::templatesNew, page([](const AppContext& c, const router::RouteState&) {
                      return new templates::TemplateEditorScreen(c, std::nullopt);
                    })},
      router::Route{QStringLiteral("/templates/:templateId/history"),
                    page([](const AppContext& c, const router::RouteState& s) {
                      return new templates::TemplateVersionHistoryScreen(c, s.param("templateId"));
                    })},
      router::Route{QStringLiteral("/templates/:templateId"),
                    page([](const AppContext& c, const router::RouteState& s) {
                      return new templates::TemplateEditorScreen(c, s.param("templateId"));
                    })},
      router::Route{AppRoutes::templates, page([](const AppContext& c, const router::RouteState&) {
                      return new templates::TemplatesListScreen(c);
                    })},
      router::Route{AppRoutes::impressoras, page([](const AppContext& c, const router::RouteState&) {
                      return new impressoras::ImpressorasScreen(c);
                    })},
      router::Route{AppRoutes::log, page([](const AppContext& c, const router::RouteState&) {
                      return new printlog::PrintLogScreen(c);
                    })},
      router::Route{AppRoutes::membros, page([](const AppContext& c, const router::RouteState&) {
                      return new workspace::MembersScreen(c);
                    })},
  };
  routes.emplace_back(std::move(shellRoute));
  return routes;
}

const cells::Cell<std::shared_ptr<router::Router>> routerProvider([](cells::Ref& ref) {
  const std::shared_ptr<auth::AuthService> auth = ref.watch(auth::authServiceProvider);
  cells::Container* container = &ref.container();

  auto authRefresh = std::make_shared<core::RouterRefreshStream>(auth->authStateChanges());
  auto workspaceRefresh = std::make_shared<WorkspaceRefreshListenable>(*container);
  // Disposal silences both sources even if the router is still held elsewhere; the captured shares
  // keep them alive until then.
  ref.onDispose([authRefresh] { authRefresh->dispose(); });
  ref.onDispose([workspaceRefresh] { workspaceRefresh->dispose(); });
  std::vector<router::Listenable*> sources{authRefresh.get(), workspaceRefresh.get()};
  auto refresh = std::make_shared<core::MultiListenable>(std::move(sources));

  auto context = std::make_shared<AppContext>();
  context->container = container;

  router::RouterConfig config;
  config.routes = appRoutes(context);
  config.initialLocation = AppRoutes::fichelas;
  // While the state stays the same, the rule needs at most two redirects, so this limit leaves
  // room for cells that change between them.
  config.redirectLimit = 5;
  config.refresh = refresh.get();
  config.redirect = [container](const router::RouteState& state) {
    return redirectFromCells(*container, state.path);
  };
  config.errorBuilder = [](const router::RouteState& state) -> QWidget* {
    auto* page = new widgets::PlaceholderSection(QStringLiteral("Página não encontrada."), state.path);
    page->setObjectName(QStringLiteral("NotFoundPage"));
    return page;
  };
  // The notifiers stay alive as long as the router that listens to them.
  std::shared_ptr<router::Router> result(
      new router::Router(std::move(config)),
      [authRefresh, workspaceRefresh, refresh](router::Router* r) { delete r; });
  // Must come before a page is built, since the builders pass this context to the screens. The
  // pointer does not own: the router holds the routes and these hold the context, so a shared
  // pointer here would close a cycle and neither would be freed.
  context->router = result.get();
  return result;
});

}  // namespace approuter
