#pragma once

// The USB identifier of a printer ("0x0A5F:0x0120") and the record of a connected device. Every
// comparison of identifiers goes through normalizeUsbIdentifier, so stored texts in other spellings
// still match.
#include <cstdint>
#include <optional>

#include <QCoroTask>
#include <QList>
#include <QString>

namespace usb {

// A device that is connected now. Equality looks at the identifier only: a new label is the same device.
struct UsbDevice {
  QString id;     // canonical identifier
  QString label;  // what the user sees

  friend bool operator==(const UsbDevice& a, const UsbDevice& b) { return a.id == b.id; }
};

using UsbDeviceList = QList<UsbDevice>;

// "0x" + vendor in upper-case hex padded to four digits + ":0x" + product the same way.
QString formatUsbIdentifier(std::uint64_t vendorId, std::uint64_t productId);

// Trimmed, lower-cased, first "0x" removed, rest read as hexadecimal; none for empty or non-hex text.
std::optional<std::uint64_t> parseUsbHexId(const QString& text);

// The canonical form of an accepted identifier ("^0x[0-9a-fA-F]{1,4}:0x[0-9a-fA-F]{1,4}$" after
// trimming), or none.
std::optional<QString> normalizeUsbIdentifier(const QString& text);

// Vendor and product of an identifier that normalises; none otherwise. Both fit 16 bits.
struct UsbVidPid {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
};
std::optional<UsbVidPid> usbVidPidOf(const QString& usbIdentifier);

bool isPrinterOnline(const QString& usbIdentifier, const UsbDeviceList& devices);

// The print use case's reachability test: completes with isPrinterOnline of its arguments.
QCoro::Task<bool> isPrinterReachable(QString usbIdentifier, UsbDeviceList connectedDevices);

}  // namespace usb
