// The Windows spooler road run for real: spooler_jobs.exe (mingw-w64) sends RAW jobs through wine's spooler,
// which hands them to the queues of a private CUPS server whose backend captures every job's bytes.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include <QFile>
#include <QTemporaryDir>

#include "services/usb/private_cups.h"
#include "support/test_support.h"
#include "wine/wine_session.h"

namespace {

// The first three queues are created in the suite's set-up; kUnknown never is, so opening it has
// to fail.
const QString kPrinting = QStringLiteral("marvilo-zebra");
const QString kRejecting = QStringLiteral("marvilo-recusa");
const QString kStopped = QStringLiteral("marvilo-parada");
const QString kUnknown = QStringLiteral("marvilo-inexistente");

// Each queue gets its own label, so a captured job tells which queue it came through.
const QByteArray kPrintingZpl =
    QByteArrayLiteral("^XA^FO20,20^A0N,30,30^FDEtiqueta a\xC3\xA7\xC3\xA3o \xE2\x9C\x93^FS^XZ");
// Already ends in a newline, unlike the other two labels, so both branches of `copies` are
// exercised.
const QByteArray kRejectedZpl = QByteArrayLiteral("^XA^FDrecusada^FS^XZ\n");
const QByteArray kStoppedZpl = QByteArrayLiteral("^XA^FDparada^FS^XZ");

// One "job" line of the program's output. The calls field is split at spaces, so "OpenPrinterW=0
// GetLastError=1801" becomes two entries, in the order reported.
struct JobReport {
  bool ok = false;
  QString sentence;
  QStringList calls;
};

// All jobs are sent once, in SetUpTestSuite; the tests then only compare the stored reports with
// what the private CUPS server captured or still holds. The static members are shared by the whole
// suite, so a test that changes a queue changes it for those that run after it.
class SpoolerUnderWine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    install_ = winetest::findWine();
    if (!install_) return;
    try {
      // The server comes before the wine session, because its socket path goes into the
      // environment that the session is made with.
      cups_ = std::make_unique<testsupport::PrivateCups>(
          testsupport::fixturePath(QStringLiteral("services/usb/fixtures/capture_backend.sh")));
      cups_->addRawQueue(kPrinting, QStringLiteral("usb://Marvilo/Zebra?serial=1"));
      cups_->addRawQueue(kRejecting, QStringLiteral("usb://Marvilo/Recusa?serial=2"));
      // cupsreject makes the queue refuse new jobs, while cupsdisable below only stops it from
      // printing the jobs it accepts.
      cups_->tool(QStringLiteral("cupsreject"), {kRejecting});
      cups_->addRawQueue(kStopped, QStringLiteral("usb://Marvilo/Parada?serial=3"));
      cups_->tool(QStringLiteral("cupsdisable"), {kStopped});

      files_ = std::make_unique<QTemporaryDir>();
      const auto zplFile = [](const QString& name, const QByteArray& zpl) {
        const QString path = files_->filePath(name);
        QFile file(path);
        // A short write counts as a failure too; the exception ends up in setUpError_ through the
        // catch below.
        if (!file.open(QIODevice::WriteOnly) || file.write(zpl) != zpl.size()) {
          throw std::runtime_error("cannot write " + path.toStdString());
        }
        return winetest::windowsPath(path);
      };
      QProcessEnvironment environment;
      // wine's spooler lists the queues of this server and sends its jobs there.
      environment.insert(QStringLiteral("CUPS_SERVER"), cups_->socketPath());
      wine_ = std::make_unique<winetest::WineSession>(*install_, QStringLiteral(MARVILO_WINE_PREFIX),
                                                      environment);
      // One process for every job: wine reads the queue list once.
      const winetest::WineRun run = wine_->run(
          QStringLiteral(MARVILO_WINE_PROGRAMS_DIR "/spooler_jobs.exe"),
          {kPrinting, QStringLiteral("3"), zplFile(QStringLiteral("printing.zpl"), kPrintingZpl),   //
           kUnknown, QStringLiteral("1"), zplFile(QStringLiteral("unknown.zpl"), kPrintingZpl),     //
           kRejecting, QStringLiteral("2"), zplFile(QStringLiteral("rejected.zpl"), kRejectedZpl),  //
           kStopped, QStringLiteral("1"), zplFile(QStringLiteral("stopped.zpl"), kStoppedZpl)});
      // Two of the four jobs are expected to fail, so a refused job must show in its report and
      // not in the outcome of the whole run.
      if (!run.succeeded()) throw std::runtime_error("spooler_jobs.exe: " + run.describe());
      for (const QByteArray& line : run.standardOutput.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        // Skips whatever is not a report, such as the empty piece after the last newline.
        if (fields.size() != 5 || fields[0] != "job") continue;
        reports_[QString::fromUtf8(fields[1])] =
            JobReport{fields[2] == "ok", QString::fromUtf8(fields[3]),
                      QString::fromUtf8(fields[4]).split(QLatin1Char(' '))};
      }
    } catch (const std::exception& e) {
      // Kept rather than thrown on, so that SetUp fails each test with this text.
      setUpError_ = e.what();
    }
  }

  // The wine session stops before the CUPS server it prints to. Either may be null when wine is
  // missing or the set-up broke off halfway, hence the checks.
  static void TearDownTestSuite() {
    if (wine_) {
      EXPECT_TRUE(wine_->stop()) << "the wineserver did not stop";
    }
    wine_.reset();
    if (cups_) {
      EXPECT_TRUE(cups_->stop()) << "cupsd did not stop";
    }
    cups_.reset();
    files_.reset();
    reports_.clear();
  }

  // A missing wine skips the test, but missing programs or a failed set-up fail it. The programs
  // are checked first, so an unbuilt one is named as such instead of appearing as a run error.
  void SetUp() override {
    if (!install_) GTEST_SKIP() << winetest::kWineMissing;
    ASSERT_TRUE(winetest::windowsProgramsBuilt({QStringLiteral("spooler_jobs.exe")}))
        << winetest::kProgramsMissing;
    ASSERT_TRUE(setUpError_.empty()) << setUpError_;
  }

  // Returns an empty report, with ok false, after recording the failure, since a fatal gtest
  // assertion cannot be used in a function that returns a value.
  static JobReport report(const QString& queue) {
    const auto found = reports_.find(queue);
    if (found == reports_.end()) {
      ADD_FAILURE() << "no report for " << queue.toStdString();
      return {};
    }
    return found->second;
  }

  // Gives the bytes expected for a job: the newline is added once, before repeating, so "A" three
  // times is "A\nA\nA\n", and a label that already ends in one gets no second.
  static QByteArray copies(QByteArray zpl, int count) {
    if (!zpl.endsWith('\n')) zpl.append('\n');
    return zpl.repeated(count);
  }

  // CUPS names a job by its queue and a number, as in "marvilo-parada-7"; the dash keeps a queue
  // whose name merely starts the same from matching.
  static bool pendingOn(const QString& queue) {
    return cups_->pendingJobs().contains(queue + QLatin1Char('-'));
  }

  static inline std::optional<winetest::WineInstall> install_;
  static inline std::unique_ptr<testsupport::PrivateCups> cups_;
  static inline std::unique_ptr<QTemporaryDir> files_;
  static inline std::unique_ptr<winetest::WineSession> wine_;
  static inline std::map<QString, JobReport> reports_;
  static inline std::string setUpError_;
};

