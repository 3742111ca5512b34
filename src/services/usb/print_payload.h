#pragma once

// The bytes that go to a printer: each copy is the ZPL with one final line feed, encoded as UTF-8.
#include <cstdint>

#include <QByteArray>
#include <QString>

#include "services/usb/winspool_raw_job.h"

namespace usb {

// The largest copy one libusb bulk transfer (int length) can take.
inline constexpr std::uint64_t kMaxUsbTransferBytes = 0x7FFFFFFFull;

// One copy: the ZPL as UTF-8 with "\n" appended unless it already ends with one.
QByteArray zplCopyBytes(const QString& zpl);

// All copies in one block for a spooler queue. Refuses, with a PrinterException and before building
// anything, a job whose size does not fit a 32-bit count, and a number of copies below 1.
QByteArray spoolerPayload(const QString& zpl, int copies, const QString& queueName);

// Refuses a copy that one bulk transfer cannot carry, and a number of copies below 1.
void checkUsbPayload(const QByteArray& copyBytes, int copies);

}  // namespace usb
