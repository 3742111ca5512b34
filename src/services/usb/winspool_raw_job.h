#pragma once

// One RAW job through the Windows print spooler, as plain code over WinspoolApi: the call sequence, the
// release of what was opened on every path and the sentence of each failure. Free of Qt, so it is built
// with mingw-w64 on its own and runs against the real spooler under wine as well as against fakes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "services/usb/winspool_api.h"

namespace usb {

// The largest job one WritePrinter call (32-bit count) can take; every spooler road keeps to it.
inline constexpr std::uint64_t kMaxSpoolerJobBytes = 0xFFFFFFFFull;

// All copies of a ZPL text (UTF-8) in one block: each copy ends with one "\n", added when the text does not
// already end with one. `copies` must be at least 1 (callers check it).
std::string spoolerPayloadBytes(std::string_view zplUtf8, int copies);

// The UTF-8 form of a UTF-16 text; a unit that is not part of a valid pair becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);

// Sends `payload` to the queue as one RAW document "marvilo" of one page with one WritePrinter call, then
// ends the page and the document and closes the printer, each only when its opening call succeeded, on
// success and on every failure alike. Gives none when the spooler took the job, otherwise the sentence for
// the user (UTF-8), with the code of GetLastError read right after the failing call. Ending the page or
// the document can fail too (a queue that refuses the job is told so when the document ends); the first
// failure is the one reported.
std::optional<std::string> sendRawJob(const WinspoolApi& api, std::u16string_view queueName,
                                      std::string_view payload);

}  // namespace usb
