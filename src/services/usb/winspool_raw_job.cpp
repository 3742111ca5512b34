/*
 * Builds the bytes of a print job and drives the spooler calls that deliver them. sendRawJob opens
 * the printer, a document and a page, writes once, then closes in reverse order, with three flags
 * recording how far the opening got. The first failure becomes the returned sentence, and later
 * steps still run but cannot replace it. The queue name arrives as UTF-16 for the API and is
 * converted by utf16ToUtf8 only for those sentences.
 */
#include "services/usb/winspool_raw_job.h"

namespace usb {

namespace {

std::string quoted(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out += '"';
  out += name;
  out += '"';
  return out;
}

std::string callFailed(const char* call, std::string_view name, std::uint32_t code) {
  return std::string(call) + " falhou na fila " + quoted(name) + " (erro " + std::to_string(code) + ").";
}

// The range of the code point decides the length, from one to four bytes, with six bits in each
// continuation byte. U+00E9 takes the second branch: 0xE9 >> 6 is 3, giving 0xC3, and the low six
// bits, 0x29, give 0xA9.
void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string spoolerPayloadBytes(std::string_view zplUtf8, int copies) {
  std::string copy(zplUtf8);
  // An empty text has no last character to look at, so it is tested first; it becomes a single
  // line break per copy.
  if (copy.empty() || copy.back() != '\n') copy += '\n';
  std::string payload;
  // A negative count would turn into a huge size in the cast, so it is taken as zero; the loop
  // then adds nothing either.
  payload.reserve(copy.size() * static_cast<std::size_t>(copies > 0 ? copies : 0));
  for (int i = 0; i < copies; ++i) payload += copy;
  return payload;
}

std::string utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Each half carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and
      // the extra step of i keeps the second half from being read again as a lone unit.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    appendUtf8(out, cp);
  }
  return out;
}

std::optional<std::string> sendRawJob(const WinspoolApi& api, std::u16string_view queueName,
                                      std::string_view payload) {
  const std::string name = utf16ToUtf8(queueName);
  // Checked before any spooler call and before the size is narrowed to 32 bits below, where a
  // larger one would be cut to a wrong length.
  if (static_cast<std::uint64_t>(payload.size()) > kMaxSpoolerJobBytes) {
    return "Trabalho de " + std::to_string(payload.size()) + " bytes grande demais para a fila " +
           quoted(name) + " (limite de " + std::to_string(kMaxSpoolerJobBytes) + " bytes).";
  }
  // The spooler takes NUL-terminated texts in writable memory; std::u16string keeps a NUL after its end.
  std::u16string printerName(queueName);
  std::u16string docName = u"marvilo";
  std::u16string datatype = u"RAW";
  void* handle = nullptr;
  std::uint32_t written = 0;
  const auto length = static_cast<std::uint32_t>(payload.size());
  // WritePrinter only reads the buffer; its parameter is simply not const.
  void* buffer = const_cast<char*>(payload.data());

  // Each flag is set only after its opening call succeeded and decides below whether the matching
  // closing call is made.
  bool opened = false;
  bool docStarted = false;
  bool pageStarted = false;
  // Each code is read right after its failing call, before any closing call can overwrite it.
  std::optional<std::string> failure;
  if (api.openPrinterW(printerName.data(), &handle, nullptr) == 0) {
    const std::uint32_t code = api.getLastError();
    failure =
        "Não foi possível abrir a fila Windows " + quoted(name) + " (erro " + std::to_string(code) + ").";
  } else {
    opened = true;
    // With no output file the document goes to the printer, and the RAW datatype has the spooler
    // pass the bytes on unrendered. Level 1 in the next call names this structure's layout.
    DocInfo1 doc{docName.data(), nullptr, datatype.data()};
    if (api.startDocPrinterW(handle, 1, &doc) == 0) {
      const std::uint32_t code = api.getLastError();
      failure = callFailed("StartDocPrinter", name, code);
    } else {
      docStarted = true;
      if (api.startPagePrinter(handle) == 0) {
        const std::uint32_t code = api.getLastError();
        failure = callFailed("StartPagePrinter", name, code);
      } else {
        pageStarted = true;
        if (api.writePrinter(handle, buffer, length, &written) == 0) {
          const std::uint32_t code = api.getLastError();
          failure = callFailed("WritePrinter", name, code);
        } else if (written != length) {
          // The call reported success here, so there is no error code to read; the two counts are
          // given instead. With 100 bytes asked and 60 taken, the job counts as failed.
          failure = "WritePrinter escreveu " + std::to_string(written) + " de " + std::to_string(length) +
                    " bytes na fila " + quoted(name) + ".";
        }
      }
    }
  }
  // A job that reached the spooler can still be refused when its page or document ends; that is a
  // failure too, never a success. After an earlier failure these results change nothing.
  if (pageStarted && api.endPagePrinter(handle) == 0 && !failure) {
    const std::uint32_t code = api.getLastError();
    failure = callFailed("EndPagePrinter", name, code);
  }
  // The closing call stands before the failure test in the condition, so it also runs after an
  // earlier failure; swapping the two would leave the document open.
  if (docStarted && api.endDocPrinter(handle) == 0 && !failure) {
    const std::uint32_t code = api.getLastError();
    failure = callFailed("EndDocPrinter", name, code);
  }
  // Comes last because the calls above still need the handle. Its result is ignored, since the
  // outcome of the job is already known.
  if (opened) api.closePrinter(handle);
  return failure;
}

}  // namespace usb
