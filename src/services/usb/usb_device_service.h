#pragma once

// Discovery of the connected USB devices and the polling that keeps the list fresh. A watch is one
// polling loop: it queries at once, publishes the first result, then queries again `pollInterval` after
// each query ends and publishes only when the sequence of identifiers changed. A stream cell wraps it by
// subscribing on build and dropping the subscription on dispose.
#include <chrono>
#include <functional>
#include <memory>

#include <QCoroTask>

#include "platform/time/scheduler.h"
#include "services/usb/usb_discovery.h"

namespace usb {

// Ends its watch when destroyed; a query still running then is ignored when it ends.
class UsbDeviceSubscription {
 public:
  virtual ~UsbDeviceSubscription() = default;
};

using UsbDevicesListener = std::function<void(const UsbDeviceList&)>;

class UsbDeviceService {
 public:
  virtual ~UsbDeviceService() = default;
  // Starts a polling loop that calls `onDevices` (on the UI thread) with the first list and each change.
  // The first query starts at once, so a query that answers synchronously calls `onDevices` before this
  // returns.
  virtual std::unique_ptr<UsbDeviceSubscription> watchDevices(UsbDevicesListener onDevices) = 0;
  // One discovery query, run now. Never fails: every failure gives the empty list.
  virtual QCoro::Task<UsbDeviceList> listDevices() = 0;
};

class IoUsbDeviceService final : public UsbDeviceService {
 public:
  static constexpr std::chrono::milliseconds kDefaultPollInterval{2000};

  IoUsbDeviceService(std::shared_ptr<UsbDeviceSource> source, timekit::Scheduler& scheduler,
                     std::chrono::milliseconds pollInterval = kDefaultPollInterval);

  std::unique_ptr<UsbDeviceSubscription> watchDevices(UsbDevicesListener onDevices) override;
  QCoro::Task<UsbDeviceList> listDevices() override;

  std::chrono::milliseconds pollInterval() const { return pollInterval_; }

 private:
  std::shared_ptr<UsbDeviceSource> source_;
  timekit::Scheduler& scheduler_;
  std::chrono::milliseconds pollInterval_;
};

// True when the lists differ in length or in some position's id; labels are not compared.
bool deviceIdsDiffer(const UsbDeviceList& a, const UsbDeviceList& b);

// The platform's discovery (PowerShell on Windows, sysfs elsewhere) polled on the UI thread's timers.
std::unique_ptr<UsbDeviceService> createUsbDeviceService();

}  // namespace usb
