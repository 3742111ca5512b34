/*
 * Checks how connected USB devices become a list of identifiers and labels, from PowerShell's JSON
 * on Windows and from a sysfs tree on Linux. Both roads are held to the same rules: a generic name
 * gives way to the name of the only printer, the first of two equal identifiers is kept, and the
 * result is sorted by label. The parser is tested directly with JSON text, then through a source
 * whose process runner is a fake. The sysfs tests write a small device tree into a temporary
 * folder and read it back. Where a source cannot get a usable answer, the expected result is an
 * empty list, not an exception.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "fakes.h"
#include "run_task.h"
#include "services/usb/sysfs_usb.h"
#include "services/usb/windows_pnp_discovery.h"
#include "support/test_support.h"
#include "sysfs_tree.h"

using namespace std::chrono_literals;
using usb::UsbDevice;
using usb::UsbDeviceList;

namespace {

// Labels matter here as much as ids, and UsbDevice equality ignores labels.
std::vector<std::pair<QString, QString>> pairs(const UsbDeviceList& devices) {
  // The order of the list is kept, so comparing pairs also checks the sorting.
  std::vector<std::pair<QString, QString>> out;
  for (const auto& d : devices) out.emplace_back(d.id, d.label);
  return out;
}

using Pairs = std::vector<std::pair<QString, QString>>;

// Each row covers one rule for text that parses or that is harmlessly unusable. Input that must
// raise an error has its own test below.
TEST(WindowsPnpJson, ParsesAnswers) {
  // Identifiers are read as hexadecimal and written as four uppercase digits. "0a5f" with "0120"
  // and "0A5F" with "120" are therefore both 0x0A5F:0x0120 and count as duplicates. A JSON number
  // is read by its digits, so 1234 becomes 0x1234 and not its decimal value, 0x04D2.
  const struct {
    const char* name;
    QString json;
    // Rows are in label order, not input order. By code unit, "B" is 0x42, "b" is 0x62 and "Á" is
    // 0xC1, so capitals come before small letters and accented letters follow both, whatever a
    // dictionary would say.
    Pairs expected;
  } cases[] = {
      {"devices list, sorted by label",
       R"({"devices":[{"name":"Zebra ZD220","manufacturer":"Zebra","vendorId":"0A5F","productId":"0120"},
                      {"name":"Apple Keyboard","manufacturer":null,"vendorId":"05ac","productId":"0250"}],
           "printers":[]})",
       {{"0x05AC:0x0250", "Apple Keyboard"}, {"0x0A5F:0x0120", "Zebra ZD220"}}},
      {"UTF-8 byte-order mark and blanks before the JSON",
       QString::fromUtf8("\xEF\xBB\xBF  \r\n") +
           R"({"devices":{"name":"Zebra","vendorId":"0A5F","productId":"0120"}})",
       {{"0x0A5F:0x0120", "Zebra"}}},
      {"devices as one object",
       R"({"devices":{"name":" Zebra ","manufacturer":"Z","vendorId":"0A5F","productId":"0120"},"printers":null})",
       {{"0x0A5F:0x0120", "Zebra"}}},
      {"devices null whatever printers hold", R"({"devices":null,"printers":[{"name":"Zebra"}]})", {}},
      {"devices absent", R"({"printers":[{"name":"Zebra"}]})", {}},
      {"duplicate ids: the first entry wins",
       R"({"devices":[{"name":"First","vendorId":"0a5f","productId":"0120"},
                      {"name":"Second","vendorId":"0A5F","productId":"120"}]})",
       {{"0x0A5F:0x0120", "First"}}},
      {"generic name with exactly one printer takes the printer's name",
       R"({"devices":[{"name":"Suporte de IMPRESSÃO USB","vendorId":"0A5F","productId":"0120"}],
           "printers":[{"name":" ZDesigner ZD220 "}]})",
       {{"0x0A5F:0x0120", "ZDesigner ZD220"}}},
      {"generic name with two printers keeps its own name",
       R"({"devices":[{"name":"Suporte de impressão USB","vendorId":"0A5F","productId":"0120"}],
           "printers":[{"name":"A"},{"name":"B"}]})",
       {{"0x0A5F:0x0120", QString::fromUtf8("Suporte de impressão USB")}}},
      {"repeated printer names count twice",
       R"({"devices":[{"name":"USB Printing Support","vendorId":"0A5F","productId":"0120"}],
           "printers":[{"name":"A"},{"name":"A"}]})",
       {{"0x0A5F:0x0120", "USB Printing Support"}}},
      {"blank and null printer names are dropped, non-objects skipped",
       R"({"devices":[{"name":"usb print support","vendorId":"0A5F","productId":"0120"}],
           "printers":[{"name":"  "},{"name":null},{},"Z",{"name":"Zebra"}]})",
       {{"0x0A5F:0x0120", "Zebra"}}},
      {"printers as one object",
       R"({"devices":[{"name":"USB Composite Device","vendorId":"0A5F","productId":"0120"}],
           "printers":{"name":"Zebra"}})",
       {{"0x0A5F:0x0120", "Zebra"}}},
      {"composite device in any case is generic, kept without one printer",
       R"({"devices":[{"name":"usb composite DEVICE","manufacturer":"Zebra","vendorId":"0A5F","productId":"0120"}]})",
       {{"0x0A5F:0x0120", "usb composite DEVICE"}}},
      {"no name: manufacturer, then the identifier",
       R"({"devices":[{"name":null,"manufacturer":" Zebra ","vendorId":"0A5F","productId":"0120"},
                      {"vendorId":"04b8","productId":"0202"}]})",
       {{"0x04B8:0x0202", "0x04B8:0x0202"}, {"0x0A5F:0x0120", "Zebra"}}},
      {"unreadable ids are skipped; numbers read in their printed form",
       R"({"devices":[{"name":"bad","vendorId":"zz","productId":"0120"},
                      {"name":"no product","vendorId":"0A5F"},
                      {"name":"numeric","vendorId":1234,"productId":5678}]})",
       {{"0x1234:0x5678", "numeric"}}},
      {"numbers beyond the 64-bit range print with an exponent and are skipped",
       R"({"devices":[{"name":"huge","vendorId":1e308,"productId":1},{"name":"tiny","vendorId":-1e308,"productId":1},
                      {"name":"2^64","vendorId":18446744073709551616,"productId":1},
                      {"name":"fraction","vendorId":1.5,"productId":1},{"name":"ok","vendorId":-0,"productId":1}]})",
       {{"0x0000:0x0001", "ok"}}},
      {"labels sort by UTF-16 code units",
       R"({"devices":[{"name":"b","vendorId":"1","productId":"1"},{"name":"Á","vendorId":"2","productId":"2"},
                      {"name":"B","vendorId":"3","productId":"3"}]})",
       {{"0x0003:0x0003", "B"}, {"0x0001:0x0001", "b"}, {"0x0002:0x0002", QString::fromUtf8("Á")}}},
      {"non-object elements of devices are skipped",
       R"({"devices":[1,"x",null,{"name":"Zebra","vendorId":"0A5F","productId":"0120"}]})",
       {{"0x0A5F:0x0120", "Zebra"}}},
      {"empty text", "", {}},
      {"blank text", "  \n", {}},
      {"a list at the top", R"([{"devices":[]}])", {}},
      {"invalid JSON", R"({"devices":[)", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pairs(usb::parseWindowsPnpUsbJson(c.json)), c.expected) << c.name;
  }
}

// A name of the wrong kind stops the whole parse, whereas an unreadable identifier only drops its
// own entry. The last case has no devices at all and still throws, so printer names are checked
// even when no label needs them.
TEST(WindowsPnpJson, NamesThatAreNeitherTextNorNullFailTheParse) {
  const QString cases[] = {
      R"({"devices":[{"name":5,"vendorId":"0A5F","productId":"0120"}]})",
      R"({"devices":[{"name":"Z","manufacturer":{},"vendorId":"0A5F","productId":"0120"}]})",
      R"({"devices":[],"printers":[{"name":true}]})",
  };
  for (const auto& json : cases)
    EXPECT_THROW(usb::parseWindowsPnpUsbJson(json), usb::DiscoveryFormatError) << json.toStdString();
}

TEST(WindowsPnpDiscovery, RunsPowerShellWithTheScriptAndAnEightSecondBound) {
  auto runner = std::make_shared<fakes::FakeProcessRunner>();
  // The fake hands out prepared results and records the calls it receives, so no PowerShell is
  // started and the test can run on any platform.
  runner->results.push_back(fakes::FakeProcessRunner::exited(
      0, R"({"devices":[{"name":"Zebra","vendorId":"0A5F","productId":"0120"}],"printers":[]})"));
  usb::WindowsPnpDeviceSource source(runner);
  const auto devices = usbtest::run(source.query());
  EXPECT_EQ(pairs(devices), (Pairs{{"0x0A5F:0x0120", "Zebra"}}));
  ASSERT_EQ(runner->calls.size(), 1u);
  const auto& call = runner->calls[0];
  EXPECT_EQ(call.program, "powershell.exe");
  EXPECT_EQ(call.arguments.mid(0, 5),
            (QStringList{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command"}));
  // This check is fatal because the next lines read index 5, where the script is passed as one
  // single argument.
  ASSERT_EQ(call.arguments.size(), 6);
  EXPECT_EQ(call.arguments[5], usb::windowsPnpDiscoveryScript());
  EXPECT_EQ(call.timeout, std::optional(8000ms));
  // The script's steps, in order.
  const QString script = call.arguments[5];
  // C++ escaping halves the backslashes. The -match step holds two in the script, since a regular
  // expression needs an escaped one, while the -like pattern holds just one.
  const QStringList steps{
      "$ErrorActionPreference = 'SilentlyContinue'",
      "[Console]::OutputEncoding = [System.Text.Encoding]::UTF8",
      "Get-PnpDevice -PresentOnly | Where-Object { $_.InstanceId -match '^USB\\\\VID_' }",
      "-cmatch 'VID_([0-9A-Fa-f]{4})&PID_([0-9A-Fa-f]{4})'",
      "Get-PnpDevice -PresentOnly -Class Printer | Where-Object { $_.InstanceId -like 'USBPRINT\\*' }",
      "ConvertTo-Json -Compress -Depth 4"};
  // Each search begins where the previous step was found, so a step that appears only earlier in
  // the script gives -1 and fails. A missing step leaves the position alone, which lets the
  // remaining steps still be checked.
  qsizetype at = 0;
  for (const auto& step : steps) {
    const qsizetype found = script.indexOf(step, at);
    EXPECT_GE(found, at) << step.toStdString();
    if (found >= 0) at = found;
  }
}

// The parser may throw, but the source turns that and each process failure into an empty list.
// Callers of query() therefore cannot tell a failed run from a machine without devices.
TEST(WindowsPnpDiscovery, EveryFailureGivesTheEmptyList) {
  using R = fakes::FakeProcessRunner;
  const struct {
    const char* name;
    // The first row carries a valid device with exit code 1, so only the exit code can explain its
    // empty result. A default-constructed result stands for a program that did not start.
    process::ProcessResult result;
  } cases[] = {
      {"exit code 1", R::exited(1, R"({"devices":[{"name":"Z","vendorId":"0A5F","productId":"0120"}]})")},
      {"empty output", R::exited(0, "")},
      {"a JSON list", R::exited(0, "[]")},
      {"invalid JSON", R::exited(0, "{")},
      {"a name of the wrong kind",
       R::exited(0, R"({"devices":[{"name":1,"vendorId":"0A5F","productId":"0120"}]})")},
      {"a run longer than the bound", R::timedOut()},
      {"powershell cannot start", process::ProcessResult{}},
  };
  for (const auto& c : cases) {
    auto runner = std::make_shared<R>();
    runner->results.push_back(c.result);
    usb::WindowsPnpDeviceSource source(runner);
    EXPECT_TRUE(usbtest::run(source.query()).isEmpty()) << c.name;
  }
}

// Each test builds its own tree under a fresh temporary folder, which is removed together with the
// fixture.
class SysfsDiscovery : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString root() const { return dir_.path(); }
  QTemporaryDir dir_;
};

TEST_F(SysfsDiscovery, ListsDevicesWithTheirStringsAndPrinterInterfaces) {
  using testsupport::addSysfsDevice;
  // A root hub and a device without readable ids are not listed.
  addSysfsDevice(root(), {"usb1", 0x1d6b, 0x0002, "Linux Foundation", "xHCI Host Controller", "", false});
  // Written before 1-1 but expected after it, so the listing must be ordered by bus path and not
  // by creation.
  addSysfsDevice(root(), {"1-2", 0x05ac, 0x0250, "Apple Inc.", "Apple Keyboard", "", false});
  addSysfsDevice(root(), {"1-1", 0x0a5f, 0x0120, "Zebra Technologies", "ZTC ZD220-203dpi ZPL", "D4J1", true});
  // Built by hand because addSysfsDevice takes its identifiers as numbers and could not write the
  // unreadable "zz".
  QDir().mkpath(root() + "/1-3");
  testsupport::writeSysfsFile(root() + "/1-3/idVendor", "zz");
  testsupport::writeSysfsFile(root() + "/1-3/idProduct", "0001");

  const auto devices = usb::listSysfsUsbDevices(root());
  // Four entries were written and two remain. The check is fatal because the following lines index
  // both devices.
  ASSERT_EQ(devices.size(), 2);
  EXPECT_EQ(devices[0].busPath, "1-1");
  EXPECT_EQ(devices[0].vendorId, 0x0a5f);
  EXPECT_EQ(devices[0].productId, 0x0120);
  EXPECT_EQ(devices[0].manufacturer, "Zebra Technologies");
  EXPECT_EQ(devices[0].product, "ZTC ZD220-203dpi ZPL");
  EXPECT_EQ(devices[0].serial, "D4J1");
  EXPECT_TRUE(devices[0].hasPrinterInterface);
  EXPECT_EQ(devices[1].busPath, "1-2");
  EXPECT_FALSE(devices[1].hasPrinterInterface);

  // The source turns the raw listing into labelled pairs and sorts them by label, so Apple comes
  // first here although its bus path is the later one.
  usb::SysfsDeviceSource source(root());
  EXPECT_EQ(pairs(usbtest::run(source.query())),
            (Pairs{{"0x05AC:0x0250", "Apple Keyboard"}, {"0x0A5F:0x0120", "ZTC ZD220-203dpi ZPL"}}));
}

// Sysfs devices have to end up with the same labels as the Windows JSON would give. First no
// printer is present, then one is added to the same tree.
TEST_F(SysfsDiscovery, FeedsTheSameLabelAndDeduplicationRules) {
  using testsupport::addSysfsDevice;
  // Without exactly one printer: a generic name stays, a nameless device falls back to its manufacturer,
  // then its identifier; a second device with the same ids is dropped (the first entry by name wins).
  addSysfsDevice(root(), {"1-1", 0x0a5f, 0x0120, "", "USB Printing Support", "", false});
  // Shares its identifier with 1-1 and comes later by bus path, so "Second" appears in neither
  // result.
  addSysfsDevice(root(), {"1-2", 0x0a5f, 0x0120, "", "Second", "", false});
  addSysfsDevice(root(), {"2-1", 0x1234, 0x5678, "Acme", "", "", false});
  addSysfsDevice(root(), {"2-2", 0x2222, 0x3333, "", "", "", false});
  usb::SysfsDeviceSource source(root());
  // Label order puts the digit of "0x2222:0x3333" before "Acme", and "Acme" before "USB Printing
  // Support", which is the reverse of the bus paths.
  EXPECT_EQ(pairs(usbtest::run(source.query())), (Pairs{{"0x2222:0x3333", "0x2222:0x3333"},
                                                        {"0x1234:0x5678", "Acme"},
                                                        {"0x0A5F:0x0120", "USB Printing Support"}}));

  // With exactly one printer-class device, generic and nameless devices take its name.
  addSysfsDevice(root(), {"1-3", 0x04b8, 0x0202, "", "Label Printer", "", true});
  // The same source object is asked again and must see the new device, so the tree has to be read
  // at each query and not once at construction.
  auto found = pairs(usbtest::run(source.query()));
  // All four labels are now equal, so sorting the pairs orders them by identifier and makes the
  // comparison stable.
  std::sort(found.begin(), found.end());  // the order among equal labels carries no meaning
  EXPECT_EQ(found, (Pairs{{"0x04B8:0x0202", "Label Printer"},
                          {"0x0A5F:0x0120", "Label Printer"},
                          {"0x1234:0x5678", "Label Printer"},
                          {"0x2222:0x3333", "Label Printer"}}));
}

TEST_F(SysfsDiscovery, AMissingTreeGivesTheEmptyList) {
  // The parent folder exists but this child was not created, as on a system without a USB tree.
  // The source must answer with no devices instead of throwing.
  usb::SysfsDeviceSource source(root() + "/nothing-here");
  EXPECT_TRUE(usbtest::run(source.query()).isEmpty());
}

}  // namespace
