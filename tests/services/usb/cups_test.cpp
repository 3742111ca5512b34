// The Linux spooler road against a real, private CUPS server whose raw queues capture each job.
#include <gtest/gtest.h>

#include <csignal>

#include <QRegularExpression>
#include <QTemporaryDir>

#include "private_cups.h"
#include "run_task.h"
#include "services/usb/cups_spooler.h"
#include "services/usb/native_worker.h"
#include "services/usb/printer_exception.h"
#include "services/usb/printer_service.h"
#include "support/test_support.h"
#include "sysfs_tree.h"

namespace {

// libcups keeps per-thread state; the product calls it on its native worker only, and so do these tests.
template <typename Fn>
auto onThread(Fn fn) {
  using T = decltype(fn());
  // The worker is local, so the call has to finish before this function returns. usbtest::run
  // hands back the finished value, and fn may therefore capture the caller's locals by reference.
  usb::NativeWorker worker;
  return usbtest::run(worker.run<T>("cups", std::function<T()>(std::move(fn))));
}

const testsupport::SysfsDeviceSpec kZebra{
    "1-1", 0x0a5f, 0x0120, "Zebra Technologies", "ZTC ZD220-203dpi ZPL", "D4J1ZEBRA", true};
// Holds the manufacturer, product and serial of kZebra in percent-encoded form. The three must
// stay equal to the fields above, because the tests expect this address to lead from the device to
// its queue.
const QString kZebraUri = "usb://Zebra%20Technologies/ZTC%20ZD220-203dpi%20ZPL?serial=D4J1ZEBRA&interface=1";

// One server serves the whole suite, while each test gets its own sysfs tree, settings and list of
// queues. Because the server is shared, a queue or job left by one test would be seen by the next,
// so SetUp and TearDown both clean up.
class CupsRoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A failed start is stored as text and cups_ stays null. SetUp then fails each test with that
    // reason.
    try {
      cups_ = std::make_unique<testsupport::PrivateCups>(
          testsupport::fixturePath("services/usb/fixtures/capture_backend.sh"));
    } catch (const std::exception& e) {
      startError_ = e.what();
    }
  }

  static void TearDownTestSuite() {
    if (!cups_) return;
    // Both values are copied while the object still exists, since the checks after reset() need
    // them.
    const qint64 pid = cups_->pid();
    const QString root = cups_->root();
    EXPECT_TRUE(cups_->stop()) << "cupsd did not stop";
    cups_.reset();
    // Signal 0 delivers nothing and only tests whether the process exists. An exited child that
    // nobody has waited for still counts as existing, so this also requires that the server was
    // reaped.
    EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0) << "cupsd still running";
    EXPECT_FALSE(QDir(root).exists()) << "the server's folder was left behind";
  }

  void SetUp() override {
    // A server that cannot run is a failure, never a skip.
    ASSERT_TRUE(cups_) << "the private CUPS server did not start: " << startError_;
    ASSERT_TRUE(cups_->running());
    ASSERT_TRUE(sysfs_.isValid());
    // The tests count captures and look at the first one, so the folder must be empty before a job
    // is sent.
    cups_->clearCaptures();
    // Device lookup reads this empty temporary tree instead of the machine's own, so no device is
    // present until a test adds one.
    settings_.sysfsRoot = sysfs_.path();
    settings_.server = cups_->socketPath();
  }

  void TearDown() override {
    // GoogleTest calls TearDown even after a fatal failure in SetUp, so a server that did not
    // start must be tolerated here.
    if (!cups_) return;
    // Nothing may be left for the next test: every job done, every queue gone.
    EXPECT_TRUE(testsupport::waitUntil([] { return cups_->pendingJobs().isEmpty(); }))
        << cups_->pendingJobs().toStdString();
    // Queues go only after the wait for pending jobs, and captures are cleared last so that output
    // from those jobs is removed as well.
    for (const auto& q : queues_) cups_->removeQueue(q);
    cups_->clearCaptures();
  }

  void addQueue(const QString& name, const QString& uri) {
    cups_->addRawQueue(name, uri);
    // Recorded after the queue has been added, so TearDown removes the queues that were really
    // created.
    queues_ << name;
  }

  std::shared_ptr<const usb::CupsApi> api() {
    auto a = usb::processCups();
    // ASSERT macros return without a value and cannot be used in a function that returns one. The
    // failure is recorded here, and the caller stops the test by asserting on the null pointer.
    if (!a) ADD_FAILURE() << "libcups.so.2 cannot be opened; scripts/setup installs it";
    return a;
  }

  static inline std::unique_ptr<testsupport::PrivateCups> cups_;
  static inline std::string startError_;
  QTemporaryDir sysfs_;
  usb::CupsSettings settings_;
  QStringList queues_;
};

