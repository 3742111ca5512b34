#include "features/impressoras/application/usb_device_providers.h"

#include <coroutine>

#include "platform/time/scheduler.h"
#include "services/usb/windows_pnp_discovery.h"

namespace impressoras {

namespace {
UsbDeviceServiceFactory& installedFactory() {
  static UsbDeviceServiceFactory factory;
  return factory;
}
}  // namespace

void installUsbDeviceServiceFactory(UsbDeviceServiceFactory factory) {
  installedFactory() = std::move(factory);
}

const cells::Cell<std::shared_ptr<usb::UsbDeviceService>> usbDeviceServiceProvider([](cells::Ref&) {
  if (const auto& factory = impressoras::installedFactory(); factory) return factory();
  return std::shared_ptr<usb::UsbDeviceService>(usb::createUsbDeviceService());
});

// Prints read the latest list without watching it, so the polling, once started, runs for the whole run.
const cells::StreamCell<usb::UsbDeviceList> connectedUsbDevicesProvider(
    [](cells::Ref& ref) {
      std::shared_ptr<usb::UsbDeviceService> service = ref.watch(usbDeviceServiceProvider);
      return cells::Stream<usb::UsbDeviceList>([service](cells::Sink<usb::UsbDeviceList> sink) {
        std::shared_ptr<usb::UsbDeviceSubscription> watch =
            service->watchDevices([sink](const usb::UsbDeviceList& devices) { sink.add(devices); });
        return std::function<void()>([watch]() mutable { watch.reset(); });
      });
    },
    cells::Disposal::Never);

usb::UsbDeviceList latestConnectedUsbDevices(cells::Container& container) {
  return container.read(connectedUsbDevicesProvider).valueOr({});
}

bool connectedUsbDevicesArrived(cells::Container& container) {
  return !container.read(connectedUsbDevicesProvider).isLoading();
}

std::chrono::milliseconds firstDeviceListBound() {
  // The query gives up by itself at its bound; the margin covers starting it and handing its list over.
  return usb::kDiscoveryTimeBound + std::chrono::milliseconds(2000);
}

namespace {

// One waiting coroutine, resumed once: by the first list (kept here) or by the bound, whichever comes first.
// Resumed on a later turn of the event loop, never from inside the cell's notification.
struct FirstListWait {
  std::coroutine_handle<> waiter;
  bool done = false;
  usb::UsbDeviceList devices;
  std::optional<timekit::Scheduler::TimerId> bound;

  static void finish(const std::shared_ptr<FirstListWait>& wait) {
    if (wait->done) return;
    wait->done = true;
    if (wait->bound) timekit::QtScheduler::instance().cancel(*wait->bound);
    wait->bound.reset();
    timekit::QtScheduler::instance().schedule(std::chrono::milliseconds(0), [wait] {
      if (auto h = std::exchange(wait->waiter, nullptr)) h.resume();
    });
  }
};

struct FirstListAwaiter {
  std::shared_ptr<FirstListWait> wait;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) { wait->waiter = h; }
  void await_resume() const noexcept {}
};

}  // namespace

QCoro::Task<usb::UsbDeviceList> connectedUsbDevicesForPrint(cells::Container& container) {
  if (connectedUsbDevicesArrived(container)) co_return latestConnectedUsbDevices(container);
  auto wait = std::make_shared<FirstListWait>();
  cells::Subscription arrival = container.listen(
      connectedUsbDevicesProvider, [wait](const cells::AsyncValue<usb::UsbDeviceList>& next) {
        if (next.isLoading() || wait->done) return;
        wait->devices = next.valueOr({});
        FirstListWait::finish(wait);
      });
  wait->bound = timekit::QtScheduler::instance().schedule(firstDeviceListBound(),
                                                          [wait] { FirstListWait::finish(wait); });
  FirstListAwaiter awaiter{wait};
  co_await awaiter;
  arrival.cancel();
  co_return wait->devices;
}

}  // namespace impressoras
