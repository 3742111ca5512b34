/*
 * Turns ZPL text into the bytes for either road and refuses what that road cannot carry. The
 * spooler road gets all copies in one block, so its limit applies to the product of copy size and
 * count. The USB road sends each copy as its own transfer, so its limit applies to a single copy.
 */
#include "services/usb/print_payload.h"

#include "services/usb/printer_exception.h"

namespace usb {

namespace {

void checkCopies(int copies) {
  if (copies < 1) {
    throw PrinterException(QStringLiteral("Quantidade de cópias inválida: ") + QString::number(copies) +
                           QStringLiteral("."));
  }
}

}  // namespace

QByteArray zplCopyBytes(const QString& zpl) {
  QByteArray bytes = zpl.toUtf8();
  // Six characters of ASCII ZPL without a line feed become 7 bytes; an empty text becomes a lone
  // line feed.
  if (!bytes.endsWith('\n')) bytes.append('\n');
  return bytes;
}

QByteArray spoolerPayload(const QString& zpl, int copies, const QString& queueName) {
  checkCopies(copies);
  const QByteArray copy = zplCopyBytes(zpl);
  // Both factors are widened before multiplying: 3,000,000 bytes times 2,000 copies is
  // 6,000,000,000, which a 32-bit product would wrap to a small, acceptable-looking number.
  const std::uint64_t total = static_cast<std::uint64_t>(copy.size()) * static_cast<std::uint64_t>(copies);
  if (total > kMaxSpoolerJobBytes) {
    throw PrinterException(QStringLiteral("Trabalho de ") + QString::number(total) +
                           QStringLiteral(" bytes grande demais para a fila \"") + queueName +
                           QStringLiteral("\" (limite de ") + QString::number(kMaxSpoolerJobBytes) +
                           QStringLiteral(" bytes)."));
  }
  const std::string payload = spoolerPayloadBytes(std::string_view(copy.constData(), copy.size()), copies);
  return QByteArray(payload.data(), static_cast<qsizetype>(payload.size()));
}

void checkUsbPayload(const QByteArray& copyBytes, int copies) {
  checkCopies(copies);
  const auto size = static_cast<std::uint64_t>(copyBytes.size());
  // A copy of exactly the limit passes, and the count does not enter the comparison.
  if (size > kMaxUsbTransferBytes) {
    throw PrinterException(QStringLiteral("ZPL de ") + QString::number(size) +
                           QStringLiteral(" bytes grande demais para uma transferência USB (limite de ") +
                           QString::number(kMaxUsbTransferBytes) + QStringLiteral(" bytes)."));
  }
}

}  // namespace usb