// Follows a print from the identifier text through the sysfs device to its queue. The two queues
// differ in serial only, so a match by make and model alone could pick the wrong one.
TEST_F(CupsRoad, PrintsThreeCopiesThroughThePrinterServiceAsOneRawJob) {
  testsupport::addSysfsDevice(settings_.sysfsRoot, kZebra);
  // Same model, other serial: listed first, and must not be chosen.
  addQueue("a-other-zebra", "usb://Zebra%20Technologies/ZTC%20ZD220-203dpi%20ZPL?serial=OTHER");
  addQueue("zebra", kZebraUri);
  // The accents, the numero sign and the arrow take several bytes each in UTF-8, so a change of
  // encoding on the way would show in the captured bytes. The text has no final newline.
  const QString zpl = QString::fromUtf8("^XA^FO20,20^A0N,30,30^FDAção №1 → ok^FS^XZ");

  auto service = usb::createPrinterService(settings_);
  usbtest::run(service->print(3, "0x0a5f:0x0120", zpl));

  const auto jobs = cups_->waitForJobs(1);
  // Each copy is the text plus one newline, so three copies of X arrive as X\nX\nX\n in a single
  // job.
  const QByteArray copy = zpl.toUtf8() + '\n';
  EXPECT_EQ(jobs.front(), copy + copy + copy);
  EXPECT_EQ(cups_->capturedJobs().size(), 1);
  // The captures do not say which queue was used, so the completed jobs of both queues are asked
  // for by name.
  EXPECT_TRUE(cups_->tool("lpstat", {"-W", "completed", "-o", "a-other-zebra"}).trimmed().isEmpty());
  EXPECT_FALSE(cups_->tool("lpstat", {"-W", "completed", "-o", "zebra"}).trimmed().isEmpty());
}

TEST_F(CupsRoad, FindsTheQueueOfAPresentDeviceOnly) {
  const auto cups = api();
  ASSERT_TRUE(cups);
  addQueue("zebra", kZebraUri);
  // The device is not connected: no queue, and the server is not asked.
  EXPECT_EQ(onThread([&] { return usb::findCupsQueueByVidPid(*cups, settings_, 0x0a5f, 0x0120); }),
            std::nullopt);

  // The queue has existed since before the first lookup. Adding the device is the only change, so
  // it alone turns the answer from nothing into "zebra".
  testsupport::addSysfsDevice(settings_.sysfsRoot, kZebra);
  EXPECT_EQ(onThread([&] { return usb::findCupsQueueByVidPid(*cups, settings_, 0x0a5f, 0x0120); }),
            std::optional<QString>("zebra"));
  // The product id is one above that of the connected device, so a match on the vendor id alone
  // would fail here.
  EXPECT_EQ(onThread([&] { return usb::findCupsQueueByVidPid(*cups, settings_, 0x0a5f, 0x0121); }),
            std::nullopt);

  // A server that cannot be reached gives no queue rather than an exception, even though the
  // device is present.
  usb::CupsSettings unreachable = settings_;
  unreachable.server = cups_->root() + "/no-such.sock";
  EXPECT_EQ(onThread([&] { return usb::findCupsQueueByVidPid(*cups, unreachable, 0x0a5f, 0x0120); }),
            std::nullopt);

  // Without a server given, CUPS_SERVER names it.
  usb::CupsSettings fromEnvironment = settings_;
  fromEnvironment.server.clear();
  // The variable belongs to the whole process. It is set before the lookup's worker starts and
  // removed before the result is checked, so a failed check cannot leave it behind for later
  // tests.
  qputenv("CUPS_SERVER", cups_->socketPath().toUtf8());
  const auto viaEnvironment =
      onThread([&] { return usb::findCupsQueueByVidPid(*cups, fromEnvironment, 0x0a5f, 0x0120); });
  qunsetenv("CUPS_SERVER");
  EXPECT_EQ(viaEnvironment, std::optional<QString>("zebra"));
}

TEST_F(CupsRoad, AQueueOfAnotherDeviceLeavesThePrintToUsb) {
  testsupport::addSysfsDevice(settings_.sysfsRoot, kZebra);
  addQueue("other", "usb://Zebra%20Technologies/ZTC%20ZD220-203dpi%20ZPL?serial=OTHER");
  // This serial is the device's own with one more character, D4J1ZEBRA against D4J1ZEBRA0, so
  // comparing by prefix or by containment would wrongly choose the queue.
  addQueue("acme", "usb://Acme/Label%20Maker?serial=D4J1ZEBRA0");
  auto service = usb::createPrinterService(settings_);
  try {
    usbtest::run(service->print(1, "0x0A5F:0x0120", "^XA^XZ"));
    // Reached only if print returns normally. An exception of another type is not caught below and
    // fails the test through GoogleTest.
    FAIL() << "printed although no queue and no USB device exist";
  } catch (const usb::PrinterException& e) {
    // The real libusb finds no such device here.
    EXPECT_EQ(e.message(),
              QString::fromUtf8(
                  "Impressora USB 0x0A5F:0x0120 detectada, mas sem fila CUPS associada. "
                  "Confirme que ela aparece em Configurações → Impressoras ou em \"lpstat -v\"."));
  }
  EXPECT_TRUE(cups_->capturedJobs().isEmpty());
}