TEST_F(SpoolerUnderWine, ThreeCopiesReachTheQueueAsOneJobByteForByte) {
  const JobReport job = report(kPrinting);
  EXPECT_TRUE(job.ok) << job.sentence.toStdString();
  const QByteArray payload = copies(kPrintingZpl, 3);
  // Both numbers must equal the size of all three copies together, so the job went out in a single
  // complete write.
  const QString written = QStringLiteral("WritePrinter=1(%1/%1)").arg(payload.size());
  EXPECT_EQ(job.calls, (QStringList{"OpenPrinterW=1", "StartDocPrinterW=1", "StartPagePrinter=1", written,
                                    "EndPagePrinter=1", "EndDocPrinter=1", "ClosePrinter=1"}));
  const QList<QByteArray> captured = cups_->waitForJobs(1, std::chrono::seconds(60));
  // Matched by content, since the list may also hold jobs of other queues. Three separate jobs of
  // one copy each would not match the payload.
  EXPECT_EQ(captured.count(payload), 1) << "captured: " << QByteArrayList(captured).join("|").toStdString();
}

TEST_F(SpoolerUnderWine, AnUnknownQueueGivesTheOpenSentenceWithTheSpoolersErrorNumber) {
  const JobReport job = report(kUnknown);
  EXPECT_FALSE(job.ok);
  EXPECT_EQ(job.sentence,
            QString::fromUtf8("Não foi possível abrir a fila Windows \"marvilo-inexistente\" (erro 1801)."));
  // 1801 is ERROR_INVALID_PRINTER_NAME. No handle was opened, so no ClosePrinter may follow.
  EXPECT_EQ(job.calls, (QStringList{"OpenPrinterW=0", "GetLastError=1801"}));
}

