#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace router {

// Something that tells its listeners "something changed", without a value (the router's refresh source).
class Listenable {
 public:
  using ListenerId = std::uint64_t;
  virtual ~Listenable() = default;
  virtual ListenerId addListener(std::function<void()> fn) = 0;
  virtual void removeListener(ListenerId id) = 0;
};

// A Listenable that notifies when told to. Listeners run in the order they were added; a listener added or
// removed while notifying takes effect from the next notification (a removed one is not called any more).
class ChangeNotifier : public Listenable {
 public:
  ListenerId addListener(std::function<void()> fn) override;
  void removeListener(ListenerId id) override;
  void notifyListeners();
  bool hasListeners() const { return !listeners_.empty(); }

 private:
  ListenerId next_ = 1;
  std::vector<std::pair<ListenerId, std::function<void()>>> listeners_;
};

}  // namespace router
