/*
 * Runs discovery queries on request or in a repeating watch. Each watch has one WatchLoop, shared
 * by its subscription and the polling coroutine, and a round schedules its successor only after
 * its own query and publication, so rounds never overlap. Destroying the subscription sets the
 * cancelled flag and removes a waiting timer; a round in progress sees the flag and stops. The
 * state has no lock, so the scheduler, the listener and the subscription must stay on one thread.
 */
#include "services/usb/usb_device_service.h"

#include <optional>

#include "platform/process/process_runner.h"
#include "services/usb/sysfs_usb.h"
#include "services/usb/windows_pnp_discovery.h"

namespace usb {

namespace {

struct WatchLoop {
  std::shared_ptr<UsbDeviceSource> source;
  // Not owned: the scheduler must outlive every watch, since the subscription's destructor may
  // still call it.
  timekit::Scheduler* scheduler = nullptr;
  std::chrono::milliseconds interval{};
  UsbDevicesListener listener;
  bool cancelled = false;
  // No value means nothing has been published yet, which differs from an empty list: a first
  // result without devices is still published.
  std::optional<UsbDeviceList> lastPublished;
  std::optional<timekit::Scheduler::TimerId> timer;
};

// Takes the source by value, so it stays alive until the query ends even if the service is
// destroyed meanwhile.
QCoro::Task<UsbDeviceList> safeQuery(std::shared_ptr<UsbDeviceSource> source) {
  try {
    co_return co_await source->query();
  } catch (...) {
    co_return UsbDeviceList{};
  }
}

// One round: query, publish on change, then schedule the next round. The coroutine holds the loop, the
// timer only a weak reference, so a cancelled watch ends at its next step.
QCoro::Task<void> pollOnce(std::shared_ptr<WatchLoop> loop) {
  UsbDeviceList devices = co_await safeQuery(loop->source);
  // The subscription may have been destroyed while the query was running.
  if (loop->cancelled) co_return;
  if (!loop->lastPublished || deviceIdsDiffer(*loop->lastPublished, devices)) {
    // Stored before the call, so the loop's state is already up to date if the listener ends the
    // watch.
    loop->lastPublished = devices;
    loop->listener(devices);
    // The listener may drop the subscription. Its destructor would then find no timer to cancel,
    // and without this check a new one would be scheduled afterwards.
    if (loop->cancelled) co_return;
  }
  std::weak_ptr<WatchLoop> weak = loop;
  loop->timer = loop->scheduler->schedule(loop->interval, [weak] {
    if (auto l = weak.lock()) {
      // This timer has fired; clearing its id keeps the destructor from cancelling a timer that no
      // longer exists.
      l->timer.reset();
      if (!l->cancelled) pollOnce(l);
    }
  });
}

class Subscription final : public UsbDeviceSubscription {
 public:
  explicit Subscription(std::shared_ptr<WatchLoop> loop) : loop_(std::move(loop)) {}
  ~Subscription() override {
    // The flag stops a round that is waiting for its query, and the cancel below stops one that is
    // waiting for its timer.
    loop_->cancelled = true;
    if (loop_->timer) loop_->scheduler->cancel(*loop_->timer);
    loop_->timer.reset();
  }

 private:
  std::shared_ptr<WatchLoop> loop_;
};

}  // namespace

bool deviceIdsDiffer(const UsbDeviceList& a, const UsbDeviceList& b) {
  if (a.size() != b.size()) return true;
  for (qsizetype i = 0; i < a.size(); ++i) {
    // Compares position by position, so the same two ids in swapped order count as a change, while
    // a new label that leaves the order alone does not.
    if (a[i].id != b[i].id) return true;
  }
  return false;
}

IoUsbDeviceService::IoUsbDeviceService(std::shared_ptr<UsbDeviceSource> source, timekit::Scheduler& scheduler,
                                       std::chrono::milliseconds pollInterval)
    : source_(std::move(source)), scheduler_(scheduler), pollInterval_(pollInterval) {}

std::unique_ptr<UsbDeviceSubscription> IoUsbDeviceService::watchDevices(UsbDevicesListener onDevices) {
  auto loop = std::make_shared<WatchLoop>();
  loop->source = source_;
  loop->scheduler = &scheduler_;
  loop->interval = pollInterval_;
  loop->listener = std::move(onDevices);
  pollOnce(loop);
  return std::make_unique<Subscription>(std::move(loop));
}

QCoro::Task<UsbDeviceList> IoUsbDeviceService::listDevices() { co_return co_await safeQuery(source_); }

std::unique_ptr<UsbDeviceService> createUsbDeviceService() {
#ifdef _WIN32
  auto source = std::make_shared<WindowsPnpDeviceSource>(std::make_shared<process::QProcessRunner>());
#else
  auto source = std::make_shared<SysfsDeviceSource>();
#endif
  return std::make_unique<IoUsbDeviceService>(std::move(source), timekit::QtScheduler::instance());
}

}  // namespace usb
