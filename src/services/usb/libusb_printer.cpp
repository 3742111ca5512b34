/*
 * Sends copies of one byte block to a USB printer with blocking libusb calls. printSyncLibusb
 * opens the device by its ids, and claimAndWrite goes through the bulk OUT endpoints found in the
 * active configuration until an interface can be claimed. All copies go to that one endpoint.
 * Errors travel as PrinterException, and each level gives back what it took before passing them
 * on.
 */
#include "services/usb/libusb_printer.h"

#include <exception>
#include <vector>

#include "services/usb/printer_exception.h"

namespace usb {

namespace {

std::vector<UsbBulkOutEndpoint> discoverBulkOutEndpoints(const LibusbApi& api, libusb_device_handle* handle) {
  std::vector<UsbBulkOutEndpoint> out;
  libusb_device* device = api.getDevice(handle);
  libusb_config_descriptor* config = nullptr;
  // An unreadable configuration gives an empty list, which makes claimAndWrite use its fixed
  // places.
  if (api.getActiveConfigDescriptor(device, &config) != 0 || config == nullptr) return out;
  // Frees the descriptor on every way out, also when growing the list throws.
  struct Release {
    const LibusbApi& api;
    libusb_config_descriptor* config;
    ~Release() { api.freeConfigDescriptor(config); }
  } release{api, config};
  for (int i = 0; i < config->bNumInterfaces; ++i) {
    const libusb_interface& iface = config->interface[i];
    for (int a = 0; a < iface.num_altsetting; ++a) {
      const libusb_interface_descriptor& setting = iface.altsetting[a];
      for (int e = 0; e < setting.bNumEndpoints; ++e) {
        const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
        // The low two bits of the attributes hold the transfer type and the top bit of the address
        // the direction. Attributes 0x02 with address 0x01 is bulk OUT and kept; address 0x81 is
        // IN and skipped.
        if ((endpoint.bmAttributes & 3) == LIBUSB_TRANSFER_TYPE_BULK &&
            (endpoint.bEndpointAddress & 0x80) == 0) {
          out.push_back(UsbBulkOutEndpoint{setting.bInterfaceNumber, endpoint.bEndpointAddress});
        }
      }
    }
  }
  return out;
}

void bulkWrite(const LibusbApi& api, libusb_device_handle* handle, int endpointAddress,
               const QByteArray& bytes) {
  // libusb takes a non-const buffer for both directions; an OUT transfer only reads it.
  auto* buffer = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.constData()));
  int transferred = 0;
  const int rc = api.bulkTransfer(handle, static_cast<unsigned char>(endpointAddress), buffer,
                                  static_cast<int>(bytes.size()), &transferred, kBulkTransferTimeoutMs);
  // A partial transfer counts as sent, as the printer has taken what it could.
  if (rc == 0) return;
  if (rc == LIBUSB_ERROR_TIMEOUT)
    throw PrinterException(QStringLiteral("Timeout na comunicação com a impressora"));
  throw PrinterException(QStringLiteral("Falha ao enviar ZPL para impressora: ") +
                         libusbErrorMessage(api, rc));
}

void claimAndWrite(const LibusbApi& api, libusb_device_handle* handle, const QByteArray& copyBytes,
                   int copies) {
  std::vector<UsbBulkOutEndpoint> places = discoverBulkOutEndpoints(api, handle);
  // With nothing discovered, endpoint 0x01 is tried on interface 0 and then on interface 1.
  if (places.empty()) places = {UsbBulkOutEndpoint{0, 0x01}, UsbBulkOutEndpoint{1, 0x01}};
  QString lastClaimError;
  // Only a failed claim moves on to the next place. Once an interface is claimed, a write error
  // ends the print, as starting over elsewhere could print copies twice.
  for (const auto& place : places) {
    const int rc = api.claimInterface(handle, place.interfaceNumber);
    if (rc != 0) {
      lastClaimError = libusbErrorMessage(api, rc);
      continue;
    }
    try {
      // Each copy is a transfer with its own timeout. With zero copies the interface is claimed
      // and released and nothing is sent.
      for (int i = 0; i < copies; ++i) bulkWrite(api, handle, place.endpointAddress, copyBytes);
    } catch (...) {
      api.releaseInterface(handle, place.interfaceNumber);
      throw;
    }
    api.releaseInterface(handle, place.interfaceNumber);
    return;
  }
  throw PrinterException(QStringLiteral("Não foi possível acessar a impressora: ") + lastClaimError);
}

}  // namespace

QString libusbErrorMessage(const LibusbApi& api, int code) {
  const char* text = api.strerror(code);
  // Falls back to the symbolic error name, and to an empty text when there is none either.
  if (text == nullptr) text = api.errorName(code);
  return QString::fromUtf8(text ? text : "");
}

void printSyncLibusb(const LibusbApi& api, std::uint16_t vendorId, std::uint16_t productId, int copies,
                     const QByteArray& copyBytes) {
  // Uses the default context. A successful init is paired with one exit on each path below; a
  // failed one has nothing to undo.
  const int rc = api.init(nullptr);
  if (rc < 0) throw PrinterException(libusbErrorMessage(api, rc));
  libusb_device_handle* handle = api.openDeviceWithVidPid(nullptr, vendorId, productId);
  if (handle == nullptr) {
    api.exit(nullptr);
    throw PrinterException(QStringLiteral("Impressora ") + QString::fromUtf8(kDeviceNotFoundViaUsb));
  }
  // Held back so that closing and exit run after success and failure alike, the handle before the
  // context.
  std::exception_ptr failure;
  try {
    // Must precede the claim, since libusb detaches a kernel driver while claiming and reattaches
    // it on release. The result is ignored, so the claim is attempted even where this is not
    // supported.
    api.setAutoDetachKernelDriver(handle, 1);
    claimAndWrite(api, handle, copyBytes, copies);
  } catch (...) {
    failure = std::current_exception();
  }
  api.close(handle);
  api.exit(nullptr);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace usb
