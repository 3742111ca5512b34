/*
 * Checks three parts of navigation: where a visitor is redirected, which route pattern a built
 * path resolves to, and when a refresh listener fires. The redirect tests call the rule directly
 * and hand it the workspace list and the admin flag as callbacks, so they see whether each was
 * asked for as well as the answer. The route test resolves paths through a router built from the
 * application's route table. The refresh test sends events through a stream and drains the event
 * loop before counting.
 */
#include <gtest/gtest.h>

#include "app/router/app_router.h"
#include "shared/core/app_routes.h"
#include "shared/core/router_refresh.h"
#include "support/test_support.h"

namespace {

using approuter::WorkspaceListState;
using core::AppRoutes;

// Several cases would fit more than one row, so the table also fixes precedence. Signed in on
// "/membros" with an empty list and admin true, the answer is onboarding by row 6, and the admin
// flag is not read.
TEST(RedirectRule, TheNineRowsInOrder) {
  const auto L = WorkspaceListState::Loading;
  const auto E = WorkspaceListState::FailedOrEmpty;
  const auto W = WorkspaceListState::HasWorkspaces;
  // An empty optional means no redirect: the visitor stays on the path.
  const std::optional<QString> stay;
  const struct {
    // Only labels a failure in the trace; the rule is not told which row is meant.
    int row;
    bool signedIn;
    const char* path;
    WorkspaceListState list;
    bool admin;
    std::optional<QString> expected;
    bool readsList;
    bool readsAdmin;
  } cases[] = {
      {1, false, "/fichelas", W, true, QStringLiteral("/login"), false, false},
      {1, false, "/membros", W, true, QStringLiteral("/login"), false, false},
      {1, false, "/workspaces/onboarding", E, false, QStringLiteral("/login"), false, false},
      {1, false, "/", E, false, QStringLiteral("/login"), false, false},
      {2, true, "/login", W, true, QStringLiteral("/fichelas"), false, false},
      {2, true, "/signup", L, false, QStringLiteral("/fichelas"), false, false},
      {2, true, "/forgot-password", E, false, QStringLiteral("/fichelas"), false, false},
      {3, false, "/login", W, false, stay, false, false},
      {3, false, "/forgot-password", W, false, stay, false, false},
      {4, true, "/membros", L, false, stay, true, false},  // row 4 comes before the admin test
      {4, true, "/workspaces/onboarding", L, false, stay, true, false},
      {5, true, "/workspaces/onboarding", E, false, stay, true, false},
      {6, true, "/fichelas", E, true, QStringLiteral("/workspaces/onboarding"), true, false},
      {6, true, "/membros", E, true, QStringLiteral("/workspaces/onboarding"), true, false},
      {7, true, "/workspaces/onboarding", W, false, QStringLiteral("/fichelas"), true, false},
      {8, true, "/membros", W, false, QStringLiteral("/fichelas"), true, true},
      {9, true, "/membros", W, true, stay, true, true},
      {9, true, "/templates/abc", W, false, stay, true, false},
      {9, true, "/", W, false, stay, true, false},
      {9, true, "/login?x=1", W, false, stay, true, false},  // the rule gets paths without query
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "row " << c.row << " " << c.path);
    // Reset for every case, so a read in one case cannot count for the next.
    bool readList = false;
    bool readAdmin = false;
    const auto list = [&] {
      readList = true;
      return c.list;
    };
    const auto admin = [&] {
      readAdmin = true;
      return c.admin;
    };
    EXPECT_EQ(approuter::redirectFor(c.signedIn, QString::fromLatin1(c.path), list, admin), c.expected);
    // Compared both ways: reading the list without need fails the case, just as skipping a needed
    // read does.
    EXPECT_EQ(readList, c.readsList);
    EXPECT_EQ(readAdmin, c.readsAdmin);
  }
}

