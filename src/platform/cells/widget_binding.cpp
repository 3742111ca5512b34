#include "platform/cells/widget_binding.h"

namespace cells {

namespace {

// A child object of the owner: deleted with it, and with it the subscription.
class SubscriptionHolder final : public QObject {
 public:
  SubscriptionHolder(QObject* owner, Subscription sub) : QObject(owner), sub_(std::move(sub)) {}

 private:
  Subscription sub_;
};

}  // namespace

void bindToLifetime(QObject* owner, Subscription sub) {
  Q_ASSERT(owner);
  new SubscriptionHolder(owner, std::move(sub));
}

}  // namespace cells
