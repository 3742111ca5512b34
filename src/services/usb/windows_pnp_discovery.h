#pragma once

// Device discovery on Windows: a PowerShell Plug and Play query whose JSON answer lists the USB devices
// and the USB print queues' devices. Plain Qt code, so it is built and tested everywhere with a fake
// process runner.
#include <chrono>
#include <memory>

#include "platform/process/process_runner.h"
#include "services/usb/usb_discovery.h"

namespace usb {

inline constexpr std::chrono::milliseconds kDiscoveryTimeBound{8000};

// The PowerShell program and its fixed arguments, with `script` as the one -Command argument.
QString powerShellProgram();
QStringList powerShellArguments(const QString& script);

QString windowsPnpDiscoveryScript();

// The discovery answer of one query's JSON text. Throws DiscoveryFormatError for a name that is neither
// text nor null; any other unusable text gives an empty answer.
DiscoveryAnswer parseWindowsPnpAnswer(const QString& json);

// The sorted UsbDevice list of one discovery answer (throws as parseWindowsPnpAnswer does).
UsbDeviceList parseWindowsPnpUsbJson(const QString& json);

class WindowsPnpDeviceSource final : public UsbDeviceSource {
 public:
  explicit WindowsPnpDeviceSource(std::shared_ptr<process::ProcessRunner> runner);
  QCoro::Task<UsbDeviceList> query() override;

 private:
  std::shared_ptr<process::ProcessRunner> runner_;
};

}  // namespace usb
