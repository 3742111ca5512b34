/*
 * Runs the libusb printing path against the fake table and compares the exact order of calls, so a
 * missing or misplaced cleanup step fails the test. Separate tests cover how copies are turned
 * into bytes and how the real library is loaded. The fake is shared by the whole process, so it is
 * reset before each case.
 */
#include <gtest/gtest.h>

#include "fakes.h"
#include "services/usb/libusb_printer.h"
#include "services/usb/print_payload.h"
#include "services/usb/printer_exception.h"

using Trace = std::vector<std::string>;

namespace {

// 100 characters plus the line feed give the length 101 seen in the expected transfers.
const QByteArray kCopy = QByteArray(100, 'Z') + '\n';  // one copy of a 100-byte ZPL text

// Joins trace fragments in the order given, so each case spells out only what differs from the
// shared start and end.
Trace concat(std::initializer_list<Trace> parts) {
  Trace out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Trace repeat(const std::string& line, int n) { return Trace(static_cast<std::size_t>(n), line); }

// Stops at the descriptor request because freeing depends on its outcome: the case where the
// request fails expects no free call.
const Trace kOpen{"libusb_init null", "libusb_open_device_with_vid_pid null 0a5f 0120",
                  "libusb_set_auto_detach_kernel_driver 1", "libusb_get_device",
                  "libusb_get_active_config_descriptor"};
// The handle is closed before the library is shut down. Cases that fail before a device is opened
// do not use this ending.
const Trace kClose{"libusb_close", "libusb_exit null"};

// Each case scripts the fake, prints three copies and states the expected calls and message. A
// failed init expects no libusb_exit, while a missing device does, since init had succeeded by
// then.
TEST(LibusbRoad, CallTraceForSuccessAndEachFailure) {
  using fakes::FakeEndpoint;
  // Only the last entry is bulk OUT: 0x81 has the IN direction bit 0x80 set, and 0x03 is an
  // interrupt endpoint. Hence the transfers to 0x02.
  const std::vector<FakeEndpoint> printerEndpoints{{0, 0x81, 2}, {0, 0x03, 3}, {0, 0x02, 2}};
  // Without a usable endpoint the expected attempts are interface 0, then 1. When both claims
  // fail, the message carries the last code, -3, not the first, -6. A timeout has its own text and
  // no strerror call, and a failed transfer ends the remaining copies but still releases the
  // interface.
  const struct {
    const char* name;
    fakes::FakeLibusbScript script;
    Trace trace;
    QString message;  // empty: success
  } cases[] = {
      {"success on the discovered bulk OUT endpoint, one transfer per copy",
       {.endpoints = printerEndpoints},
       concat({kOpen,
               {"libusb_free_config_descriptor", "libusb_claim_interface 0"},
               repeat("libusb_bulk_transfer 0x02 101 5000", 3),
               {"libusb_release_interface 0"},
               kClose}),
       ""},
      {"libusb_init fails", {.initResult = -99}, {"libusb_init null", "libusb_strerror -99"}, "text of -99"},
      {"libusb_init fails and strerror gives nothing",
       {.initResult = -1, .strerrorGivesNull = true},
       {"libusb_init null", "libusb_strerror -1", "libusb_error_name -1"},
       "NAME_1"},
      {"device not there",
       {.deviceFound = false},
       {"libusb_init null", "libusb_open_device_with_vid_pid null 0a5f 0120", "libusb_exit null"},
       QString::fromUtf8("Impressora não encontrada via USB")},
      {"no descriptor: interface 0 busy, then interface 1 endpoint 0x01",
       {.configResult = LIBUSB_ERROR_IO, .claimResults = {{0, LIBUSB_ERROR_BUSY}}},
       concat({kOpen,
               {"libusb_claim_interface 0", "libusb_strerror -6", "libusb_claim_interface 1"},
               repeat("libusb_bulk_transfer 0x01 101 5000", 3),
               {"libusb_release_interface 1"},
               kClose}),
       ""},
      {"no bulk OUT endpoint: neither fallback can be claimed",
       {.endpoints = {{0, 0x81, 2}}, .claimResults = {{0, LIBUSB_ERROR_BUSY}, {1, LIBUSB_ERROR_ACCESS}}},
       concat({kOpen,
               {"libusb_free_config_descriptor", "libusb_claim_interface 0", "libusb_strerror -6",
                "libusb_claim_interface 1", "libusb_strerror -3"},
               kClose}),
       QString::fromUtf8("Não foi possível acessar a impressora: text of -3")},
      {"discovered endpoints are the only places tried",
       {.endpoints = {{1, 0x01, 2}, {2, 0x05, 2}}, .claimResults = {{1, LIBUSB_ERROR_BUSY}}},
       concat({kOpen,
               {"libusb_free_config_descriptor", "libusb_claim_interface 1", "libusb_strerror -6",
                "libusb_claim_interface 2"},
               repeat("libusb_bulk_transfer 0x05 101 5000", 3),
               {"libusb_release_interface 2"},
               kClose}),
       ""},
      {"second of three transfers times out",
       {.endpoints = printerEndpoints, .transferResults = {0, LIBUSB_ERROR_TIMEOUT}},
       concat({kOpen,
               {"libusb_free_config_descriptor", "libusb_claim_interface 0"},
               repeat("libusb_bulk_transfer 0x02 101 5000", 2),
               {"libusb_release_interface 0"},
               kClose}),
       QString::fromUtf8("Timeout na comunicação com a impressora")},
      {"a transfer fails otherwise",
       {.endpoints = printerEndpoints, .transferResults = {LIBUSB_ERROR_NO_DEVICE}},
       concat({kOpen,
               {"libusb_free_config_descriptor", "libusb_claim_interface 0",
                "libusb_bulk_transfer 0x02 101 5000", "libusb_strerror -4", "libusb_release_interface 0"},
               kClose}),
       "Falha ao enviar ZPL para impressora: text of -4"},
  };
  for (const auto& c : cases) {
    auto& fake = fakes::FakeLibusb::instance();
    fake.reset(c.script);
    // Stays empty when nothing is thrown, which is what the success cases compare against.
    QString message;
    try {
      // Vendor 0x0a5f and product 0x0120 match the ids in kOpen, and 3 is the number of copies.
      usb::printSyncLibusb(fakes::FakeLibusb::api(), 0x0a5f, 0x0120, 3, kCopy);
    } catch (const usb::PrinterException& e) {
      message = e.message();
    }
    EXPECT_EQ(fake.trace(), c.trace) << c.name;
    EXPECT_EQ(message, c.message) << c.name;
    // Bytes are compared only on success, because the fake also stores those of a transfer that
    // fails.
    if (c.message.isEmpty()) {
      const auto sent = fake.transfers();
      EXPECT_EQ(sent, std::vector<QByteArray>(3, kCopy)) << c.name;
    }
  }
}

// A line feed is added only when the text lacks one, so empty text becomes a single "\n". Accented
// letters are sent as UTF-8. The spooler payload joins all copies in one buffer, where libusb uses
// one transfer per copy.
TEST(LibusbRoad, EachCopyEndsWithExactlyOneLineFeed) {
  EXPECT_EQ(usb::zplCopyBytes(QString(100, QLatin1Char('Z'))).size(), 101);
  EXPECT_EQ(usb::zplCopyBytes("^XA^XZ\n"), "^XA^XZ\n");
  EXPECT_EQ(usb::zplCopyBytes(""), "\n");
  EXPECT_EQ(usb::zplCopyBytes(QString::fromUtf8("^FDção^FS")), QString::fromUtf8("^FDção^FS\n").toUtf8());
  EXPECT_EQ(usb::spoolerPayload("^XA^XZ", 3, "q"), "^XA^XZ\n^XA^XZ\n^XA^XZ\n");
}

// Needs libusb installed on the machine and fails, rather than skips, without it. The known
// message shows that the loaded functions can really be called.
TEST(LibusbRoad, LoadsTheRealLibraryByFileName) {
  const auto api = usb::loadLibusb();
  ASSERT_TRUE(api) << "libusb-1.0.so.0 cannot be opened; scripts/setup installs it";
  EXPECT_EQ(usb::libusbErrorMessage(*api, LIBUSB_ERROR_TIMEOUT), "Operation timed out");
  // An unknown file name gives an empty result instead of an exception.
  EXPECT_FALSE(usb::loadLibusb({"libusb-does-not-exist.so.0"}));
}

}  // namespace
