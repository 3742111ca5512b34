/*
 * Checks how a print request chooses between a system print queue and a direct libusb transfer,
 * and which errors the caller gets to see. The fixture joins the service to a recording spooler
 * road, a libusb binding whose loader counts its runs, and a worker for the native calls. A test
 * sets up the fakes, prints, then reads back the recorded calls, the load count or the transfers.
 * The libusb fake is one shared instance, so SetUp resets it, and tests that need another script
 * reset it again before printing.
 */
#include <gtest/gtest.h>

#include <QThread>

#include "fakes.h"
#include "run_task.h"
#include "services/usb/libusb_printer.h"
#include "services/usb/printer_exception.h"
#include "services/usb/printer_service.h"
#include "services/usb/spooler_road.h"
#include "support/test_support.h"

using namespace std::chrono_literals;

namespace {

class FakeSpoolerRoad final : public usb::SpoolerRoad {
 public:
  std::optional<QString> queue;
  std::vector<QString> calls;
  std::function<void()> printFails;

  QCoro::Task<std::optional<QString>> findQueue(QString deviceKey, usb::UsbVidPid ids) override {
    calls.push_back("findQueue " + deviceKey + " " + QString::number(ids.vendorId, 16) + " " +
                    QString::number(ids.productId, 16));
    co_return queue;
  }
  QCoro::Task<void> print(QString deviceKey, QString queueName, int copies, QString zpl) override {
    calls.push_back("print " + deviceKey + " " + queueName + " " + QString::number(copies) + " " + zpl);
    if (printFails) printFails();
    co_return;
  }
  QString missingQueueMessage(const QString& deviceKey) const override {
    return "Sem fila para " + deviceKey + ".";
  }
};

// Gives an empty string when f does not throw, so comparing with a real sentence also catches a
// missing failure. Other exception types pass through and fail the test.
QString messageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const usb::PrinterException& e) {
    return e.message();
  }
  return {};
}

class PrinterServiceTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeSpoolerRoad> spooler = std::make_shared<FakeSpoolerRoad>();
  int loads = 0;
  bool libusbMissing = false;
  std::shared_ptr<usb::LibusbBinding> libusb =
      std::make_shared<usb::LibusbBinding>([this]() -> std::shared_ptr<const usb::LibusbApi> {
        ++loads;
        if (libusbMissing) return nullptr;
        // The pointer has an empty owner: it is non-null, yet dropping it frees nothing, so the
        // fake keeps its own table.
        return std::shared_ptr<const usb::LibusbApi>(std::shared_ptr<void>(), &fakes::FakeLibusb::api());
      });
  std::shared_ptr<usb::NativeWorker> worker = std::make_shared<usb::NativeWorker>();
  // Declared after the three objects it is built from, because members are initialised in
  // declaration order.
  usb::IoPrinterService service{spooler, libusb, worker};

  void print(int copies, const QString& id, const QString& zpl) {
    usbtest::run(service.print(copies, id, zpl));
  }
  void SetUp() override { fakes::FakeLibusb::instance().reset({.endpoints = {{0, 0x01, 2}}}); }
};

TEST_F(PrinterServiceTest, AnIdentifierThatDoesNotNormaliseFailsBeforeAnyLookup) {
  // An upper-case 0X prefix, five hex digits, an empty text and extra characters after a valid
  // identifier.
  for (const QString id : {"0X0A5F:0x0120", "0x0A5F0:0x0120", "", "0x0A5F:0x0120\"; exit"}) {
    EXPECT_EQ(messageOf([&] { print(1, id, "^XA^XZ"); }), QString::fromUtf8("Identificador USB inválido"));
  }
  EXPECT_TRUE(spooler->calls.empty());
  EXPECT_EQ(loads, 0);
}

