#pragma once

// What one discovery query found, before it becomes a sorted UsbDevice list. The Windows query (PowerShell
// Plug and Play JSON) and the Linux one (sysfs) both fill a DiscoveryAnswer, so the label, de-duplication
// and ordering rules are one code path.
#include <optional>
#include <stdexcept>

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include "services/usb/usb_identifier.h"

namespace usb {

struct DiscoveryEntry {
  QString vendorId;  // hexadecimal text as found; read like parseUsbHexId
  QString productId;
  std::optional<QString> name;
  std::optional<QString> manufacturer;
};

struct DiscoveryAnswer {
  QList<DiscoveryEntry> devices;
  QStringList printerNames;  // names of printer devices; trimmed, none empty, repeats kept
};

// A discovery answer whose shape is wrong in a way the query must not paper over (a name that is neither
// text nor null). The query turns it into the empty list.
class DiscoveryFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "usb printing support", "suporte de impress" or "usb print support" in any case.
bool isGenericPrintSupportName(const QString& name);

// The label rule: own name unless generic, else the one printer name, else name, manufacturer, identifier.
QString usbDeviceLabel(const QString& trimmedName, const QString& trimmedManufacturer,
                       const QString& identifier, const QStringList& printerNames);

// Entries with unreadable ids are skipped, the first entry of an identifier wins, and the result is sorted
// by label in UTF-16 code-unit order.
UsbDeviceList devicesFromAnswer(const DiscoveryAnswer& answer);

// One discovery query. Never fails: every failure gives the empty list.
class UsbDeviceSource {
 public:
  virtual ~UsbDeviceSource() = default;
  virtual QCoro::Task<UsbDeviceList> query() = 0;
};

}  // namespace usb
