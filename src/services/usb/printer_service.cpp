/*
 * Validates a print request, then chooses between the device's print queue and a direct libusb
 * write. The canonical identifier serves as the device key on both roads, and the parsed ids
 * select the queue or the device. USB is tried only when the lookup returns no queue. If the
 * device cannot be found there either, the error becomes the spooler road's sentence about the
 * missing queue.
 */
#include "services/usb/printer_service.h"

#include "services/usb/libusb_printer.h"
#include "services/usb/print_payload.h"
#include "services/usb/printer_exception.h"

namespace usb {

IoPrinterService::IoPrinterService(std::shared_ptr<SpoolerRoad> spooler,
                                   std::shared_ptr<LibusbBinding> libusb,
                                   std::shared_ptr<NativeWorker> worker)
    : spooler_(std::move(spooler)), libusb_(std::move(libusb)), worker_(std::move(worker)) {}

QCoro::Task<void> IoPrinterService::print(int copies, QString usbIdentifier, QString zpl) {
  // Only the normalised numbers go on from here: stored text never reaches a script or a request.
  const auto canonical = normalizeUsbIdentifier(usbIdentifier);
  if (!canonical) throw PrinterException(QStringLiteral("Identificador USB inválido"));
  // The dereference relies on usbVidPidOf accepting whatever normalizeUsbIdentifier returns; a
  // change to one format must be made in both.
  const UsbVidPid ids = *usbVidPidOf(*canonical);
  // Checked before the lookup, so a count of 0 starts no process and no native call.
  if (copies < 1) {
    throw PrinterException(QStringLiteral("Quantidade de cópias inválida: ") + QString::number(copies) +
                           QStringLiteral("."));
  }

  const std::optional<QString> queue = co_await spooler_->findQueue(*canonical, ids);
  if (queue) {
    // A queue found is final: its failures are not retried over USB.
    co_await spooler_->print(*canonical, *queue, copies, zpl);
    co_return;
  }

  QByteArray copyBytes = zplCopyBytes(zpl);
  checkUsbPayload(copyBytes, copies);
  // The job owns its binding and bytes because it runs on a pool thread. Calling get() inside it
  // also keeps the loading of libusb off the calling thread.
  std::function<void()> job = [libusb = libusb_, ids, copies, copyBytes = std::move(copyBytes)] {
    const auto api = libusb->get();
    printSyncLibusb(*api, ids.vendorId, ids.productId, copies, copyBytes);
  };
  bool notFoundViaUsb = false;
  try {
    co_await worker_->run<void>(*canonical, std::move(job));
  } catch (const PrinterException& e) {
    // The case is recognised by the message text, so rewording the libusb sentence without
    // changing kDeviceNotFoundViaUsb would let the original error through. Other errors, such as a
    // failed transfer, are rethrown unchanged.
    if (!e.message().contains(QString::fromUtf8(kDeviceNotFoundViaUsb))) throw;
    notFoundViaUsb = true;
  }
  if (notFoundViaUsb) throw PrinterException(spooler_->missingQueueMessage(*canonical));
}

std::unique_ptr<PrinterService> createPrinterService() { return createPrinterService(CupsSettings{}); }

std::unique_ptr<PrinterService> createPrinterService([[maybe_unused]] CupsSettings cups) {
  // Both roads share this worker. Two separate ones would each keep their own queues, and a
  // spooler job and a USB write for the same device could then overlap.
  auto worker = std::make_shared<NativeWorker>();
#ifdef _WIN32
  auto spooler = std::make_shared<WindowsSpoolerRoad>(std::make_shared<process::QProcessRunner>(), worker,
                                                      std::make_shared<WinspoolBinding>());
#else
  auto spooler = std::make_shared<CupsSpoolerRoad>(std::move(cups), worker);
#endif
  return std::make_unique<IoPrinterService>(std::move(spooler), std::make_shared<LibusbBinding>(),
                                            std::move(worker));
}

}  // namespace usb