TEST_F(CupsRoad, RefusedJobsFailWithTheSpoolerSentences) {
  const auto cups = api();
  ASSERT_TRUE(cups);
  addQueue("zebra", kZebraUri);
  // The queue still exists but refuses new jobs, which gives a different status from a queue that
  // is missing.
  cups_->tool("cupsreject", {"zebra"});
  // Returns the exception's message, or an empty string when the job was accepted. Catching inside
  // the worker's function means that only a plain string has to come back to the test's thread.
  const auto failure = [&](const QString& server, const QString& queue) {
    return onThread([&] {
      try {
        usb::printRawViaCups(*cups, server, queue, "^XA^XZ\n");
      } catch (const usb::PrinterException& e) {
        return e.message();
      }
      return QString();
    });
  };
  EXPECT_EQ(failure(settings_.server, "zebra"),
            QString::fromUtf8("Não foi possível abrir a fila Windows \"zebra\" (erro %1).")
                .arg(int(IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS)));
  // The code is whatever the server answers; the sentence keeps its shape.
  const QRegularExpression missing(
      QString::fromUtf8("^Não foi possível abrir a fila Windows \"missing\" \\(erro [1-9][0-9]*\\)\\.$"));
  EXPECT_TRUE(missing.match(failure(settings_.server, "missing")).hasMatch())
      << failure(settings_.server, "missing").toStdString();
  // No socket exists at this path, so the connection itself fails and the status is service
  // unavailable instead of an answer from the server.
  EXPECT_EQ(failure(cups_->root() + "/no-such.sock", "zebra"),
            QString::fromUtf8("Não foi possível abrir a fila Windows \"zebra\" (erro %1).")
                .arg(int(IPP_STATUS_ERROR_SERVICE_UNAVAILABLE)));
  // The same call now succeeds, which shows that the earlier refusals came from the queue's state
  // and not from the arguments.
  cups_->tool("cupsaccept", {"zebra"});
  EXPECT_TRUE(failure(settings_.server, "zebra").isEmpty());
  EXPECT_EQ(cups_->waitForJobs(1).front(), "^XA^XZ\n");
}

TEST(CupsDeviceUri, BelongsToTheDeviceBySerialOrElseByMakeAndModel) {
  const usb::SysfsUsbDevice withSerial{"1-1",       0x0a5f, 0x0120, "Zebra Technologies",
                                       "ZTC ZD220", "D4J1", true};
  usb::SysfsUsbDevice noSerial = withSerial;
  noSerial.serial.clear();
  // When both sides have a serial it decides alone: d4%4A1 decodes to d4J1 and equals D4J1 without
  // regard to case, although the make and model are Z and Y. If either side lacks one, make and
  // model must both match, so XX does not matter for noSerial. The device member is a reference,
  // so both devices above must outlive the table.
  const struct {
    const char* name;
    QString uri;
    const usb::SysfsUsbDevice& device;
    bool expected;
  } cases[] = {
      {"same serial", "usb://Zebra%20Technologies/ZTC%20ZD220?serial=D4J1", withSerial, true},
      {"serial decoded, any case", "usb://Z/Y?serial=d4%4A1&interface=1", withSerial, true},
      {"other serial, same make and model", "usb://Zebra%20Technologies/ZTC%20ZD220?serial=XX", withSerial,
       false},
      {"address without serial: make and model", "usb://zebra%20technologies/ztc%20zd220", withSerial, true},
      {"device without serial: make and model", "usb://Zebra%20Technologies/ZTC%20ZD220?serial=XX", noSerial,
       true},
      {"other model", "usb://Zebra%20Technologies/ZTC%20ZD420", noSerial, false},
      {"make only", "usb://Zebra%20Technologies", noSerial, false},
      {"not a USB address", "ipp://Zebra%20Technologies/ZTC%20ZD220?serial=D4J1", withSerial, false},
      {"empty", "", withSerial, false},
  };
  for (const auto& c : cases) EXPECT_EQ(usb::cupsDeviceUriMatches(c.uri, c.device), c.expected) << c.name;
}

}  // namespace
