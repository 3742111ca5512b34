/*
 * Puts the two spooler systems behind one interface, so the printer service can look up a queue
 * and print to it without knowing the platform. The Windows road passes its process runner, worker
 * and binding to free functions. The CUPS road builds jobs that own copies of what they need and
 * runs them on the worker under the device key. A failed CUPS lookup counts as no queue, while a
 * failed print reaches the caller.
 */
#include "services/usb/spooler_road.h"

#include <stdexcept>

#include "services/usb/print_payload.h"

namespace usb {

WindowsSpoolerRoad::WindowsSpoolerRoad(std::shared_ptr<process::ProcessRunner> runner,
                                       std::shared_ptr<NativeWorker> worker,
                                       std::shared_ptr<WinspoolBinding> binding)
    : runner_(std::move(runner)), worker_(std::move(worker)), binding_(std::move(binding)) {}

QCoro::Task<std::optional<QString>> WindowsSpoolerRoad::findQueue(QString, UsbVidPid ids) {
  // The lookup goes through the process runner and not the worker, so the device key is not
  // needed. The coroutine reaches runner_ through this, so the road must outlive the task.
  co_return co_await findWindowsPrinterNameByVidPid(*runner_, ids.vendorId, ids.productId);
}

QCoro::Task<void> WindowsSpoolerRoad::print(QString deviceKey, QString queueName, int copies, QString zpl) {
  co_await printViaWindowsSpooler(*worker_, *binding_, std::move(deviceKey), std::move(queueName), copies,
                                  std::move(zpl));
}

QString WindowsSpoolerRoad::missingQueueMessage(const QString& deviceKey) const {
  return QStringLiteral("Impressora USB ") + deviceKey +
         QStringLiteral(" detectada, mas sem fila Windows (USBPRINT) associada. Confirme que ela aparece em "
                        "Configurações → Impressoras e scanners.");
}

#ifndef _WIN32
QString CupsSpoolerRoad::missingQueueMessage(const QString& deviceKey) const {
  return QStringLiteral("Impressora USB ") + deviceKey +
         QStringLiteral(" detectada, mas sem fila CUPS associada. Confirme que ela aparece em "
                        "Configurações → Impressoras ou em \"lpstat -v\".");
}

CupsSpoolerRoad::CupsSpoolerRoad(CupsSettings settings, std::shared_ptr<NativeWorker> worker,
                                 std::shared_ptr<CupsBinding> binding)
    : settings_(std::move(settings)), worker_(std::move(worker)), binding_(std::move(binding)) {}

QCoro::Task<std::optional<QString>> CupsSpoolerRoad::findQueue(QString deviceKey, UsbVidPid ids) {
  std::function<std::optional<QString>()> job = [binding = binding_, settings = settings_, ids] {
    const auto api = binding->get();
    // Without the CUPS library there can be no queue, and the empty answer sends the caller on to
    // USB.
    if (!api) return std::optional<QString>{};
    return findCupsQueueByVidPid(*api, settings, ids.vendorId, ids.productId);
  };
  try {
    // The await has to stay inside the try block: the worker rethrows the job's exception here,
    // and returning the task unawaited would let it escape.
    co_return co_await worker_->run<std::optional<QString>>(std::move(deviceKey), std::move(job));
  } catch (...) {
    // Even a PrinterException from the lookup ends here, because a broken CUPS must not prevent a
    // direct USB print.
    co_return std::nullopt;
  }
}

QCoro::Task<void> CupsSpoolerRoad::print(QString deviceKey, QString queueName, int copies, QString zpl) {
  // Built before the job is posted, so a bad count or an oversized job fails without taking a turn
  // in the device's queue.
  QByteArray payload = spoolerPayload(zpl, copies, queueName);
  std::function<void()> job = [binding = binding_, server = settings_.server, queueName,
                               payload = std::move(payload)] {
    const auto api = binding->get();
    // Unlike in findQueue this is an error: a queue has already been chosen, and returning quietly
    // would report a print that never happened.
    if (!api) throw std::runtime_error("libcups cannot be loaded");
    printRawViaCups(*api, server, queueName, payload);
  };
  co_await worker_->run<void>(std::move(deviceKey), std::move(job));
}

#endif

}  // namespace usb
