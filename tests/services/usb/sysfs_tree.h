/*
 * Turns a device description into small text files on disk, so that code reading USB attributes
 * can run without hardware. addSysfsDevice makes each folder before it hands a value to
 * writeSysfsFile, which does not create folders itself.
 */
#pragma once

// Lays out a USB device tree like /sys/bus/usb/devices for tests and benchmarks.
#include <cstdint>
#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QString>

namespace testsupport {

struct SysfsDeviceSpec {
  QString busPath;  // "1-1"
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  QString manufacturer;  // empty: no file
  QString product;
  QString serial;
  bool printerInterface = false;
};

// Replaces an existing file and ends the content with a line feed, as sysfs attributes do.
inline void writeSysfsFile(const QString& path, const QString& content) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw std::runtime_error("cannot write " + path.toStdString());
  f.write(content.toUtf8() + '\n');
}

inline void addSysfsDevice(const QString& root, const SysfsDeviceSpec& d) {
  const QString dir = root + QLatin1Char('/') + d.busPath;
  QDir().mkpath(dir);
  // Four lower-case hex digits without a prefix: 0x0120 is written as 0120.
  writeSysfsFile(dir + QStringLiteral("/idVendor"),
                 QString::number(d.vendorId, 16).rightJustified(4, QLatin1Char('0')));
  writeSysfsFile(dir + QStringLiteral("/idProduct"),
                 QString::number(d.productId, 16).rightJustified(4, QLatin1Char('0')));
  if (!d.manufacturer.isEmpty()) writeSysfsFile(dir + QStringLiteral("/manufacturer"), d.manufacturer);
  if (!d.product.isEmpty()) writeSysfsFile(dir + QStringLiteral("/product"), d.product);
  if (!d.serial.isEmpty()) writeSysfsFile(dir + QStringLiteral("/serial"), d.serial);
  // Interface 0 inside the device folder, as the kernel lays it out, plus its top-level twin.
  const QString iface = d.busPath + QStringLiteral(":1.0");
  // 07 is the USB class code for printers; ff is the vendor-specific class.
  const QString cls = d.printerInterface ? QStringLiteral("07") : QStringLiteral("ff");
  QDir().mkpath(dir + QLatin1Char('/') + iface);
  writeSysfsFile(dir + QLatin1Char('/') + iface + QStringLiteral("/bInterfaceClass"), cls);
  // A separate folder holding a copy of the class file, not a link to the one above.
  QDir().mkpath(root + QLatin1Char('/') + iface);
  writeSysfsFile(root + QLatin1Char('/') + iface + QStringLiteral("/bInterfaceClass"), cls);
}

}  // namespace testsupport
