#include <gtest/gtest.h>

#include <QThread>

#include "fakes.h"
#include "run_task.h"
#include "services/usb/native_worker.h"
#include "services/usb/printer_exception.h"
#include "services/usb/windows_spooler.h"
#include "support/test_support.h"

using namespace std::chrono_literals;
using Trace = std::vector<std::string>;

namespace {

const QString kZpl100 = QString(100, QLatin1Char('Z'));  // 100 bytes, no final line feed

TEST(WindowsQueueLookup, RunsTheLookupScriptWithOnlyTheNormalisedDigits) {
  fakes::FakeProcessRunner runner;
  // The raw string holds JSON, where each doubled backslash stands for one in the instance id.
  runner.results.push_back(fakes::FakeProcessRunner::exited(
      0, R"({"printerName":"ZDesigner ZD220","usbInstanceId":"USB\\VID_0A5F&PID_0120\\D4J1"})"));
  const auto name = usbtest::run(usb::findWindowsPrinterNameByVidPid(runner, 0x0a5f, 0x120));
  EXPECT_EQ(name, std::optional<QString>("ZDesigner ZD220"));
  // Stops the test here if nothing ran, since the next line reads the first element.
  ASSERT_EQ(runner.calls.size(), 1u);
  const auto& call = runner.calls[0];
  EXPECT_EQ(call.program, "powershell.exe");
  ASSERT_EQ(call.arguments.size(), 6);
  EXPECT_EQ(call.arguments.mid(0, 5),
            (QStringList{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command"}));
  EXPECT_EQ(call.timeout, std::optional(8000ms));  // bounded; a late answer counts as no queue
  const QString script = call.arguments[5];
  EXPECT_EQ(script, usb::windowsQueueLookupScript(0x0a5f, 0x0120));
  // Fragments that the script must contain in this order; the text between them is not checked
  // here.
  const QStringList steps{
      "$ErrorActionPreference = 'SilentlyContinue'",
      "[Console]::OutputEncoding = [System.Text.Encoding]::UTF8",
      "$vendorDigits = \"0A5F\"",
      "$productDigits = \"0120\"",
      "'^USB\\\\VID_' + $vendorDigits + '&PID_' + $productDigits + '(\\\\|$)'",
      "-match $pattern } | Select-Object -First 1",
      "reason = 'usb_not_found'",
      "-KeyName 'DEVPKEY_Device_Children' -ErrorAction Stop",
      "Get-PnpDevice -InstanceId $childId -ErrorAction SilentlyContinue",
      "-ieq $childId",
      "$child.Class -eq 'Printer' -or $child.InstanceId -like 'USBPRINT\\*'",
      "Get-Printer -Name $name -ErrorAction SilentlyContinue",
      "printerName = $answer; usbInstanceId = $usb.InstanceId",
      "reason = 'usbprint_child_not_found'",
  };
  qsizetype at = 0;
  for (const auto& step : steps) {
    const qsizetype found = script.indexOf(step, at);
    EXPECT_GE(found, at) << step.toStdString();
    // Moves the search to the step just found, so a later step that sits earlier in the script is
    // reported. After a missing step the position stays, and the remaining steps are still
    // checked.
    if (found >= 0) at = found;
  }
}

TEST(WindowsQueueLookup, AnswersWithoutAUsableNameGiveNone) {
  using R = fakes::FakeProcessRunner;
  // Only an object with a non-blank text printerName and exit code 0 gives a name. The byte order
  // mark and the outer spaces of the first case are dropped. The failures come back as an empty
  // optional and not as an exception.
  const struct {
    const char* name;
    process::ProcessResult result;
    std::optional<QString> expected;
  } cases[] = {
      {"a trimmed name", R::exited(0, QString::fromUtf8("\xEF\xBB\xBF{\"printerName\":\"  Zebra  \"}")),
       "Zebra"},
      {"blank name", R::exited(0, R"({"printerName":"   "})"), std::nullopt},
      {"null name with reason", R::exited(0, R"({"printerName":null,"reason":"usbprint_child_not_found"})"),
       std::nullopt},
      {"usb not found", R::exited(0, R"({"printerName":null,"reason":"usb_not_found"})"), std::nullopt},
      {"name that is not text", R::exited(0, R"({"printerName":7})"), std::nullopt},
      {"not an object", R::exited(0, R"(["Zebra"])"), std::nullopt},
      {"not JSON", R::exited(0, "Zebra"), std::nullopt},
      {"exit code 1", R::exited(1, R"({"printerName":"Zebra"})"), std::nullopt},
      {"timed out", R::timedOut(), std::nullopt},
      {"cannot start", process::ProcessResult{}, std::nullopt},
  };
  for (const auto& c : cases) {
    R runner;
    runner.results.push_back(c.result);
    EXPECT_EQ(usbtest::run(usb::findWindowsPrinterNameByVidPid(runner, 1, 2)), c.expected) << c.name;
  }
}

// The spooler road against a recording table: calls, order, releases and sentences.
TEST(WinspoolRawJob, CallTraceForSuccessAndEachFailure) {
  const Trace opened{"OpenPrinterW Zebra ZD220 null"};
  const std::string startDoc = "StartDocPrinterW 1 marvilo (null) RAW";
  // The script names the call that fails, its error code and how many bytes WritePrinter leaves
  // unwritten. Where GetLastError appears, it comes right after the failed call, since a cleanup
  // call could replace the code. Cleanup depends on how far the job got: when StartPagePrinter
  // fails, EndDocPrinter and ClosePrinter run but EndPagePrinter does not.
  const struct {
    const char* name;
    fakes::FakeWinspoolScript script;
    Trace trace;
    QString message;  // empty: success
  } cases[] = {
      {"success",
       {},
       {"OpenPrinterW Zebra ZD220 null", startDoc, "StartPagePrinter", "WritePrinter 303", "EndPagePrinter",
        "EndDocPrinter", "ClosePrinter"},
       ""},
      {"OpenPrinterW fails",
       {"OpenPrinterW", 1801},
       {"OpenPrinterW Zebra ZD220 null", "GetLastError"},
       QString::fromUtf8("Não foi possível abrir a fila Windows \"Zebra ZD220\" (erro 1801).")},
      {"StartDocPrinterW fails",
       {"StartDocPrinterW", 5},
       {"OpenPrinterW Zebra ZD220 null", startDoc, "GetLastError", "ClosePrinter"},
       "StartDocPrinter falhou na fila \"Zebra ZD220\" (erro 5)."},
      {"StartPagePrinter fails",
       {"StartPagePrinter", 6},
       {"OpenPrinterW Zebra ZD220 null", startDoc, "StartPagePrinter", "GetLastError", "EndDocPrinter",
        "ClosePrinter"},
       "StartPagePrinter falhou na fila \"Zebra ZD220\" (erro 6)."},
      {"WritePrinter fails",
       {"WritePrinter", 1804},
       {"OpenPrinterW Zebra ZD220 null", startDoc, "StartPagePrinter", "WritePrinter 303", "GetLastError",
        "EndPagePrinter", "EndDocPrinter", "ClosePrinter"},
       "WritePrinter falhou na fila \"Zebra ZD220\" (erro 1804)."},
      {"WritePrinter writes less",
       {"", 0, 3},
       {"OpenPrinterW Zebra ZD220 null", startDoc, "StartPagePrinter", "WritePrinter 303", "EndPagePrinter",
        "EndDocPrinter", "ClosePrinter"},
       "WritePrinter escreveu 300 de 303 bytes na fila \"Zebra ZD220\"."},
      {"the page cannot be ended",
       {"EndPagePrinter", 6},
       {"OpenPrinterW Zebra ZD220 null", startDoc, "StartPagePrinter", "WritePrinter 303", "EndPagePrinter",
        "GetLastError", "EndDocPrinter", "ClosePrinter"},
       "EndPagePrinter falhou na fila \"Zebra ZD220\" (erro 6)."},
      {"the queue refuses the job when the document ends",
       {"EndDocPrinter", 6},
       {"OpenPrinterW Zebra ZD220 null", startDoc, "StartPagePrinter", "WritePrinter 303", "EndPagePrinter",
        "EndDocPrinter", "GetLastError", "ClosePrinter"},
       "EndDocPrinter falhou na fila \"Zebra ZD220\" (erro 6)."},
      {"the document cannot be ended after a failed write: the write's sentence stands",
       {"EndDocPrinter", 6, 3},
       {"OpenPrinterW Zebra ZD220 null", startDoc, "StartPagePrinter", "WritePrinter 303", "EndPagePrinter",
        "EndDocPrinter", "ClosePrinter"},
       "WritePrinter escreveu 300 de 303 bytes na fila \"Zebra ZD220\"."},
      {"closing fails after the job was taken: still a success",
       {"ClosePrinter", 6},
       {"OpenPrinterW Zebra ZD220 null", startDoc, "StartPagePrinter", "WritePrinter 303", "EndPagePrinter",
        "EndDocPrinter", "ClosePrinter"},
       ""},
  };
  // One copy is 100 characters plus a line feed, 101 bytes, so three copies make the 303 bytes
  // seen in the traces.
  const QByteArray payload = QByteArray(kZpl100.toUtf8() + '\n').repeated(3);
  for (const auto& c : cases) {
    auto& fake = fakes::FakeWinspool::instance();
    fake.reset(c.script);
    // Stays empty when nothing is thrown, which is how the table marks a success.
    QString message;
    try {
      usb::printRawViaWinspool(fakes::FakeWinspool::api(), "Zebra ZD220", payload);
    } catch (const usb::PrinterException& e) {
      message = e.message();
    }
    EXPECT_EQ(fake.trace(), c.trace) << c.name;
    EXPECT_EQ(message, c.message) << c.name;
    // Failure cases may have written part of the payload or none, so the bytes are compared only
    // on success.
    if (c.message.isEmpty()) {
      EXPECT_EQ(fake.written, payload);
    }
  }
}

TEST(WinspoolRawJob, TheSentenceNamesTheQueueAsWritten) {
  // A surrogate pair survives in the sentence, while a lone surrogate, 0xD800, shows as the
  // replacement character U+FFFD.
  const struct {
    QString queue;
    QString named;
  } cases[] = {
      {QString::fromUtf8("Etiquetas Ação \xF0\x9F\x96\xA8"),
       QString::fromUtf8("Etiquetas Ação \xF0\x9F\x96\xA8")},
      {QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b"),
       QStringLiteral("a") + QChar(0xFFFD) + QStringLiteral("b")},
  };
  for (const auto& c : cases) {
    fakes::FakeWinspool::instance().reset({"OpenPrinterW", 1801});
    try {
      usb::printRawViaWinspool(fakes::FakeWinspool::api(), c.queue, "^XA^XZ\n");
      // Unlike FAIL, this does not leave the test, so the other queue name is still tried.
      ADD_FAILURE() << "expected a failure";
    } catch (const usb::PrinterException& e) {
      EXPECT_EQ(e.message(), QString::fromUtf8("Não foi possível abrir a fila Windows \"") + c.named +
                                 QStringLiteral("\" (erro 1801)."));
    }
  }
}

class WindowsSpoolerPrint : public ::testing::Test {
 protected:
  std::shared_ptr<usb::NativeWorker> worker = std::make_shared<usb::NativeWorker>();
  int binds = 0;
  bool bindFails = false;
  usb::WinspoolBinding binding{[this]() -> std::shared_ptr<const usb::WinspoolApi> {
    // Counted before the throw, so failed attempts are included in binds.
    ++binds;
    if (bindFails) throw std::runtime_error("cannot bind WritePrinter");
    // Non-owning: with an empty owner, releasing the pointer leaves the fake's table alone.
    return std::shared_ptr<const usb::WinspoolApi>(std::shared_ptr<void>(), &fakes::FakeWinspool::api());
  }};
};

TEST_F(WindowsSpoolerPrint, SendsAllCopiesAsOneJobOnTheWorkerAndBindsOnce) {
  auto& fake = fakes::FakeWinspool::instance();
  fake.reset({});
  usbtest::run(usb::printViaWindowsSpooler(*worker, binding, "0x0A5F:0x0120", "Zebra", 3, kZpl100));
  EXPECT_EQ(fake.written, QByteArray(kZpl100.toUtf8() + '\n').repeated(3));
  EXPECT_EQ(fake.written.size(), 303);
  // This text already ends in a line feed, so none is added: two copies are 14 bytes.
  const QString withNewline = "^XA^XZ\n";
  usbtest::run(usb::printViaWindowsSpooler(*worker, binding, "0x0A5F:0x0120", "Zebra", 2, withNewline));
  EXPECT_EQ(fake.written, "^XA^XZ\n^XA^XZ\n");
  // Both jobs went through one loaded table.
  EXPECT_EQ(binds, 1);
  EXPECT_EQ(QThread::currentThread(), qApp->thread());
}

TEST_F(WindowsSpoolerPrint, ABindingFailureReachesTheCallerUnchangedAndIsTriedAgain) {
  fakes::FakeWinspool::instance().reset({});
  bindFails = true;
  EXPECT_THROW(usbtest::run(usb::printViaWindowsSpooler(*worker, binding, "k", "Zebra", 1, "^XA^XZ")),
               std::runtime_error);
  bindFails = false;
  usbtest::run(usb::printViaWindowsSpooler(*worker, binding, "k", "Zebra", 1, "^XA^XZ"));
  // One failed attempt and one good one: a failure is not kept as the result of the binding.
  EXPECT_EQ(binds, 2);
}

TEST_F(WindowsSpoolerPrint, AJobTooLargeForWritePrinterIsRefusedBeforeAnythingOpens) {
  auto& fake = fakes::FakeWinspool::instance();
  fake.reset({});
  const QString zpl(999, QLatin1Char('Z'));  // 1000 bytes a copy
  try {
    // 5,000,000 copies of 1000 bytes are 5,000,000,000, above the 4,294,967,295 that
    // WritePrinter's 32-bit length can hold. Cut to 32 bits the size would be 705,032,704 and look
    // acceptable, so it has to be checked before narrowing.
    usbtest::run(usb::printViaWindowsSpooler(*worker, binding, "k", "Zebra", 5'000'000, zpl));
    FAIL() << "expected a refusal";
  } catch (const usb::PrinterException& e) {
    EXPECT_EQ(e.message(),
              "Trabalho de 5000000000 bytes grande demais para a fila \"Zebra\" (limite de 4294967295 "
              "bytes).");
  }
  // No binding and no call: the size check comes before the function table is loaded.
  EXPECT_EQ(binds, 0);
  EXPECT_TRUE(fake.trace().empty());
}

}  // namespace