// The queue refuses the job only when the document ends and wine hands it to CUPS: that must read as a
// failure, after every opened call was closed.
TEST_F(SpoolerUnderWine, AJobTheQueueRefusesIsAFailureAndEveryHandleIsReleased) {
  const JobReport job = report(kRejecting);
  EXPECT_FALSE(job.ok);
  // Fatal, because the next step reads entry 6, where the error number stands between the failed
  // EndDocPrinter and ClosePrinter.
  ASSERT_EQ(job.calls.size(), 8) << job.calls.join(' ').toStdString();
  const QString lastError = job.calls[6];
  ASSERT_TRUE(lastError.startsWith(QStringLiteral("GetLastError="))) << lastError.toStdString();
  // Drops the 13 characters of "GetLastError=". The number itself is not fixed here: it must be
  // nonzero and the same one must appear in the sentence.
  const QString code = lastError.mid(13);
  EXPECT_NE(code, QStringLiteral("0"));
  // The label is 21 bytes with its newline, so two copies read "WritePrinter=1(42/42)": the write
  // succeeds and only the end of the document fails.
  const QString written = QStringLiteral("WritePrinter=1(%1/%1)").arg(copies(kRejectedZpl, 2).size());
  EXPECT_EQ(job.calls, (QStringList{"OpenPrinterW=1", "StartDocPrinterW=1", "StartPagePrinter=1", written,
                                    "EndPagePrinter=1", "EndDocPrinter=0", lastError, "ClosePrinter=1"}));
  EXPECT_EQ(job.sentence,
            QStringLiteral("EndDocPrinter falhou na fila \"marvilo-recusa\" (erro %1).").arg(code));
  EXPECT_FALSE(pendingOn(kRejecting)) << cups_->pendingJobs().toStdString();
}

// A stopped queue still accepts jobs: the print succeeds and the job waits in the queue until it starts.
TEST_F(SpoolerUnderWine, AStoppedQueueKeepsTheJobUntilItStarts) {
  const JobReport job = report(kStopped);
  EXPECT_TRUE(job.ok) << job.sentence.toStdString();
  // This and the check that nothing was captured must come before cupsenable, which lets the job
  // leave the queue.
  EXPECT_TRUE(pendingOn(kStopped)) << cups_->pendingJobs().toStdString();
  const QByteArray payload = copies(kStoppedZpl, 1);
  EXPECT_EQ(cups_->waitForJobs(0).count(payload), 0);
  cups_->tool(QStringLiteral("cupsenable"), {kStopped});
  // Polled, because the job reaches the backend some time after the queue is enabled.
  EXPECT_TRUE(testsupport::waitUntil([&] { return cups_->waitForJobs(0).count(payload) == 1; },
                                     std::chrono::seconds(30)));
}

}  // namespace
