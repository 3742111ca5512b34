/*
 * Pins the text form of USB ids: formatting, parsing, normalising, splitting into numbers, and the
 * device checks that rest on them. Parsing a single id is lenient about case and prefix, while
 * normalising a pair accepts one narrow pattern, and the split and online checks follow the narrow
 * one.
 */
#include <gtest/gtest.h>

#include "run_task.h"
#include "services/usb/usb_identifier.h"
#include "support/test_support.h"

using usb::UsbDevice;

namespace {

// Four digits is a minimum, so a larger value grows instead of being cut.
TEST(UsbIdentifier, FormatsUpperCaseHexPaddedToFourDigits) {
  EXPECT_EQ(usb::formatUsbIdentifier(0x0A5F, 0x120), "0x0A5F:0x0120");
  EXPECT_EQ(usb::formatUsbIdentifier(0, 1), "0x0000:0x0001");
  EXPECT_EQ(usb::formatUsbIdentifier(0x12345, 0xFFFF), "0x12345:0xFFFF");  // more digits are kept
}

// One "0x" is removed and the rest must be plain hex digits that fit in 64 bits. "a0x5f" leaves
// "a5f", which is 2655, while "0x0x12" still holds an x and is refused.
TEST(UsbIdentifier, ParsesHexIds) {
  const struct {
    QString input;
    std::optional<std::uint64_t> expected;
  } cases[] = {
      {"0A5F", 2655},
      {"0x0a5f", 2655},
      {"  0X0A5F\t", 2655},
      {QString::fromUtf8("\xEF\xBB\xBF"
                         "0a5f\u00A0"),
       2655},            // BOM and no-break space trimmed
      {"a0x5f", 0xA5F},  // the first "0x" anywhere goes
      {"", std::nullopt},
      {"0x", std::nullopt},
      {"  ", std::nullopt},
      {"zz", std::nullopt},
      {"0x0x12", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {"0a 5f", std::nullopt},
      {"ffffffffffffffff", 0xFFFFFFFFFFFFFFFFull},
      {"10000000000000000", std::nullopt},  // does not fit
  };
  for (const auto& c : cases) EXPECT_EQ(usb::parseUsbHexId(c.input), c.expected) << c.input.toStdString();
}

// Accepts one to four digits after each lower-case "0x", then pads and upper-cases them. The whole
// trimmed text must match, so anything following a valid pair, even on a new line, gives nullopt.
TEST(UsbIdentifier, NormalisesOnlyTheAcceptedForm) {
  const struct {
    QString input;
    std::optional<QString> expected;
  } cases[] = {
      {"0x0a5f:0x0120", "0x0A5F:0x0120"},
      {" \t0xA5F:0x120  ", "0x0A5F:0x0120"},
      {"0x0A5F:0x0120", "0x0A5F:0x0120"},
      {"0x1:0x2", "0x0001:0x0002"},
      {"0X0A5F:0x0120", std::nullopt},  // upper-case X
      {"0x0A5F:0X0120", std::nullopt},
      {"0x:0x0120", std::nullopt},
      {"0x0A5F:0x01200", std::nullopt},  // five digits
      {"0x0A5F0:0x0120", std::nullopt},
      {"0A5F:0120", std::nullopt},
      {"", std::nullopt},
      {"0x0A5F:0x0120:0x1", std::nullopt},
      {"0x0A5F;0x0120", std::nullopt},
      {"0x0A5F:0x0120'; Remove-Item C:\\", std::nullopt},
      {"0x0A5F:0x0120\n0x1:0x1", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(usb::normalizeUsbIdentifier(c.input), c.expected) << c.input.toStdString();
}

// Short ids are accepted as in normalising, and a form that does not normalise gives no value.
TEST(UsbIdentifier, SplitsIntoVendorAndProduct) {
  const auto ids = usb::usbVidPidOf(" 0xa5f:0x120 ");
  ASSERT_TRUE(ids);
  EXPECT_EQ(ids->vendorId, 0x0A5F);
  EXPECT_EQ(ids->productId, 0x0120);
  EXPECT_FALSE(usb::usbVidPidOf("0X0A5F:0x0120"));
}

// The name is display text; the same id under another name is still the same device.
TEST(UsbIdentifier, DevicesAreEqualByIdOnly) {
  EXPECT_EQ((UsbDevice{"0x0A5F:0x0120", "Zebra"}), (UsbDevice{"0x0A5F:0x0120", "Outra"}));
  EXPECT_NE((UsbDevice{"0x0A5F:0x0120", "Zebra"}), (UsbDevice{"0x0A5F:0x0121", "Zebra"}));
}

TEST(UsbIdentifier, OnlineMeansTheNormalisedIdIsConnected) {
  const usb::UsbDeviceList devices{{"0x0A5F:0x0120", "Zebra"}, {"0x04B8:0x0202", "Epson"}};
  EXPECT_TRUE(usb::isPrinterOnline("0x0a5f:0x0120", devices));
  // Padding makes this match: 0x4b8:0x202 becomes 0x04B8:0x0202, as stored in the list.
  EXPECT_TRUE(usb::isPrinterOnline(" 0x4b8:0x202 ", devices));
  EXPECT_FALSE(usb::isPrinterOnline("0x0A5F:0x0121", devices));
  EXPECT_FALSE(usb::isPrinterOnline("0X0A5F:0x0120", devices));  // does not normalise
  EXPECT_FALSE(usb::isPrinterOnline("0x0a5f:0x0120", {}));
  // The asynchronous variant gives the same answers, and a malformed id yields false rather than
  // an exception.
  EXPECT_TRUE(usbtest::run(usb::isPrinterReachable("0x0a5f:0x0120", devices)));
  EXPECT_FALSE(usbtest::run(usb::isPrinterReachable("bad", devices)));
}

}  // namespace
