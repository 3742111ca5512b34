#pragma once

// Change notifiers that make the router evaluate its redirect rule again.
#include <vector>

#include "platform/cells/stream.h"
#include "shared/router/change_notifier.h"

namespace core {

// Notifies at every event of a stream (data or error, whatever it carries); never at construction.
class RouterRefreshStream : public router::ChangeNotifier {
 public:
  template <typename T>
  explicit RouterRefreshStream(const cells::Stream<T>& stream)
      : subscription_(stream.listen([this](const T&) { notifyListeners(); },
                                    [this](const std::exception_ptr&) { notifyListeners(); })) {}
  // Cancels the subscription; no notification follows.
  void dispose() { subscription_.cancel(); }

 private:
  cells::Subscription subscription_;
};

// Notifies its listeners whenever any of its sources does. Keeps no state of its own; it adds one listener to
// each source at construction, in order. Sources outlive it (the router's cell disposes them first).
class MultiListenable : public router::Listenable {
 public:
  explicit MultiListenable(std::vector<router::Listenable*> sources) {
    for (router::Listenable* source : sources) source->addListener([this] { relay_.notifyListeners(); });
  }
  ListenerId addListener(std::function<void()> fn) override { return relay_.addListener(std::move(fn)); }
  void removeListener(ListenerId id) override { relay_.removeListener(id); }

 private:
  router::ChangeNotifier relay_;
};

}  // namespace core
