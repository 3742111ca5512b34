#pragma once

// The only place where ZPL leaves the application. A print looks up the print queue of the USB device
// and sends all copies there as one raw job; without a queue it writes to the device over libusb, one
// bulk transfer per copy. Native calls run on a worker thread, one job at a time per device, and each
// result comes back to the calling (UI) thread.
#include <memory>

#include <QCoroTask>
#include <QString>

#include "services/usb/cups_settings.h"
#include "services/usb/libusb_api.h"
#include "services/usb/native_worker.h"
#include "services/usb/spooler_road.h"

namespace usb {

class PrinterService {
 public:
  virtual ~PrinterService() = default;
  // Completes when the printer (or its queue) has taken the data; fails with PrinterException carrying
  // the sentence for the user, or with any other error unchanged.
  virtual QCoro::Task<void> print(int copies, QString usbIdentifier, QString zpl) = 0;
};

class IoPrinterService final : public PrinterService {
 public:
  IoPrinterService(std::shared_ptr<SpoolerRoad> spooler, std::shared_ptr<LibusbBinding> libusb,
                   std::shared_ptr<NativeWorker> worker);
  QCoro::Task<void> print(int copies, QString usbIdentifier, QString zpl) override;

  // Whether a libusb print has bound the library yet.
  bool libusbBound() const { return libusb_->isBound(); }

 private:
  std::shared_ptr<SpoolerRoad> spooler_;
  std::shared_ptr<LibusbBinding> libusb_;
  std::shared_ptr<NativeWorker> worker_;
};

// The platform's printer service: PowerShell and winspool on Windows, sysfs and CUPS elsewhere, and
// libusb loaded by file name on the first print that needs it.
std::unique_ptr<PrinterService> createPrinterService();
// Elsewhere than Windows, with the sysfs root and CUPS server given.
std::unique_ptr<PrinterService> createPrinterService(CupsSettings cups);

}  // namespace usb
