#pragma once

// The direct USB road: open the device by vendor and product id, claim an interface with a bulk OUT
// endpoint and send one bulk transfer per copy. Synchronous; the printer service runs it on its worker.
#include <cstdint>

#include <QByteArray>
#include <QString>

#include "services/usb/libusb_api.h"

namespace usb {

inline constexpr unsigned int kBulkTransferTimeoutMs = 5000;

// The sentence part of "Impressora não encontrada via USB", which the printer service replaces.
inline constexpr const char* kDeviceNotFoundViaUsb = "não encontrada via USB";

struct UsbBulkOutEndpoint {
  int interfaceNumber = 0;
  int endpointAddress = 0;  // as in the descriptor, direction bit clear
  friend bool operator==(const UsbBulkOutEndpoint&, const UsbBulkOutEndpoint&) = default;
};

// libusb_strerror's text for `code`, or libusb_error_name's when it gives none.
QString libusbErrorMessage(const LibusbApi& api, int code);

// Sends `copies` transfers of `copyBytes`. Releases interface, device handle and context in reverse order
// of acquisition on every path, then throws PrinterException on failure.
void printSyncLibusb(const LibusbApi& api, std::uint16_t vendorId, std::uint16_t productId, int copies,
                     const QByteArray& copyBytes);

}  // namespace usb
