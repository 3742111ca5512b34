/*
 * Asks PowerShell for the connected USB devices and print queues and turns its JSON answer into a
 * device list. WindowsPnpDeviceSource::query runs the script through the process runner,
 * parseWindowsPnpAnswer splits the output into printer names and device entries, and
 * devicesFromAnswer makes the final list from them. The member names the script writes (devices,
 * printers, name, manufacturer, vendorId, productId) are the ones the parser looks up, so both
 * sides must change together. The parsing functions may throw, but query turns every exception
 * into an empty list.
 */
#include "services/usb/windows_pnp_discovery.h"

#include <cmath>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include "platform/text/text.h"

namespace usb {

namespace {

// A JSON value read as text the way the answer's ids are: null and absent are empty, other non-texts
// are their printed form.
QString printedForm(const QJsonValue& v) {
  switch (v.type()) {
    case QJsonValue::String:
      return v.toString();
    case QJsonValue::Null:
    case QJsonValue::Undefined:
      return {};
    case QJsonValue::Bool:
      return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
      const double d = v.toDouble();
      // Whole numbers of the 64-bit range print without a fraction; converting one beyond it is undefined.
      constexpr double kLimit = 9223372036854775808.0;  // 2^63
      // The upper bound is exclusive because 2^63 itself does not fit a qint64, while -2^63 does.
      // 2655.0 prints as "2655"; 2.5 fails the trunc test and keeps its fraction.
      if (d >= -kLimit && d < kLimit && d == std::trunc(d)) return QString::number(static_cast<qint64>(d));
      return QString::number(d);
    }
    case QJsonValue::Array:
      return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
      return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
  }
  return {};
}

// A name member: text, or none when absent or null; anything else is a malformed answer.
std::optional<QString> optionalText(const QJsonObject& o, const QString& key) {
  const QJsonValue v = o.value(key);
  if (v.isUndefined() || v.isNull()) return std::nullopt;
  if (!v.isString())
    throw DiscoveryFormatError("discovery answer: \"" + key.toStdString() + "\" is not text");
  return v.toString();
}

// Accepts both shapes a member can have: an array gives its object elements in order, and a single
// object counts as a list of one. Other elements are skipped, and a missing member gives an empty
// list, so callers can loop without checking.
QList<QJsonObject> objectsOf(const QJsonValue& v) {
  QList<QJsonObject> out;
  if (v.isArray()) {
    for (const auto& element : v.toArray()) {
      if (element.isObject()) out.append(element.toObject());
    }
  } else if (v.isObject()) {
    out.append(v.toObject());
  }
  return out;
}

}  // namespace

QString powerShellProgram() { return QStringLiteral("powershell.exe"); }

// The script goes last because PowerShell takes everything after -Command as the command text.
QStringList powerShellArguments(const QString& script) {
  return {QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"), QStringLiteral("-ExecutionPolicy"),
          QStringLiteral("Bypass"),     QStringLiteral("-Command"),        script};
}

QString windowsPnpDiscoveryScript() {
  // Output is switched to UTF-8 before anything is written, so names with accents leave in that
  // encoding. The -cmatch test fills $Matches, from which the two groups of four digits become the
  // ids, as text. The @( ) around each query keeps none or one result an array, and -Depth 4
  // leaves room for the objects nested inside the two lists.
  return QStringLiteral(
      "$ErrorActionPreference = 'SilentlyContinue'\n"
      "[Console]::OutputEncoding = [System.Text.Encoding]::UTF8\n"
      "$devices = @(Get-PnpDevice -PresentOnly | Where-Object { $_.InstanceId -match '^USB\\\\VID_' } | "
      "ForEach-Object {\n"
      "  if ($_.InstanceId -cmatch 'VID_([0-9A-Fa-f]{4})&PID_([0-9A-Fa-f]{4})') {\n"
      "    [PSCustomObject]@{ name = $_.FriendlyName; manufacturer = $_.Manufacturer; "
      "vendorId = $Matches[1]; productId = $Matches[2] }\n"
      "  }\n"
      "})\n"
      "$printers = @(Get-PnpDevice -PresentOnly -Class Printer | Where-Object { $_.InstanceId -like "
      "'USBPRINT\\*' } | "
      "ForEach-Object {\n"
      "  [PSCustomObject]@{ name = $_.FriendlyName }\n"
      "})\n"
      "[PSCustomObject]@{ devices = $devices; printers = $printers } | ConvertTo-Json -Compress -Depth 4\n");
}

DiscoveryAnswer parseWindowsPnpAnswer(const QString& json) {
  DiscoveryAnswer answer;
  const QString trimmed = text::trim(json);
  if (trimmed.isEmpty()) return answer;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(trimmed.toUtf8(), &error);
  // Broken JSON and a valid document that is not an object are treated like no output at all:
  // nothing found, no exception.
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return answer;
  const QJsonObject root = doc.object();

  for (const auto& printer : objectsOf(root.value(QStringLiteral("printers")))) {
    const auto name = optionalText(printer, QStringLiteral("name"));
    // A queue without a usable name adds nothing to the answer, so it is dropped, whereas a device
    // below is kept even when its name is missing.
    if (!name) continue;
    const QString t = text::trim(*name);
    if (!t.isEmpty()) answer.printerNames.append(t);
  }
  for (const auto& device : objectsOf(root.value(QStringLiteral("devices")))) {
    DiscoveryEntry entry;
    // Ids are read leniently and names strictly: a vendorId given as the number 1234 becomes
    // "1234", but a name given as a number throws and discards the whole answer.
    entry.vendorId = printedForm(device.value(QStringLiteral("vendorId")));
    entry.productId = printedForm(device.value(QStringLiteral("productId")));
    entry.name = optionalText(device, QStringLiteral("name"));
    entry.manufacturer = optionalText(device, QStringLiteral("manufacturer"));
    answer.devices.append(std::move(entry));
  }
  return answer;
}

UsbDeviceList parseWindowsPnpUsbJson(const QString& json) {
  return devicesFromAnswer(parseWindowsPnpAnswer(json));
}

WindowsPnpDeviceSource::WindowsPnpDeviceSource(std::shared_ptr<process::ProcessRunner> runner)
    : runner_(std::move(runner)) {}

QCoro::Task<UsbDeviceList> WindowsPnpDeviceSource::query() {
  // The try spans the parsing as well as the process run, so a DiscoveryFormatError ends as an
  // empty list too. A caller therefore cannot tell a failed query from one that found no device.
  try {
    const QStringList args = powerShellArguments(windowsPnpDiscoveryScript());
    const process::ProcessResult result =
        co_await runner_->run(powerShellProgram(), args, kDiscoveryTimeBound);
    if (!result.succeeded()) co_return UsbDeviceList{};
    co_return parseWindowsPnpUsbJson(result.standardOutput);
  } catch (...) {
    co_return UsbDeviceList{};
  }
}

}  // namespace usb
