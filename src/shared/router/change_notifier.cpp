/*
 * Keeps listeners in the order added, under ids that are not reused, and calls them on request.
 */
#include "shared/router/change_notifier.h"

#include <algorithm>

namespace router {

Listenable::ListenerId ChangeNotifier::addListener(std::function<void()> fn) {
  const ListenerId id = next_++;
  listeners_.emplace_back(id, std::move(fn));
  return id;
}

void ChangeNotifier::removeListener(ListenerId id) {
  std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
}

void ChangeNotifier::notifyListeners() {
  // Iterates over a copy, since a listener may add or remove others and so reallocate the vector.
  const auto snapshot = listeners_;
  for (const auto& [id, fn] : snapshot) {
    const bool stillThere =
        std::any_of(listeners_.begin(), listeners_.end(), [id = id](const auto& l) { return l.first == id; });
    if (stillThere) fn();
  }
}

}  // namespace router
