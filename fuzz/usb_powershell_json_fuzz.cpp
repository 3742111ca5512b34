// The JSON answers of the two PowerShell scripts: device discovery and the spooler-queue lookup. The input is
// the script's standard output as the process runner hands it over (UTF-8 text). Discovery may refuse an
// answer only with DiscoveryFormatError; the lookup never fails.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_check.h"
#include "platform/text/text.h"
#include "services/usb/windows_pnp_discovery.h"
#include "services/usb/windows_spooler.h"

namespace {

using fuzzing::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString output = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

  try {
    const usb::UsbDeviceList devices = usb::parseWindowsPnpUsbJson(output);
    for (qsizetype i = 0; i < devices.size(); ++i) {
      check(!devices[i].label.isEmpty(), "every device has a label");
      check(devices[i].id.startsWith(QLatin1String("0x")), "an identifier starts with 0x");
      for (qsizetype j = i + 1; j < devices.size(); ++j)
        check(devices[i].id != devices[j].id, "identifiers are unique");
      if (i > 0) check(!text::lessByCodeUnits(devices[i].label, devices[i - 1].label), "sorted by label");
    }
  } catch (const usb::DiscoveryFormatError&) {
  }

  if (const auto queue = usb::parseWindowsVidPidPrinterJson(output)) {
    check(!queue->isEmpty(), "a queue name is not empty");
    check(*queue == text::trim(*queue), "a queue name is trimmed");
  }
  return 0;
}