// At most two redirects follow each other: "/login" -> "/fichelas" -> "/workspaces/onboarding".
TEST(RedirectRule, ChainsEndWithinTwoRedirects) {
  // An empty list is what causes the second redirect; with workspaces the chain would stop at
  // "/fichelas".
  const auto none = [] { return WorkspaceListState::FailedOrEmpty; };
  const auto notAdmin = [] { return false; };
  QString path = QStringLiteral("/login");
  QStringList chain{path};
  // Feeds each answer back in until the rule returns nothing. Row 2 leads from "/login" to
  // "/fichelas", row 6 on to onboarding, and row 5 stays there.
  while (const auto next = approuter::redirectFor(true, path, none, notAdmin)) {
    path = *next;
    chain.append(path);
    // Ends the test when redirects form a cycle, which would otherwise loop forever.
    ASSERT_LE(chain.size(), 6);
  }
  EXPECT_EQ(chain, (QStringList{QStringLiteral("/login"), QStringLiteral("/fichelas"),
                                QStringLiteral("/workspaces/onboarding")}));
}

TEST(AppRoutes, BuiltPathsMatchTheirRoutesWithTheIdAsParameter) {
  auto context = std::make_shared<core::AppContext>();
  router::RouterConfig config;
  config.routes = approuter::appRoutes(context);
  config.initialLocation = QStringLiteral("/templates");
  router::Router r(std::move(config));
  const struct {
    QString location;
    QString pattern;
    // An empty name marks a route without a parameter, and the value check is then skipped.
    QString param;
    QString value;
  } cases[] = {
      {AppRoutes::templateEdit(QStringLiteral("t1")), QStringLiteral("/templates/:templateId"),
       QStringLiteral("templateId"), QStringLiteral("t1")},
      {AppRoutes::templatesNew, QStringLiteral("/templates/new"), {}, {}},
      {AppRoutes::templateHistory(QStringLiteral("t2")), QStringLiteral("/templates/:templateId/history"),
       QStringLiteral("templateId"), QStringLiteral("t2")},
      {AppRoutes::fichelaHistory(QStringLiteral("f9")), QStringLiteral("/fichelas/:fichelaId/history"),
       QStringLiteral("fichelaId"), QStringLiteral("f9")},
      {AppRoutes::membros, AppRoutes::membros, {}, {}},
      {AppRoutes::onboarding, AppRoutes::onboarding, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location.toStdString());
    const router::RouteState s = r.resolve(c.location);
    EXPECT_TRUE(s.error.isEmpty());
    // "/templates/new" would also fit "/templates/:templateId" with "new" as the id, so the
    // pattern shows that the literal route wins.
    EXPECT_EQ(s.pattern, c.pattern);
    if (!c.param.isEmpty()) {
      EXPECT_EQ(s.param(c.param), c.value);
    }
  }
  // Top-level routes stand outside the shell; the nine others inside it.
  EXPECT_EQ(r.resolve(AppRoutes::login).shell, nullptr);
  EXPECT_NE(r.resolve(AppRoutes::log).shell, nullptr);
  // No route covers "/"; resolve reports that in the state's error instead of throwing.
  EXPECT_FALSE(r.resolve(QStringLiteral("/")).error.isEmpty());
}

TEST(RouterRefresh, TheStreamNotifierFiresAtEveryEventAndStopsWhenDisposed) {
  cells::StreamController<int> source;
  core::RouterRefreshStream stream(source.stream());
  router::ChangeNotifier other;
  // Holds pointers to both sources, which are declared earlier and so outlive it.
  core::MultiListenable merged({&stream, &other});
  int count = 0;
  merged.addListener([&] { ++count; });
  testsupport::drainEvents();
  EXPECT_EQ(count, 0);  // nothing at construction

  source.add(1);
  // An error event notifies just like a value, which brings the count to 2.
  source.addError(std::make_exception_ptr(std::runtime_error("x")));
  testsupport::drainEvents();
  EXPECT_EQ(count, 2);
  // A plain notifier calls its listeners at once, so no draining is needed here.
  other.notifyListeners();
  EXPECT_EQ(count, 3);

  stream.dispose();
  // Disposing drops the subscription itself, so the later event has no receiver and the count
  // stays at 3.
  EXPECT_EQ(source.subscriberCount(), 0u);
  source.add(2);
  testsupport::drainEvents();
  EXPECT_EQ(count, 3);
}

}  // namespace
