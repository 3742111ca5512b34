#pragma once

// Device discovery on Linux: the USB devices the kernel lists under /sys/bus/usb/devices. The root is a
// parameter so tests lay out a tree of their own.
#include <cstdint>

#include "services/usb/usb_discovery.h"

namespace usb {

inline constexpr const char* kDefaultSysfsUsbRoot = "/sys/bus/usb/devices";

struct SysfsUsbDevice {
  QString busPath;  // the entry's name, for example "1-1.4"
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  QString manufacturer;  // trimmed; empty when the device gives none
  QString product;
  QString serial;
  bool hasPrinterInterface = false;  // some interface of class 7 (printer)
};

// The devices under `root` in order of their entry names (root hubs and interface entries are not
// devices). An unreadable root gives the empty list.
QList<SysfsUsbDevice> listSysfsUsbDevices(const QString& root);

// The same answer the Windows query gives: product string as name, manufacturer string as manufacturer,
// and the names of the devices with a printer interface as printer names.
DiscoveryAnswer sysfsDiscoveryAnswer(const QList<SysfsUsbDevice>& devices);

class SysfsDeviceSource final : public UsbDeviceSource {
 public:
  explicit SysfsDeviceSource(QString root = QString::fromLatin1(kDefaultSysfsUsbRoot));
  QCoro::Task<UsbDeviceList> query() override;

 private:
  QString root_;
};

}  // namespace usb
