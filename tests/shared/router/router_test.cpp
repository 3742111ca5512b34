/*
 * Drives a router through resolve(), go() and refresh notifications, then checks the resulting
 * route state and the pages that a RouterView builds from it. The fixture supplies the route table
 * and a redirect rule that reads the fixture's members at each call, so a test changes the outcome
 * of the next navigation by setting signedIn or extraRedirects. The start location is settled in
 * the router's constructor, but later navigation is queued, so a test must drain events after go()
 * or notifyListeners() before it looks at the location or the view. Deleted pages are observed
 * through QPointer, which turns null on deletion.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/router/router.h"
#include "shared/router/router_view.h"
#include "support/test_support.h"

using router::Route;
using router::RouteState;
using router::ShellRoute;
using testing::ElementsAre;

namespace {

class Page : public QLabel {
 public:
  // The text records which route matched and with what id: "/items/2" gives "/items/:id 2". A
  // route without an id leaves a trailing space.
  explicit Page(const RouteState& s) : QLabel(s.pattern + " " + s.params.value("id")) {}
};

class Shell : public router::ShellPage {
 public:
  Shell() : layout_(new QVBoxLayout(this)) {}
  void setChildPage(QWidget* child, const RouteState&) override {
    // removeWidget() only takes the old child out of the layout and does not delete it. child_ is
    // a QPointer, so a child deleted before the swap reads as null and is skipped.
    if (child_) layout_->removeWidget(child_);
    child_ = child;
    layout_->addWidget(child);
  }

 private:
  QVBoxLayout* layout_;
  QPointer<QWidget> child_;
};

// A small table in the shape of the application's: top-level pages, then the shell and its children, a
// literal child ("/items/new") ahead of the parameter route that would also match it.
struct Fixture {
  bool signedIn = false;
  // Builder calls in the order they happen. Pages add their location, not their pattern, so two
  // ids of one route stay distinct; the shell adds the fixed word "shell".
  QStringList built;
  router::ChangeNotifier refresh;
  std::map<QString, QString> extraRedirects;  // path -> target

  // The lambdas capture this and the config holds the address of refresh, so the fixture must stay
  // in place and outlive the router made from it.
  router::RouterConfig config(const QString& initial = "/items") {
    auto page = [this](const RouteState& s) -> QWidget* {
      built << s.location;
      return new Page(s);
    };
    router::RouterConfig c;
    c.routes = {
        Route{"/login", page},
        Route{"/r/:n", page},
        ShellRoute{[this](const RouteState&) -> router::ShellPage* {
                     built << "shell";
                     return new Shell;
                   },
                   {Route{"/items/new", page}, Route{"/items/:id/history", page}, Route{"/items/:id", page},
                    Route{"/items", page}}},
    };
    c.initialLocation = initial;
    c.refresh = &refresh;
    c.redirect = [this](const RouteState& s) -> std::optional<QString> {
      // Looked up first, so a test's own entry overrides the sign-in rules below. The key is the
      // path, so a query does not affect the lookup.
      if (auto it = extraRedirects.find(s.path); it != extraRedirects.end()) return it->second;
      // "/login" is exempt because it is the target: without that, a signed-out visit would
      // redirect to itself. The "/r/" paths are exempt so that redirect chains can run whatever
      // the sign-in state.
      if (!signedIn && s.path != "/login" && !s.path.startsWith("/r/")) return QString("/login");
      if (signedIn && s.path == "/login") return QString("/items");
      return std::nullopt;
    };
    return c;
  }
};

TEST(Router, MatchesInOrderWithParametersAndIgnoresTheQuery) {
  Fixture f;
  f.signedIn = true;
  router::Router r(f.config());
  struct Case {
    QString location;
    QString pattern;
    QString id;
    bool inShell;
  };
  const Case cases[] = {
      {"/items/new", "/items/new", "", true},  // the literal route stands first
      {"/items/abc", "/items/:id", "abc", true},
      {"/items/a%20b/history?tab=2", "/items/:id/history", "a b", true},
      {"/items?sort=name", "/items", "", true},
      {"/login", "/items", "", true},  // redirected
      {"/nowhere", "", "", false},
      {"/items/abc/extra", "", "", false},
  };
  for (const auto& c : cases) {
    // The "a%20b" case shows that parameters arrive percent-decoded, as "a b", and that "?tab=2"
    // plays no part in the match.
    const RouteState s = r.resolve(c.location);
    EXPECT_EQ(s.pattern, c.pattern) << c.location.toStdString();
    EXPECT_EQ(s.param("id"), c.id) << c.location.toStdString();
    EXPECT_EQ(s.shell != nullptr, c.inShell) << c.location.toStdString();
    // Exactly one of error and pattern is filled: a location that matches no route, such as
    // "/nowhere", has an error and an empty pattern.
    EXPECT_EQ(s.error.isEmpty(), !c.pattern.isEmpty()) << c.location.toStdString();
  }
}

TEST(Router, RedirectRuleAppliesToTheStartLocationAndEveryNavigation) {
  Fixture f;
  router::Router r(f.config("/items"));
  EXPECT_EQ(r.location(), "/login");
  r.go("/items/7");
  testsupport::drainEvents();
  EXPECT_EQ(r.location(), "/login");
  // Setting the flag moves nothing by itself; the next go() runs the rule again and now lets
  // "/items/7" through.
  f.signedIn = true;
  r.go("/items/7");
  testsupport::drainEvents();
  EXPECT_EQ(r.location(), "/items/7");
}

TEST(Router, AtMostFiveRedirectsThenTheErrorPage) {
  Fixture f;
  f.signedIn = true;
  // /r/1 -> /r/2 -> ... -> /r/6 -> /items: six redirects from /r/1, five from /r/2.
  for (int i = 1; i <= 5; ++i) f.extraRedirects[QString("/r/%1").arg(i)] = QString("/r/%1").arg(i + 1);
  f.extraRedirects["/r/6"] = "/items";
  // Two entries that point at each other never settle, so only the redirect limit ends this chain.
  f.extraRedirects["/loop/a"] = "/loop/b";
  f.extraRedirects["/loop/b"] = "/loop/a";
  router::Router r(f.config());
  struct Case {
    QString from;
    QString location;
    bool error;
  };
  const Case cases[] = {
      {"/r/2", "/items", false},
      {"/r/1", "/r/1", true},
      {"/loop/a", "/loop/a", true},
  };
  for (const auto& c : cases) {
    const RouteState s = r.resolve(c.from);
    // After too many redirects the state keeps the location first asked for, "/r/1", not the one
    // where the chain was cut.
    EXPECT_EQ(s.location, c.location) << c.from.toStdString();
    EXPECT_EQ(!s.error.isEmpty(), c.error) << c.from.toStdString() << " " << s.error.toStdString();
  }

  router::RouterView view(r);
  r.go("/r/1");
  testsupport::drainEvents();
  auto* error = qobject_cast<QLabel*>(view.page());
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(error->text().startsWith("Too many redirects: /r/1 → /r/2")) << error->text().toStdString();
}

TEST(Router, RefreshRunsTheRuleAgainAndRebuildsOnlyWhenTheLocationChanges) {
  Fixture f;
  router::Router r(f.config());
  router::RouterView view(r);
  EXPECT_THAT(f.built, ElementsAre("/login"));
  QPointer<QWidget> loginPage = view.page();

  f.refresh.notifyListeners();  // nothing changed for the rule
  testsupport::drainEvents();
  EXPECT_EQ(view.page(), loginPage.data());
  EXPECT_THAT(f.built, ElementsAre("/login"));

  f.signedIn = true;
  f.refresh.notifyListeners();
  // Both notifications arrive before events are drained and lead to one rebuild, so "/items" and
  // "shell" appear once each below. The child is built before the shell that receives it.
  f.refresh.notifyListeners();  // handled once
  testsupport::drainEvents();
  EXPECT_EQ(r.location(), "/items");
  EXPECT_THAT(f.built, ElementsAre("/login", "/items", "shell"));
  EXPECT_TRUE(loginPage.isNull()) << "the page left behind is deleted";
}

TEST(Router, GoReplacesTheLocationAndTheShellStaysAcrossItsChildren) {
  Fixture f;
  f.signedIn = true;
  router::Router r(f.config());
  router::RouterView view(r);
  QPointer<QWidget> shell = view.page();
  QPointer<QWidget> firstChild = view.childPage();
  // Shell has no Q_OBJECT macro, so qobject_cast cannot be used for it; dynamic_cast does the
  // check.
  ASSERT_NE(dynamic_cast<Shell*>(shell.data()), nullptr);

  r.go("/items/1");
  // The second request replaces the first before the queue runs, which is why "/items/1" is
  // missing from the built list.
  r.go("/items/2");  // the last request wins; nothing is stacked
  testsupport::drainEvents();
  EXPECT_EQ(r.location(), "/items/2");
  EXPECT_EQ(view.page(), shell.data()) << "the shell page is kept";
  EXPECT_TRUE(firstChild.isNull());
  EXPECT_EQ(qobject_cast<QLabel*>(view.childPage())->text(), "/items/:id 2");
  EXPECT_EQ(view.childPage()->parentWidget(), shell.data());

  r.go("/items/2");  // already there: the page stays
  testsupport::drainEvents();
  EXPECT_THAT(f.built, ElementsAre("/items", "shell", "/items/2"));

  // Signed out, "/items/3" becomes "/login", which lies outside the shell, so the shell goes and
  // there is no child page.
  f.signedIn = false;
  r.go("/items/3");  // leaves the shell for a top-level page
  testsupport::drainEvents();
  EXPECT_EQ(r.location(), "/login");
  EXPECT_TRUE(shell.isNull());
  EXPECT_EQ(view.childPage(), nullptr);
}

// A page whose button navigates away and then still uses its own members.
class NavigatingPage : public QWidget {
 public:
  // The handler keeps references to the router and the log, so both must outlive the page.
  NavigatingPage(router::Router& r, QStringList& log) : button(new QPushButton("go", this)) {
    QObject::connect(button, &QPushButton::clicked, this, [this, &r, &log] {
      r.go("/login");
      QPointer<QWidget> self(this);
      log << (self ? "alive after go" : "destroyed");
      button->setText("done");  // touches the page after go()
    });
  }
  QPushButton* button;
};

TEST(Router, NavigationFromAPageHandlerIsQueuedSoThePageOutlivesIt) {
  Fixture f;
  f.signedIn = true;
  // The user is signed in, so the rule would send "/login" on to "/items". This entry answers
  // first with the path itself, which has to count as settled for the test to end on "/login".
  f.extraRedirects["/login"] = "/login";
  QStringList log;
  router::RouterConfig c = f.config("/nav");
  // The route's builder needs the router, which cannot exist before its config. The builder reads
  // rp only when it runs, so rp must be set before the view asks for the first page.
  router::Router* rp = nullptr;
  c.routes.insert(c.routes.begin(),
                  Route{"/nav", [&](const RouteState&) -> QWidget* { return new NavigatingPage(*rp, log); }});
  router::Router r(std::move(c));
  rp = &r;
  router::RouterView view(r);
  QPointer<NavigatingPage> page = dynamic_cast<NavigatingPage*>(view.page());
  ASSERT_TRUE(page);
  // click() runs the handler before it returns, so the log is already filled while the location is
  // still "/nav".
  page->button->click();
  EXPECT_THAT(log, ElementsAre("alive after go"));
  EXPECT_EQ(r.location(), "/nav");
  testsupport::drainEvents();
  EXPECT_EQ(r.location(), "/login");
  EXPECT_TRUE(page.isNull());
}

}  // namespace
