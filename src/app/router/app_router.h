#pragma once

// The application's router: the route table, the redirect rule and the cell that holds the router.
#include <functional>
#include <memory>
#include <optional>

#include <QString>

#include "platform/cells/cells.h"
#include "shared/core/app_context.h"
#include "shared/router/router.h"

namespace approuter {

// What the redirect rule knows of the user's workspace list when it asks.
enum class WorkspaceListState { Loading, FailedOrEmpty, HasWorkspaces };

// The redirect rule as a pure function of its inputs; the workspace list and the admin flag are asked for
// only when a row needs them. Gives the location to go to, or none to stay.
//   1 signed out, not an auth page            -> "/login"
//   2 signed in, an auth page                  -> "/fichelas"
//   3 signed out, an auth page                 -> stay
//   4 signed in, list still loading            -> stay
//   5 onboarding page, list failed or empty    -> stay
//   6 any other page, list failed or empty     -> "/workspaces/onboarding"
//   7 onboarding page, workspaces              -> "/fichelas"
//   8 "/membros", workspaces, not admin        -> "/fichelas"
//   9 otherwise                                -> stay
std::optional<QString> redirectFor(bool signedIn, const QString& path,
                                   const std::function<WorkspaceListState()>& workspaceList,
                                   const std::function<bool()>& isActiveWorkspaceAdmin);

// The rule over the cells, read at the moment it runs (never subscribed): the signed-in user from the
// auth-state cell, or the Authentication client's current user while that cell has no value.
std::optional<QString> redirectFromCells(cells::Container& container, const QString& path);

// The route table around `context` (its router is filled in once the router exists).
std::vector<router::RouteEntry> appRoutes(std::shared_ptr<core::AppContext> context);

// The one router of the run: start location "/fichelas", at most 5 redirects, refreshed by the sign-in
// state stream and the workspace cells.
extern const cells::Cell<std::shared_ptr<router::Router>> routerProvider;

}  // namespace approuter
