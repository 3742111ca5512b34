#pragma once

// The root view, titled "marvilo": it installs the theme on the application and shows the page of the
// router's current location. It owns the root container of state cells, in which every cell of the run
// lives; the router comes from `routerProvider` and is built once.
#include <memory>
#include <optional>

#include <QSize>
#include <QWidget>

#include "platform/cells/stream.h"

namespace cells {
class Container;
}
namespace router {
class RouterView;
}

class Marvilo : public QWidget {
  Q_OBJECT

 public:
  explicit Marvilo(std::unique_ptr<cells::Container> container, QWidget* parent = nullptr);
  ~Marvilo() override;

  cells::Container& container() const { return *container_; }
  // Null when the router could not be built (the page then says why).
  router::RouterView* routerView() const { return view_; }

  static inline const QString title = QStringLiteral("marvilo");
  // The smallest window whose layouts every screen holds (side navigation, top bars, the editors).
  static constexpr QSize minimumWindowSize{960, 600};

 private:
  std::unique_ptr<cells::Container> container_;
  router::RouterView* view_ = nullptr;
  // Tells a user who lost access to the active workspace which one it was, on whatever page follows.
  std::optional<cells::Subscription> lostWorkspace_;
};
