/*
 * Turns a raw discovery answer into the device list shown to the user. devicesFromAnswer parses
 * the ids, drops unreadable and repeated entries, has usbDeviceLabel choose a label for each
 * remaining one, and sorts by that label. The label choice also draws on the printer names of the
 * whole answer, because a device's own name may be only a generic driver text.
 */
#include "services/usb/usb_discovery.h"

#include <algorithm>

#include "platform/text/text.h"

namespace usb {

bool isGenericPrintSupportName(const QString& name) {
  const QString lower = text::toLower(name);
  // The fragment stops early so that it matches whatever ending the Portuguese word has.
  return lower.contains(QStringLiteral("usb printing support")) ||
         lower.contains(QStringLiteral("suporte de impress")) ||
         lower.contains(QStringLiteral("usb print support"));
}

QString usbDeviceLabel(const QString& trimmedName, const QString& trimmedManufacturer,
                       const QString& identifier, const QStringList& printerNames) {
  if (!trimmedName.isEmpty() && !isGenericPrintSupportName(trimmedName) &&
      trimmedName.toUpper() != QStringLiteral("USB COMPOSITE DEVICE")) {
    return trimmedName;
  }
  // With two or more printer names nothing tells which one belongs to this entry, so even a
  // generic name of its own is preferred.
  if (printerNames.size() == 1) return printerNames.front();
  if (!trimmedName.isEmpty()) return trimmedName;
  if (!trimmedManufacturer.isEmpty()) return trimmedManufacturer;
  return identifier;
}

UsbDeviceList devicesFromAnswer(const DiscoveryAnswer& answer) {
  UsbDeviceList devices;
  QStringList seen;
  for (const auto& entry : answer.devices) {
    const auto vendor = parseUsbHexId(entry.vendorId);
    const auto product = parseUsbHexId(entry.productId);
    if (!vendor || !product) continue;
    const QString id = formatUsbIdentifier(*vendor, *product);
    // Compares the formatted id, so "0123" and "123" count as the same vendor. Two units of one
    // model also collapse into one entry.
    if (seen.contains(id)) continue;
    seen.append(id);
    const QString name = entry.name ? text::trim(*entry.name) : QString();
    const QString manufacturer = entry.manufacturer ? text::trim(*entry.manufacturer) : QString();
    devices.append(UsbDevice{id, usbDeviceLabel(name, manufacturer, id, answer.printerNames)});
  }
  // Stable, so devices with equal labels keep their discovery order; otherwise deviceIdsDiffer
  // could report a change between two polls that found the same devices.
  std::stable_sort(devices.begin(), devices.end(), [](const UsbDevice& a, const UsbDevice& b) {
    return text::lessByCodeUnits(a.label, b.label);
  });
  return devices;
}

}  // namespace usb
