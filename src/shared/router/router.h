#pragma once

// URL router for Qt Widgets: a route table matched in order, one shell route, a redirect rule with a limit,
// a refresh source, and go() that replaces the location (there is no stack).
//
//   router::RouterConfig config;
//   config.routes = {
//       router::Route{"/login", [](const router::RouteState&) { return new LoginScreen; }},
//       router::ShellRoute{[](const router::RouteState&) { return new AppShell; },
//                          {router::Route{"/templates/new", [](auto&) { return new TemplateEditor; }},
//                           router::Route{"/templates/:templateId",
//                                         [](const router::RouteState& s) {
//                                           return new TemplateEditor(s.param("templateId"));
//                                         }}}},
//   };
//   config.initialLocation = "/templates/new";
//   config.redirect = [](const router::RouteState& s) -> std::optional<QString> {
//     return signedIn() || s.path == "/login" ? std::nullopt : std::optional<QString>("/login");
//   };
//   config.refresh = &authChanges;  // a router::Listenable
//   router::Router router(std::move(config));
//   router::RouterView view(router);  // shows the page; a page calls router.go("/templates")
//
// go() and refreshes are handled as queued events: a page that navigates from its own handler is not
// destroyed under its feet, and the page it leaves is deleted with deleteLater().

#include <QMap>
#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "shared/router/change_notifier.h"

namespace router {

struct Route;
struct ShellRoute;

// Where the router is: the location and what it matched.
struct RouteState {
  QString location;  // as navigated to, with its query
  QString path;      // the location without query and fragment
  QString pattern;   // the matched route's pattern; empty when none matched
  QMap<QString, QString> params;
  // Why no page of the table is shown (no route matches, too many redirects); empty otherwise.
  QString error;
  const Route* route = nullptr;       // the matched route
  const ShellRoute* shell = nullptr;  // the shell around it, when it is a child of the shell route

  QString param(const QString& name) const { return params.value(name); }
};

using PageBuilder = std::function<QWidget*(const RouteState&)>;

// A route: a path pattern whose segments are literal or ":name" (one segment, given to the page as a text).
struct Route {
  QString pattern;
  PageBuilder build;
};

// The page of the shell route: stays while the location moves between its child routes, and shows the
// current child page inside itself.
class ShellPage : public QWidget {
 public:
  using QWidget::QWidget;
  // Shows `child` (the shell takes it as its own child widget). The router deletes the previous child itself.
  virtual void setChildPage(QWidget* child, const RouteState& state) = 0;
};

struct ShellRoute {
  std::function<ShellPage*(const RouteState&)> build;
  std::vector<Route> routes;
};

using RouteEntry = std::variant<Route, ShellRoute>;

// Gives the location to go to instead, or nothing (or the same location) to stay.
using Redirect = std::function<std::optional<QString>(const RouteState&)>;

struct RouterConfig {
  std::vector<RouteEntry> routes;  // matched in this order; the shell's children at the shell's place
  QString initialLocation = QStringLiteral("/");
  Redirect redirect;
  int redirectLimit = 5;          // more redirects for one navigation end on the error page
  Listenable* refresh = nullptr;  // each notification runs the redirect rule again for the location
  PageBuilder errorBuilder;       // page for a RouteState with an error; by default a plain text
};

class Router : public QObject {
  Q_OBJECT

 public:
  explicit Router(RouterConfig config, QObject* parent = nullptr);
  ~Router() override;

  const RouteState& state() const { return state_; }
  QString location() const { return state_.location; }
  const RouterConfig& config() const { return config_; }

  // Replaces the location (after the redirect rule), as a queued event; the last request before it is
  // handled wins.
  void go(const QString& location);
  // Runs the redirect rule again for the current location, as a queued event.
  void refresh();

  // The state a navigation to `location` ends in: matching and redirects, without moving.
  RouteState resolve(const QString& location) const;

 Q_SIGNALS:
  // The location changed: the view shows the page of state().
  void navigated();

 private:
  RouteState match(const QString& location) const;
  void schedule();
  void handlePending();
  void moveTo(RouteState next);

  RouterConfig config_;
  RouteState state_;
  std::optional<QString> pendingGo_;
  bool pendingRefresh_ = false;
  bool scheduled_ = false;
  Listenable::ListenerId refreshListener_ = 0;
};

}  // namespace router
