#pragma once

// The print-queue road of the printer service: find the queue of a USB device and send all copies to it
// as one raw job. Windows uses PowerShell and winspool; Linux uses sysfs and CUPS.
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QString>

#include "platform/process/process_runner.h"
#include "services/usb/cups_settings.h"
#include "services/usb/cups_spooler.h"
#include "services/usb/native_worker.h"
#include "services/usb/usb_identifier.h"
#include "services/usb/windows_spooler.h"

namespace usb {

class SpoolerRoad {
 public:
  virtual ~SpoolerRoad() = default;
  // The queue of the device, or none. Never fails. `deviceKey` is the canonical identifier.
  virtual QCoro::Task<std::optional<QString>> findQueue(QString deviceKey, UsbVidPid ids) = 0;
  // One raw job of all copies; fails with PrinterException or another error unchanged.
  virtual QCoro::Task<void> print(QString deviceKey, QString queueName, int copies, QString zpl) = 0;
  // The sentence for a device that has no queue here and cannot be opened over USB either: it names where
  // this system's queues are set up. `deviceKey` is the canonical identifier.
  virtual QString missingQueueMessage(const QString& deviceKey) const = 0;
};

class WindowsSpoolerRoad final : public SpoolerRoad {
 public:
  WindowsSpoolerRoad(std::shared_ptr<process::ProcessRunner> runner, std::shared_ptr<NativeWorker> worker,
                     std::shared_ptr<WinspoolBinding> binding);
  QCoro::Task<std::optional<QString>> findQueue(QString deviceKey, UsbVidPid ids) override;
  QCoro::Task<void> print(QString deviceKey, QString queueName, int copies, QString zpl) override;
  QString missingQueueMessage(const QString& deviceKey) const override;

 private:
  std::shared_ptr<process::ProcessRunner> runner_;
  std::shared_ptr<NativeWorker> worker_;
  std::shared_ptr<WinspoolBinding> binding_;
};

#ifndef _WIN32
class CupsSpoolerRoad final : public SpoolerRoad {
 public:
  CupsSpoolerRoad(CupsSettings settings, std::shared_ptr<NativeWorker> worker,
                  std::shared_ptr<CupsBinding> binding = std::make_shared<CupsBinding>());
  QCoro::Task<std::optional<QString>> findQueue(QString deviceKey, UsbVidPid ids) override;
  QCoro::Task<void> print(QString deviceKey, QString queueName, int copies, QString zpl) override;
  QString missingQueueMessage(const QString& deviceKey) const override;

 private:
  CupsSettings settings_;
  std::shared_ptr<NativeWorker> worker_;
  std::shared_ptr<CupsBinding> binding_;
};
#endif

}  // namespace usb
