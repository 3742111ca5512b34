/*
 * Brings USB identifier texts to one canonical spelling and answers questions on top of it.
 * normalizeUsbIdentifier checks the shape first, splits at the colon, reads both halves with
 * parseUsbHexId and writes them back through formatUsbIdentifier. usbVidPidOf and isPrinterOnline
 * start from that result, so a malformed text ends there as none or false.
 */
#include "services/usb/usb_identifier.h"

#include <limits>

#include <QRegularExpression>

#include "platform/text/text.h"

namespace usb {

namespace {

QString hexPadded(std::uint64_t value) {
  // Padding only lengthens: 0xA5F becomes "0A5F", while a value above 0xFFFF keeps all its digits.
  return QString::number(value, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

}  // namespace

QString formatUsbIdentifier(std::uint64_t vendorId, std::uint64_t productId) {
  return QStringLiteral("0x") + hexPadded(vendorId) + QStringLiteral(":0x") + hexPadded(productId);
}

std::optional<std::uint64_t> parseUsbHexId(const QString& text) {
  QString s = text::toLower(text::trim(text));
  const qsizetype at = s.indexOf(QStringLiteral("0x"));
  if (at >= 0) s.remove(at, 2);
  if (s.isEmpty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const QChar c : s) {
    int digit;
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
      digit = u - u'0';
    } else if (u >= u'a' && u <= u'f') {
      digit = u - u'a' + 10;
    } else {
      return std::nullopt;
    }
    // The shift needs the top four bits free, so a seventeenth significant digit is refused
    // instead of pushing the first one out; leading zeros do not count towards that.
    if (value > (std::numeric_limits<std::uint64_t>::max() >> 4)) return std::nullopt;
    value = (value << 4) | static_cast<std::uint64_t>(digit);
  }
  return value;
}

std::optional<QString> normalizeUsbIdentifier(const QString& text) {
  static const QRegularExpression accepted(QStringLiteral("^0x[0-9a-fA-F]{1,4}:0x[0-9a-fA-F]{1,4}$"));
  const QString s = text::trim(text);
  if (!accepted.match(s).hasMatch()) return std::nullopt;
  const qsizetype colon = s.indexOf(QLatin1Char(':'));
  const auto vendor = parseUsbHexId(s.left(colon));
  const auto product = parseUsbHexId(s.mid(colon + 1));
  if (!vendor || !product) return std::nullopt;
  return formatUsbIdentifier(*vendor, *product);
}

std::optional<UsbVidPid> usbVidPidOf(const QString& usbIdentifier) {
  const auto canonical = normalizeUsbIdentifier(usbIdentifier);
  if (!canonical) return std::nullopt;
  const qsizetype colon = canonical->indexOf(QLatin1Char(':'));
  const auto vendor = parseUsbHexId(canonical->left(colon));
  const auto product = parseUsbHexId(canonical->mid(colon + 1));
  if (!vendor || !product) return std::nullopt;
  // The accepted pattern allows at most four digits in each half, so the largest value is 0xFFFF
  // and the casts lose nothing.
  return UsbVidPid{static_cast<std::uint16_t>(*vendor), static_cast<std::uint16_t>(*product)};
}

bool isPrinterOnline(const QString& usbIdentifier, const UsbDeviceList& devices) {
  const auto canonical = normalizeUsbIdentifier(usbIdentifier);
  if (!canonical) return false;
  for (const auto& device : devices) {
    // Only the asked identifier has been normalised here; the ids in the list must already be
    // canonical to match.
    if (device.id == *canonical) return true;
  }
  return false;
}

QCoro::Task<bool> isPrinterReachable(QString usbIdentifier, UsbDeviceList connectedDevices) {
  co_return isPrinterOnline(usbIdentifier, connectedDevices);
}

}  // namespace usb
