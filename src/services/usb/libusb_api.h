#pragma once

// libusb 1.0 as a table of functions, opened at run time by file name, so the product runs without it
// and tests can stand a fake in its place. Only the header is used at build time.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <libusb-1.0/libusb.h>

namespace usb {

struct LibusbApi {
  decltype(&libusb_init) init;
  decltype(&libusb_exit) exit;
  decltype(&libusb_open_device_with_vid_pid) openDeviceWithVidPid;
  decltype(&libusb_close) close;
  decltype(&libusb_set_auto_detach_kernel_driver) setAutoDetachKernelDriver;
  decltype(&libusb_get_device) getDevice;
  decltype(&libusb_get_active_config_descriptor) getActiveConfigDescriptor;
  decltype(&libusb_free_config_descriptor) freeConfigDescriptor;
  decltype(&libusb_claim_interface) claimInterface;
  decltype(&libusb_release_interface) releaseInterface;
  decltype(&libusb_bulk_transfer) bulkTransfer;
  decltype(&libusb_strerror) strerror;
  decltype(&libusb_error_name) errorName;
};

// "libusb-1.0.dll" on Windows, "libusb-1.0.so.0" elsewhere.
std::vector<std::string> libusbFileNames();

// Opens libusb and binds every function; none when the library or a function is missing. The library
// stays loaded as long as the returned table lives.
std::shared_ptr<const LibusbApi> loadLibusb(const std::vector<std::string>& fileNames = libusbFileNames());

// Loads libusb once, under a lock, on the first print that needs it. A failed load keeps nothing, so the
// next print tries again; it throws PrinterException "Biblioteca libusb não encontrada. …".
class LibusbBinding {
 public:
  using Loader = std::function<std::shared_ptr<const LibusbApi>()>;
  explicit LibusbBinding(Loader loader = [] { return loadLibusb(); }) : loader_(std::move(loader)) {}
  std::shared_ptr<const LibusbApi> get();
  bool isBound();

 private:
  Loader loader_;
  std::mutex mutex_;
  std::shared_ptr<const LibusbApi> api_;
};

}  // namespace usb