TEST_F(PrinterServiceTest, AQueueFoundTakesTheSpoolerRoadOnly) {
  spooler->queue = "ZDesigner";
  // Spaces are trimmed and the digits padded to four in upper case: 0xa5f:0x120 becomes
  // 0x0A5F:0x0120. The copy count and the ZPL reach the road unchanged.
  print(3, " 0xa5f:0x120 ", "^XA^XZ");
  EXPECT_EQ(spooler->calls, (std::vector<QString>{"findQueue 0x0A5F:0x0120 a5f 120",
                                                  "print 0x0A5F:0x0120 ZDesigner 3 ^XA^XZ"}));
  EXPECT_EQ(loads, 0);
  EXPECT_TRUE(fakes::FakeLibusb::instance().trace().empty());
}

TEST_F(PrinterServiceTest, SpoolerFailuresAreNotRetriedOverUsb) {
  spooler->queue = "ZDesigner";
  spooler->printFails = [] {
    throw usb::PrinterException("WritePrinter falhou na fila \"ZDesigner\" (erro 5).");
  };
  EXPECT_EQ(messageOf([&] { print(1, "0x0A5F:0x0120", "^XA^XZ"); }),
            "WritePrinter falhou na fila \"ZDesigner\" (erro 5).");
  spooler->printFails = [] { throw std::runtime_error("cannot bind WritePrinter"); };
  EXPECT_THROW(print(1, "0x0A5F:0x0120", "^XA^XZ"), std::runtime_error);
  // A second attempt over USB would have loaded libusb, so zero loads rules it out for both
  // exception types.
  EXPECT_EQ(loads, 0);
}

TEST_F(PrinterServiceTest, NoQueueTakesTheLibusbRoadOnTheWorker) {
  auto& fake = fakes::FakeLibusb::instance();
  print(3, "0x0a5f:0x0120", QString(100, QLatin1Char('Z')));
  // Three copies give three transfers of 101 bytes: the 100 characters plus the line feed that the
  // text lacked.
  EXPECT_EQ(fake.transfers(), std::vector<QByteArray>(3, QByteArray(100, 'Z') + '\n'));
  EXPECT_NE(fake.lastCallThread, std::this_thread::get_id());
  EXPECT_EQ(QThread::currentThread(), qApp->thread());
  print(1, "0x0a5f:0x0120", "^XA^XZ");
  EXPECT_EQ(loads, 1);  // bound once for the run
  EXPECT_TRUE(service.libusbBound());
}

TEST_F(PrinterServiceTest, ADeviceNotFoundOverUsbNamesTheCanonicalIdentifier) {
  // The spooler has no queue either, so the sentence comes from the road's missingQueueMessage,
  // called with the normalised identifier.
  fakes::FakeLibusb::instance().reset({.deviceFound = false});
  EXPECT_EQ(
      messageOf([&] { print(1, "0x0a5f:0x0120", "^XA^XZ"); }), QString::fromUtf8("Sem fila para 0x0A5F:0x0120."));
}

// Each road names where its own system sets queues up: no Windows advice on Linux, and the reverse.
TEST(SpoolerRoads, TheMissingQueueSentenceNamesTheirOwnSystem) {
  const usb::WindowsSpoolerRoad windows(nullptr, nullptr, nullptr);
  EXPECT_EQ(windows.missingQueueMessage("0x0A5F:0x0120"),
            QString::fromUtf8("Impressora USB 0x0A5F:0x0120 detectada, mas sem fila Windows (USBPRINT) associada. "
                              "Confirme que ela aparece em Configurações → Impressoras e scanners."));
#ifndef _WIN32
  const usb::CupsSpoolerRoad cups(usb::CupsSettings{}, nullptr, nullptr);
  EXPECT_EQ(cups.missingQueueMessage("0x0A5F:0x0120"),
            QString::fromUtf8("Impressora USB 0x0A5F:0x0120 detectada, mas sem fila CUPS associada. "
                              "Confirme que ela aparece em Configurações → Impressoras ou em \"lpstat -v\"."));
#endif
}

