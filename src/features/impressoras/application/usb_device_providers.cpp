#include "features/impressoras/application/usb_device_providers.h"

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

}  // namespace impressoras
