#pragma once

// The Windows spooler road: the PowerShell lookup of the print queue of a USB device and one RAW job
// through winspool. The logic is plain code over a function table and a process runner, so it is built
// and tested everywhere; only the table's binding is Windows-only.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include "platform/process/process_runner.h"
#include "services/usb/winspool_api.h"

namespace usb {

class NativeWorker;

// The queue lookup counts as "no queue" after this long; the child is killed.
inline constexpr std::chrono::milliseconds kQueueLookupTimeBound{8000};

// The lookup script for one device. Only the two numbers reach it, written as four hex digits.
QString windowsQueueLookupScript(std::uint16_t vendorId, std::uint16_t productId);

// The queue name of a lookup answer, or none.
std::optional<QString> parseWindowsVidPidPrinterJson(const QString& json);

// Never fails: a failed, timed-out or unusable lookup gives none.
QCoro::Task<std::optional<QString>> findWindowsPrinterNameByVidPid(process::ProcessRunner& runner,
                                                                   std::uint16_t vendorId,
                                                                   std::uint16_t productId);

// sendRawJob (winspool_raw_job.h) of the payload, its failure sentence thrown as PrinterException.
// Synchronous.
void printRawViaWinspool(const WinspoolApi& api, const QString& queueName, const QByteArray& payload);

// Binds the spooler table once, under a lock, on first use; a failed binding keeps nothing, so the next
// print tries again.
class WinspoolBinding {
 public:
  using Binder = std::function<std::shared_ptr<const WinspoolApi>()>;
  explicit WinspoolBinding(Binder binder = &bindWinspoolApi) : binder_(std::move(binder)) {}
  std::shared_ptr<const WinspoolApi> get();

 private:
  Binder binder_;
  std::mutex mutex_;
  std::shared_ptr<const WinspoolApi> api_;
};

// Builds the payload of all copies (refusing what WritePrinter cannot take before anything is opened),
// then runs the RAW job on the worker under `deviceKey`.
QCoro::Task<void> printViaWindowsSpooler(NativeWorker& worker, WinspoolBinding& binding, QString deviceKey,
                                         QString queueName, int copies, QString zpl);

}  // namespace usb
