/*
 * Binds the libusb functions into a table and hands it out under shared ownership. LibusbBinding
 * sits on top: get() runs the loader until it succeeds once and then returns the same table, with
 * both of its methods under one mutex. loadLibusb reports failure as null, which get() turns into
 * PrinterException.
 */
#include "services/usb/libusb_api.h"

#include "platform/native/native_library.h"
#include "services/usb/printer_exception.h"

namespace usb {

namespace {

struct LoadedLibusb {
  native::NativeLibrary library;
  LibusbApi api{};
};

}  // namespace

std::vector<std::string> libusbFileNames() {
#ifdef _WIN32
  return {"libusb-1.0.dll"};
#else
  return {"libusb-1.0.so.0"};
#endif
}

std::shared_ptr<const LibusbApi> loadLibusb(const std::vector<std::string>& fileNames) {
  auto loaded = std::make_shared<LoadedLibusb>();
  auto& lib = loaded->library;
  if (!lib.open(fileNames)) return nullptr;
  auto& api = loaded->api;
  // Stops at the first missing function; the partly filled table is then discarded.
  const bool ok = lib.bind(api.init, "libusb_init") && lib.bind(api.exit, "libusb_exit") &&
                  lib.bind(api.openDeviceWithVidPid, "libusb_open_device_with_vid_pid") &&
                  lib.bind(api.close, "libusb_close") &&
                  lib.bind(api.setAutoDetachKernelDriver, "libusb_set_auto_detach_kernel_driver") &&
                  lib.bind(api.getDevice, "libusb_get_device") &&
                  lib.bind(api.getActiveConfigDescriptor, "libusb_get_active_config_descriptor") &&
                  lib.bind(api.freeConfigDescriptor, "libusb_free_config_descriptor") &&
                  lib.bind(api.claimInterface, "libusb_claim_interface") &&
                  lib.bind(api.releaseInterface, "libusb_release_interface") &&
                  lib.bind(api.bulkTransfer, "libusb_bulk_transfer") &&
                  lib.bind(api.strerror, "libusb_strerror") && lib.bind(api.errorName, "libusb_error_name");
  if (!ok) return nullptr;
  // Shares ownership of the whole LoadedLibusb while pointing at its table, so the function
  // pointers stay valid for as long as a copy exists.
  return std::shared_ptr<const LibusbApi>(loaded, &loaded->api);
}

std::shared_ptr<const LibusbApi> LibusbBinding::get() {
  std::lock_guard lock(mutex_);
  if (!api_) api_ = loader_();
  if (!api_)
    throw PrinterException(QStringLiteral("Biblioteca libusb não encontrada. Instale libusb no sistema."));
  return api_;
}

// Only looks and never loads: false until a get() has succeeded. It waits while another thread is
// loading.
bool LibusbBinding::isBound() {
  std::lock_guard lock(mutex_);
  return api_ != nullptr;
}

}  // namespace usb
