/*
 * Finds the Windows print queue that belongs to a USB device and sends it a RAW job. The two
 * halves are separate: findWindowsPrinterNameByVidPid runs a PowerShell script and reads the queue
 * name from its JSON, and printViaWindowsSpooler takes a queue name and prints. Printing builds
 * the whole payload first, then hands a job to the worker, which fetches the function table from
 * WinspoolBinding and calls printRawViaWinspool. A failed lookup ends quietly as none, whereas a
 * failed print is thrown as PrinterException.
 */
#include "services/usb/windows_spooler.h"

#include <string>

#include <QJsonDocument>
#include <QJsonObject>

#include "platform/text/text.h"
#include "services/usb/native_worker.h"
#include "services/usb/print_payload.h"
#include "services/usb/printer_exception.h"
#include "services/usb/windows_pnp_discovery.h"
#include "services/usb/winspool_raw_job.h"

namespace usb {

namespace {

// Sixteen bits never need more than four digits, so the result has exactly four: 0x120 gives
// "0120".
QString fourHex(std::uint16_t v) {
  return QString::number(v, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

}  // namespace

QString windowsQueueLookupScript(std::uint16_t vendorId, std::uint16_t productId) {
  // The digits are written as JSON string literals; they come from numbers, never from stored text.
  const QString vendor = QStringLiteral("\"") + fourHex(vendorId) + QStringLiteral("\"");
  const QString product = QStringLiteral("\"") + fourHex(productId) + QStringLiteral("\"");
  // For 0x0A5F and 0x0120 the pattern accepts USB\VID_0A5F&PID_0120 followed by a backslash or the
  // end, so an interface entry that goes on with &MI_00 is not taken for the device. The script
  // then walks the device's children, stops at the first printer child with a name, and prefers
  // the name Get-Printer reports over the child's own. The two-argument arg() fills both places in
  // one pass; another %1 or %2 added to this text would be replaced as well.
  return QStringLiteral(
             "$ErrorActionPreference = 'SilentlyContinue'\n"
             "[Console]::OutputEncoding = [System.Text.Encoding]::UTF8\n"
             "$vendorDigits = %1\n"
             "$productDigits = %2\n"
             "$pattern = '^USB\\\\VID_' + $vendorDigits + '&PID_' + $productDigits + '(\\\\|$)'\n"
             "$usb = Get-PnpDevice -PresentOnly | Where-Object { $_.InstanceId -match $pattern } | "
             "Select-Object -First 1\n"
             "if (-not $usb) {\n"
             "  [PSCustomObject]@{ printerName = $null; reason = 'usb_not_found' } | ConvertTo-Json "
             "-Compress\n"
             "  exit 0\n"
             "}\n"
             "$children = @()\n"
             "try {\n"
             "  $property = Get-PnpDeviceProperty -InstanceId $usb.InstanceId -KeyName "
             "'DEVPKEY_Device_Children' "
             "-ErrorAction Stop\n"
             "  if ($property.Data) { $children = @($property.Data) }\n"
             "} catch {\n"
             "  $children = @()\n"
             "}\n"
             "$answer = $null\n"
             "foreach ($childId in $children) {\n"
             "  if ([string]::IsNullOrEmpty($childId)) { continue }\n"
             "  $child = Get-PnpDevice -InstanceId $childId -ErrorAction SilentlyContinue\n"
             "  if (-not $child) {\n"
             "    $child = Get-PnpDevice -PresentOnly | Where-Object { $_.InstanceId -ieq $childId } | "
             "Select-Object -First 1\n"
             "  }\n"
             "  if (-not $child) { continue }\n"
             "  if ($child.Class -eq 'Printer' -or $child.InstanceId -like 'USBPRINT\\*') {\n"
             "    $name = $child.FriendlyName\n"
             "    if ([string]::IsNullOrEmpty($name)) { continue }\n"
             "    $queue = Get-Printer -Name $name -ErrorAction SilentlyContinue\n"
             "    if ($queue) { $answer = $queue.Name } else { $answer = $name }\n"
             "    break\n"
             "  }\n"
             "}\n"
             "if ($answer) {\n"
             "  [PSCustomObject]@{ printerName = $answer; usbInstanceId = $usb.InstanceId } | ConvertTo-Json "
             "-Compress\n"
             "} else {\n"
             "  [PSCustomObject]@{ printerName = $null; reason = 'usbprint_child_not_found'; "
             "usbInstanceId = $usb.InstanceId } | ConvertTo-Json -Compress\n"
             "}\n")
      .arg(vendor, product);
}

std::optional<QString> parseWindowsVidPidPrinterJson(const QString& json) {
  const QString trimmed = text::trim(json);
  if (trimmed.isEmpty()) return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(trimmed.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  const QJsonValue name = doc.object().value(QStringLiteral("printerName"));
  // Both "not found" answers of the script carry a null printerName, so they end here; their
  // reason member is not read.
  if (!name.isString()) return std::nullopt;
  const QString t = text::trim(name.toString());
  if (t.isEmpty()) return std::nullopt;
  return t;
}

// The runner is held by reference across the suspension, so it must outlive the returned task.
QCoro::Task<std::optional<QString>> findWindowsPrinterNameByVidPid(process::ProcessRunner& runner,
                                                                   std::uint16_t vendorId,
                                                                   std::uint16_t productId) {
  try {
    const QStringList args = powerShellArguments(windowsQueueLookupScript(vendorId, productId));
    const process::ProcessResult result =
        co_await runner.run(powerShellProgram(), args, kQueueLookupTimeBound);
    if (!result.succeeded()) co_return std::nullopt;
    co_return parseWindowsVidPidPrinterJson(result.standardOutput);
  } catch (...) {
    co_return std::nullopt;
  }
}

void printRawViaWinspool(const WinspoolApi& api, const QString& queueName, const QByteArray& payload) {
  // The view points into the payload without copying it, which holds because sendRawJob finishes
  // before this function returns.
  const std::optional<std::string> failure =
      sendRawJob(api, queueName.toStdU16String(),
                 std::string_view(payload.constData(), static_cast<std::size_t>(payload.size())));
  if (failure) throw PrinterException(QString::fromStdString(*failure));
}

std::shared_ptr<const WinspoolApi> WinspoolBinding::get() {
  // The lock stays held while the binder runs, so callers arriving together wait and share one
  // table. If the binder throws, the guard releases the lock and api_ stays empty.
  std::lock_guard lock(mutex_);
  if (!api_) api_ = binder_();
  return api_;
}

QCoro::Task<void> printViaWindowsSpooler(NativeWorker& worker, WinspoolBinding& binding, QString deviceKey,
                                         QString queueName, int copies, QString zpl) {
  // Built before the worker is involved, so a payload that is refused never occupies it or touches
  // the spooler.
  QByteArray payload = spoolerPayload(zpl, copies, queueName);
  // The job owns its copies of the queue name and the bytes but refers to the binding, which must
  // therefore live until the job has run.
  std::function<void()> job = [&binding, queueName, payload = std::move(payload)] {
    // Binding happens inside the job, so loading the libraries is part of the worker's work. The
    // local pointer keeps them loaded until the print call returns.
    const auto api = binding.get();
    printRawViaWinspool(*api, queueName, payload);
  };
  co_await worker.run<void>(std::move(deviceKey), std::move(job));
}

}  // namespace usb
