#pragma once

// What a screen needs from the application: the root container of state cells and the router to navigate
// with. Screens copy it when built; both live for the whole run.
#include <QString>

#include "platform/cells/cells.h"
#include "shared/router/router.h"

namespace core {

struct AppContext {
  cells::Container* container = nullptr;
  router::Router* router = nullptr;

  cells::Container& cells() const { return *container; }
  // Replaces the location (the redirect rule runs on it).
  void go(const QString& path) const {
    if (router) router->go(path);
  }
};

}  // namespace core
