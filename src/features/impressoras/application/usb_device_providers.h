#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <QCoroTask>

#include "platform/cells/cells.h"
#include "services/usb/usb_device_service.h"

namespace impressoras {

using UsbDeviceServiceFactory = std::function<std::shared_ptr<usb::UsbDeviceService>()>;

// Replaces how the one discovery service is made (tests put a scripted device source behind it); an empty
// factory restores the platform's. Cells already built keep the service they got.
void installUsbDeviceServiceFactory(UsbDeviceServiceFactory factory);

// The one discovery service of the run.
extern const cells::Cell<std::shared_ptr<usb::UsbDeviceService>> usbDeviceServiceProvider;
// The connected devices: no value until the first query answers, then the last published list. The first
// read starts the polling, which lasts as long as the container.
extern const cells::StreamCell<usb::UsbDeviceList> connectedUsbDevicesProvider;

// The latest device list, or the empty list while none has arrived. Reading starts the polling.
usb::UsbDeviceList latestConnectedUsbDevices(cells::Container& container);

// Whether a device list has arrived. Reading starts the polling.
bool connectedUsbDevicesArrived(cells::Container& container);

// The device list a print decides from: the latest one, or, while none has arrived (the first query of a
// fresh start is still running), the first one, awaited within the discovery's own time bound; the empty
// list only when that bound passes without one.
QCoro::Task<usb::UsbDeviceList> connectedUsbDevicesForPrint(cells::Container& container);

// How long connectedUsbDevicesForPrint waits for the first list: the discovery query's own bound.
std::chrono::milliseconds firstDeviceListBound();

}  // namespace impressoras
