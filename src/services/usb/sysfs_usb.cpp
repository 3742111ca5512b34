/*
 * Reads the USB device tree that the kernel exposes as small text files and turns it into the
 * common discovery answer. listSysfsUsbDevices walks the root, reads each device's attributes and
 * looks among its subdirectories for a printer interface. sysfsDiscoveryAnswer then writes the
 * numbers back as hexadecimal text, so that devicesFromAnswer can apply the shared label and
 * ordering rules. Nothing is cached, so each query reads the tree again.
 */
#include "services/usb/sysfs_usb.h"

#include <algorithm>

#include <QDir>
#include <QFile>

#include "platform/text/text.h"

namespace usb {

namespace {

// Attribute files are tiny; anything larger is not what we expect to read.
QString readAttribute(const QString& path) {
  // A missing or unreadable attribute gives the same empty string as a blank one. Optional strings
  // may therefore be absent, while an empty id makes the caller skip the entry.
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return text::trim(QString::fromUtf8(f.read(4096)));
}

QStringList sortedEntries(const QDir& dir) {
  QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::NoSort);
  // Code-unit order does not depend on locale or directory order, so repeated scans agree; "1-10"
  // comes before "1-2".
  std::sort(names.begin(), names.end(), text::lessByCodeUnits);
  return names;
}

}  // namespace

QList<SysfsUsbDevice> listSysfsUsbDevices(const QString& root) {
  QList<SysfsUsbDevice> out;
  const QDir dir(root);
  if (!dir.exists()) return out;
  for (const QString& name : sortedEntries(dir)) {
    // Interfaces are "1-1:1.0"; root hubs are "usb1" and stand for the controller, not a device.
    if (name.contains(QLatin1Char(':')) || name.startsWith(QStringLiteral("usb"))) continue;
    const QString base = dir.filePath(name);
    const auto vendor = parseUsbHexId(readAttribute(base + QStringLiteral("/idVendor")));
    const auto product = parseUsbHexId(readAttribute(base + QStringLiteral("/idProduct")));
    // The range is checked before narrowing to 16 bits, where 0x12345 would silently turn into
    // 0x2345.
    if (!vendor || !product || *vendor > 0xFFFF || *product > 0xFFFF) continue;
    SysfsUsbDevice device;
    device.busPath = name;
    device.vendorId = static_cast<std::uint16_t>(*vendor);
    device.productId = static_cast<std::uint16_t>(*product);
    device.manufacturer = readAttribute(base + QStringLiteral("/manufacturer"));
    device.product = readAttribute(base + QStringLiteral("/product"));
    device.serial = readAttribute(base + QStringLiteral("/serial"));
    const QDir deviceDir(base);
    for (const QString& sub : sortedEntries(deviceDir)) {
      // The colon matters: for "1-1" it accepts the interface "1-1:1.0" but not "1-1.4", a
      // separate device plugged into that hub.
      if (!sub.startsWith(name + QLatin1Char(':'))) continue;
      const auto cls =
          parseUsbHexId(readAttribute(deviceDir.filePath(sub) + QStringLiteral("/bInterfaceClass")));
      // One printer interface is enough, so a multifunction device counts even if its other
      // interfaces have different classes.
      if (cls && *cls == 7) {
        device.hasPrinterInterface = true;
        break;
      }
    }
    out.append(std::move(device));
  }
  return out;
}

DiscoveryAnswer sysfsDiscoveryAnswer(const QList<SysfsUsbDevice>& devices) {
  DiscoveryAnswer answer;
  for (const auto& d : devices) {
    DiscoveryEntry entry;
    // Base 16 without padding: 0x0123 becomes "123", which parseUsbHexId reads back as the same
    // number.
    entry.vendorId = QString::number(d.vendorId, 16);
    entry.productId = QString::number(d.productId, 16);
    if (!d.product.isEmpty()) entry.name = d.product;
    if (!d.manufacturer.isEmpty()) entry.manufacturer = d.manufacturer;
    answer.devices.append(std::move(entry));
    // Repeats are kept on purpose: two identical printers give two names, which stops
    // usbDeviceLabel from treating the name as the only one.
    if (d.hasPrinterInterface) {
      const QString name = !d.product.isEmpty() ? d.product : d.manufacturer;
      if (!name.isEmpty()) answer.printerNames.append(name);
    }
  }
  return answer;
}

SysfsDeviceSource::SysfsDeviceSource(QString root) : root_(std::move(root)) {}

QCoro::Task<UsbDeviceList> SysfsDeviceSource::query() {
  try {
    // There is no await in here, so the query finishes before it returns and a watch delivers its
    // first list synchronously.
    co_return devicesFromAnswer(sysfsDiscoveryAnswer(listSysfsUsbDevices(root_)));
  } catch (...) {
    co_return UsbDeviceList{};
  }
}

}  // namespace usb