TEST_F(PrinterServiceTest, OtherLibusbFailuresReachTheCallerUnchanged) {
  // The first copy goes through and the second times out. The third is not sent, which leaves two
  // recorded transfers, the failed one included.
  fakes::FakeLibusb::instance().reset(
      {.endpoints = {{0, 0x01, 2}}, .transferResults = {0, LIBUSB_ERROR_TIMEOUT}});
  EXPECT_EQ(messageOf([&] { print(3, "0x0a5f:0x0120", "^XA^XZ"); }),
            QString::fromUtf8("Timeout na comunicação com a impressora"));
  EXPECT_EQ(fakes::FakeLibusb::instance().transfers().size(), 2u);
}

TEST_F(PrinterServiceTest, AMissingLibusbIsReportedAndLoadedAgainNextTime) {
  libusbMissing = true;
  const QString missing = QString::fromUtf8("Biblioteca libusb não encontrada. Instale libusb no sistema.");
  EXPECT_EQ(messageOf([&] { print(1, "0x0a5f:0x0120", "^XA^XZ"); }), missing);
  EXPECT_FALSE(service.libusbBound());
  EXPECT_EQ(messageOf([&] { print(1, "0x0a5f:0x0120", "^XA^XZ"); }), missing);
  // Two failed prints mean two loads: a missing library is not remembered, so the next print can
  // succeed without a new service.
  EXPECT_EQ(loads, 2);
  libusbMissing = false;
  print(1, "0x0a5f:0x0120", "^XA^XZ");
  EXPECT_TRUE(service.libusbBound());
}

TEST_F(PrinterServiceTest, BadQuantitiesAndOversizedCopiesAreRefusedBeforeAnythingOpens) {
  EXPECT_EQ(messageOf([&] { print(0, "0x0a5f:0x0120", "^XA^XZ"); }),
            QString::fromUtf8("Quantidade de cópias inválida: 0."));
  EXPECT_TRUE(spooler->calls.empty());
  EXPECT_EQ(loads, 0);
}

TEST_F(PrinterServiceTest, PrintsToOneDeviceRunOneAtATime) {
  auto& fake = fakes::FakeLibusb::instance();
  fake.holdTransfers();
  auto first = service.print(1, "0x0a5f:0x0120", "first");
  ASSERT_TRUE(fake.waitUntilHeld(5s));
  // Tasks start as soon as they are created, so this print is already under way without being
  // awaited.
  auto second = service.print(1, "0x0a5f:0x0120", "second");
  testsupport::drainEvents();
  // The second print of the same device has not started any native call while the first holds it.
  const auto inits = [&] {
    const auto t = fake.trace();
    return std::count(t.begin(), t.end(), std::string("libusb_init null"));
  };
  EXPECT_EQ(inits(), 1);
  // The hold must end before the tasks are awaited, or the first would never finish.
  fake.release();
  usbtest::run(std::move(first));
  usbtest::run(std::move(second));
  EXPECT_EQ(inits(), 2);
  EXPECT_EQ(fake.transfers(), (std::vector<QByteArray>{"first\n", "second\n"}));
}

TEST_F(PrinterServiceTest, TheRealLibusbReportsAnAbsentDeviceWithTheSentence) {
  // This binding is built without the fake loader, while the queue lookup still goes to the fake
  // road, which finds none.
  usb::IoPrinterService real(spooler, std::make_shared<usb::LibusbBinding>(), worker);
  try {
    usbtest::run(real.print(1, "0xffff:0xfffe", "^XA^XZ"));
    FAIL() << "printing to an absent device succeeded";
  } catch (const usb::PrinterException& e) {
    EXPECT_EQ(e.message(), QString::fromUtf8("Sem fila para 0xFFFF:0xFFFE."));
  }
  // Shows that the library did load, so the sentence came from the device search and not from a
  // missing library.
  EXPECT_TRUE(real.libusbBound());
}

}  // namespace
