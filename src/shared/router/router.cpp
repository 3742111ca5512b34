/*
 * Resolves locations against the route table and keeps the resulting state. Requests from go() and
 * refresh() are only noted, then handled together in one queued event, which resolves the target
 * and emits navigated() if the state moved. The state points into the stored route table, so that
 * table must stay unchanged while the router lives.
 */
#include "shared/router/router.h"

#include <QMetaObject>
#include <QStringList>
#include <QUrl>

namespace router {

namespace {

// Cuts at "?" first, then at "#": "/log?x=1#y" and "/log#y?x" both give "/log".
QString pathOf(const QString& location) {
  const qsizetype end = location.indexOf(QLatin1Char('?'));
  QString path = end >= 0 ? location.left(end) : location;
  const qsizetype hash = path.indexOf(QLatin1Char('#'));
  return hash >= 0 ? path.left(hash) : path;
}

// Segment by segment: literal segments compare exactly, ":name" takes one non-empty segment.
bool matchPattern(const QString& pattern, const QString& path, QMap<QString, QString>& params) {
  const QStringList want = pattern.split(QLatin1Char('/'));
  const QStringList have = path.split(QLatin1Char('/'));
  if (want.size() != have.size()) return false;
  // Collected apart, so a pattern that fails halfway leaves the caller's params untouched.
  QMap<QString, QString> found;
  for (qsizetype i = 0; i < want.size(); ++i) {
    if (want[i].startsWith(QLatin1Char(':'))) {
      if (have[i].isEmpty()) return false;
      found.insert(want[i].mid(1), QUrl::fromPercentEncoding(have[i].toUtf8()));
    } else if (want[i] != have[i]) {
      return false;
    }
  }
  params = std::move(found);
  return true;
}

}  // namespace

Router::Router(RouterConfig config, QObject* parent) : QObject(parent), config_(std::move(config)) {
  // Set directly, without navigated(): a view must read state() once itself.
  state_ = resolve(config_.initialLocation);
  if (config_.refresh) refreshListener_ = config_.refresh->addListener([this] { refresh(); });
}

Router::~Router() {
  if (config_.refresh) config_.refresh->removeListener(refreshListener_);
}

RouteState Router::match(const QString& location) const {
  RouteState s;
  s.location = location;
  s.path = pathOf(location);
  for (const RouteEntry& entry : config_.routes) {
    if (const auto* route = std::get_if<Route>(&entry)) {
      if (matchPattern(route->pattern, s.path, s.params)) {
        s.pattern = route->pattern;
        s.route = route;
        return s;
      }
    } else {
      const auto& shell = std::get<ShellRoute>(entry);
      for (const Route& child : shell.routes) {
        if (matchPattern(child.pattern, s.path, s.params)) {
          s.pattern = child.pattern;
          s.route = &child;
          s.shell = &shell;
          return s;
        }
      }
    }
  }
  s.error = QStringLiteral("No route matches %1").arg(s.path);
  return s;
}

RouteState Router::resolve(const QString& location) const {
  RouteState s = match(location);
  if (!config_.redirect) return s;
  QStringList chain{location};
  for (int redirects = 0;; ++redirects) {
    const std::optional<QString> next = config_.redirect(s);
    if (!next || *next == s.location) return s;
    chain << *next;
    // With a limit of 5, five redirects are followed and a sixth ends here. The failed state keeps
    // the location first asked for, so a later refresh tries it again.
    if (redirects + 1 > config_.redirectLimit) {
      RouteState failed = match(location);
      failed.route = nullptr;
      failed.shell = nullptr;
      failed.pattern.clear();
      failed.params.clear();
      failed.error = QStringLiteral("Too many redirects: %1").arg(chain.join(QStringLiteral(" → ")));
      return failed;
    }
    s = match(*next);
  }
}

void Router::go(const QString& location) {
  pendingGo_ = location;
  schedule();
}

void Router::refresh() {
  pendingRefresh_ = true;
  schedule();
}

void Router::schedule() {
  if (scheduled_) return;
  scheduled_ = true;
  QMetaObject::invokeMethod(this, &Router::handlePending, Qt::QueuedConnection);
}

void Router::handlePending() {
  // Cleared before resolving, so a go() or refresh() made by the redirect rule queues a new event
  // instead of being lost. A pending go() also covers a pending refresh, as resolve() runs the
  // rule either way.
  scheduled_ = false;
  const QString target = pendingGo_.value_or(state_.location);
  pendingGo_.reset();
  pendingRefresh_ = false;
  moveTo(resolve(target));
}

void Router::moveTo(RouteState next) {
  // Arriving where we already are keeps the page as it is.
  if (next.location == state_.location && next.error == state_.error) return;
  state_ = std::move(next);
  Q_EMIT navigated();
}

}  // namespace router
