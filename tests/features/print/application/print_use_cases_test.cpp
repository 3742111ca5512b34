/*
 * Drives the print and reprint use cases against a fake printer, in-memory fichelas and templates,
 * and the printer and log repositories on a test Firestore backend. A print loads the printer, the
 * fichela version and the template version pinned by it, checks the connection, sends the ZPL and
 * writes a log entry. Refusals before the connection check leave no entry; from that check on, a
 * failure is logged with the sentence the caller gets. A reprint starts from a log entry and goes
 * through the same print use case. The fixture shares its fakes with that use case, so tests edit
 * them between calls.
 */
#include <gtest/gtest.h>

#include <map>

#include "features/accounts_backend.h"
#include "features/impressoras/data/impressora_repository.h"
#include "features/print/application/print_use_cases.h"
#include "features/printlog/data/print_log_repository.h"
#include "features/templates/domain/zpl_assembly.h"
#include "services/usb/printer_exception.h"

using accountstest::Backend;
using accountstest::failureOf;
using accountstest::firestoreCodeOf;
using firestore::FaultInjectingFirestore;

namespace {

// The printer: nothing real can be printed to here. Records each job; fails when told to.
class FakePrinterService final : public usb::PrinterService {
 public:
  struct Job {
    int copies;
    QString usbIdentifier;
    QString zpl;
  };
  // The job is recorded before the failure is thrown, so jobs counts the attempts that reached the
  // printer, failed ones included. A null failure means success; a set one stays in force until a
  // test resets it, and rethrowing the stored pointer gives the use case the exact exception type
  // the test chose.
  QCoro::Task<void> print(int copies, QString usbIdentifier, QString zpl) override {
    jobs.push_back({copies, usbIdentifier, zpl});
    if (failure) std::rethrow_exception(failure);
    co_return;
  }
  std::vector<Job> jobs;
  std::exception_ptr failure;
};

// Serves lookups from maps that the tests edit directly; an absent key comes back as nullopt, not
// as an error. The reads counter covers both kinds of lookup, hits and misses alike, so a test can
// show that nothing was looked up.
class FakeFichelas final : public print::PrintFichelaDataSource {
 public:
  QCoro::Task<std::optional<fichelas::LabelFichela>> getFichela(QString fichelaId) override {
    ++reads;
    const auto it = fichelas.find(fichelaId);
    co_return it == fichelas.end() ? std::nullopt : std::optional(it->second);
  }
  QCoro::Task<std::optional<fichelas::FichelaVersion>> getFichelaVersion(QString fichelaId,
                                                                         QString versionId) override {
    ++reads;
    const auto it = versions.find(fichelaId + "/" + versionId);
    co_return it == versions.end() ? std::nullopt : std::optional(it->second);
  }
  std::map<QString, fichelas::LabelFichela> fichelas;
  std::map<QString, fichelas::FichelaVersion> versions;  // "fichelaId/versionId"
  int reads = 0;
};

// Unlike the fichela fake, a lookup here can also throw, which keeps a store error apart from a
// version that is simply absent. The read is counted before the throw.
class FakeTemplates final : public print::PrintTemplateDataSource {
 public:
  QCoro::Task<std::optional<templates::TemplateVersion>> getTemplateVersion(QString templateId,
                                                                            QString versionId) override {
    ++reads;
    if (failure) std::rethrow_exception(failure);
    const auto it = versions.find(templateId + "/" + versionId);
    co_return it == versions.end() ? std::nullopt : std::optional(it->second);
  }
  std::map<QString, templates::TemplateVersion> versions;  // "templateId/versionId"
  std::exception_ptr failure;
  int reads = 0;
};

// Declares three variables, but the fichela versions of the fixture only hold a value for produto.
// The other two are left for the print to fill in: codigo with the label code, quando with the
// time of the clock.
templates::TemplateVersion templateVersion(const QString& id, const QString& zpl) {
  templates::TemplateVersion v;
  v.id = id;
  v.zplRaw = zpl;
  v.variaveis = {templates::TemplateVariable::create("produto"),
                 templates::TemplateVariable::create("codigo", templates::VariableType::codigo),
                 templates::TemplateVariable::create("quando", templates::VariableType::dataHora)};
  return v;
}

class PrintUseCases : public ::testing::Test {
 protected:
  // Runs before each test, and is also called by hand inside a loop to undo what the previous case
  // removed. Every map entry is assigned by key, so a second run restores it; each run also
  // registers one more printer, and zebra then holds the newest.
  void SetUp() override {
    // Registered in lower case and without the leading zero on purpose: the tests expect the job
    // to carry the canonical 0x0A5F:0x0120, which is also how the connected device is spelled.
    zebra = testsupport::run(impressoras->createImpressora("Zebra", "ZD220", "0x0a5f:0x120", "w1"));
    fichelas::LabelFichela fichela;
    fichela.id = "fich1";
    fichela.nome = "Queijo";
    fichela.templateId = "tmpl1";
    fichela.versaoAtual = "fv2";
    fichelas->fichelas["fich1"] = fichela;
    fichelas::FichelaVersion v1;
    v1.id = "fv1";
    v1.templateVersionId = "tv1";
    v1.valores = {{"produto", "Queijo minas"}};
    // Copied from v1 to keep the tv1 pin; only the id and the product text differ, so the text in
    // the ZPL tells which version was printed.
    fichelas::FichelaVersion v2 = v1;
    v2.id = "fv2";
    v2.valores = {{"produto", "Queijo prato"}};
    fichelas->versions["fich1/fv1"] = v1;
    fichelas->versions["fich1/fv2"] = v2;
    // The fichela versions are pinned to tv1; the template has moved on to tv2 since.
    templates->versions["tmpl1/tv1"] =
        templateVersion("tv1", "^XA^FD{{produto}}|{{codigo}}|{{quando}}^FS^XZ");
    templates->versions["tmpl1/tv2"] = templateVersion("tv2", "^XA^FDnova^FS^XZ");
  }

  // Uses isNull and not isEmpty: a left-out id is a null string and picks the fixture's printer,
  // while an explicit "" is empty but not null and reaches the use case as it is. The empty
  // printer id case depends on that difference.
  QCoro::Task<void> print(std::int64_t quantidade, usb::UsbDeviceList devices, QString impressoraId = {}) {
    return useCase->execute(std::move(devices), "fich1", impressoraId.isNull() ? zebra.id : impressoraId,
                            quantidade, "u1", "w1");
  }
  // Reads through backend.store, while the repositories under test go through backend.faults, so
  // faults armed for them do not get in the way of checking the log. Entries come oldest first,
  // which makes back() the latest print.
  QList<printlog::PrintLogRecord> logged() {
    const auto snapshot = testsupport::run(backend.store->collection("print_log").orderBy("timestamp").get());
    QList<printlog::PrintLogRecord> records;
    for (const auto& doc : snapshot.docs) records << printlog::PrintLogRecord::fromFirestore(doc);
    return records;
  }
  // Prints once (advancing the clock so entries sort by time) and gives the new record.
  printlog::PrintLogRecord printedRecord(std::function<QCoro::Task<void>()> action) {
    backend.clock.advance(std::chrono::seconds(1));
    const qsizetype before = logged().size();
    (void)failureOf(action());
    // The outcome of the action is dropped above because failing prints are measured here too. The
    // size check cannot be an ASSERT in a function that returns a value, so a wrong count is
    // reported and the last entry is still returned.
    const auto all = logged();
    EXPECT_EQ(all.size(), before + 1);
    return all.back();
  }
  // Turns the outcome of a task into one comparable text. A PrintException gives its own sentence;
  // another exception gives a marked text that equals none of the expected sentences, so an error
  // of the wrong type cannot pass; success gives a fixed marker that the reprint tests check for.
  QString sentenceOf(QCoro::Task<void>&& task) {
    try {
      testsupport::run(std::move(task));
    } catch (const print::PrintException& e) {
      return e.message();
    } catch (const std::exception& e) {
      return QStringLiteral("<not a PrintException: %1>").arg(QString::fromUtf8(e.what()));
    }
    return QStringLiteral("<none>");
  }

  const usb::UsbDeviceList connected{usb::UsbDevice{"0x0A5F:0x0120", "Zebra"}};
  // Members are initialised in the order of declaration, so backend must stay above the
  // repositories, and useCase below all the collaborators passed to it.
  Backend backend;
  std::shared_ptr<impressoras::ImpressoraRepository> impressoras =
      std::make_shared<impressoras::ImpressoraRepository>(backend.faults);
  std::shared_ptr<printlog::PrintLogRepository> logs =
      std::make_shared<printlog::PrintLogRepository>(backend.faults);
  std::shared_ptr<FakePrinterService> printer = std::make_shared<FakePrinterService>();
  std::shared_ptr<FakeFichelas> fichelas = std::make_shared<FakeFichelas>();
  std::shared_ptr<FakeTemplates> templates = std::make_shared<FakeTemplates>();
  // Holds the same shared fakes as the fixture, so a failure or map entry changed after
  // construction takes effect on the next print. The device check passed in is the real
  // isPrinterReachable, not a fake.
  std::shared_ptr<print::PrintLabelUseCase> useCase = std::make_shared<print::PrintLabelUseCase>(
      printer, std::make_shared<printlog::FirestorePrintLogWriter>(logs), impressoras, fichelas, templates,
      &usb::isPrinterReachable, backend.clock);
  impressoras::LabelImpressora zebra;
};

TEST_F(PrintUseCases, APrintSendsThePinnedVersionAndLogsSuccess) {
  backend.clock.advance(std::chrono::seconds(30));
  testsupport::run(print(3, connected));

  ASSERT_EQ(printer->jobs.size(), 1u);
  EXPECT_EQ(printer->jobs[0].copies, 3);
  EXPECT_EQ(printer->jobs[0].usbIdentifier, "0x0A5F:0x0120");  // the stored, canonical identifier
  // Worked out after the print but from the same clock, so the two times agree only as long as
  // nothing advances the clock in between.
  const QString when = templates::isoLocalDateTime(backend.clock.now());
  // The three template variables in order: produto comes from fv2, the current version; codigo is
  // FCH- followed by the fichela and version ids; quando is the local date-time. Had the
  // template's newer tv2 been used, the text would be just nova.
  EXPECT_EQ(printer->jobs[0].zpl, "^XA^FDQueijo prato|FCH-fich1-fv2|" + when + "^FS^XZ");

  const auto records = logged();
  ASSERT_EQ(records.size(), 1);
  const printlog::PrintLogRecord& r = records[0];
  EXPECT_EQ(r.status, printlog::PrintLogStatus::sucesso);
  EXPECT_EQ(r.workspaceId, "w1");
  EXPECT_EQ(r.userId, "u1");
  EXPECT_EQ(r.fichelaId, "fich1");
  EXPECT_EQ(r.fichelaVersionId, "fv2");
  EXPECT_EQ(r.templateId, "tmpl1");
  // The version pinned by the fichela version, although tv2 exists in the template by now.
  EXPECT_EQ(r.templateVersionId, "tv1");
  EXPECT_EQ(r.impressoraId, zebra.id);
  EXPECT_EQ(r.quantidade, 3);
  EXPECT_EQ(r.motivoFalha, std::nullopt);
  EXPECT_EQ(r.reimpressaoDe, std::nullopt);
}

TEST_F(PrintUseCases, ChecksBeforeTheConnectionLogNothing) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::int64_t quantidade;
    QString impressoraId;
    const char* sentence;
  };
  // In the large case 1 << 32 is 4294967296, which a 32-bit int copies parameter cannot hold: cut
  // to its low 32 bits it would become 0. It therefore has to be refused as a quantity before it
  // is narrowed. For the printer id, {} means the fixture's printer and "" a truly empty id.
  const Case cases[] = {
      {"quantity 0", [] {}, 0, {}, "Informe uma quantidade válida"},
      {"negative quantity", [] {}, -2, {}, "Informe uma quantidade válida"},
      {"more copies than the transport can count",
       [] {},
       std::int64_t{1} << 32,
       {},
       "Informe uma quantidade válida"},
      {"unknown printer", [] {}, 1, "gone", "Impressora não encontrada"},
      {"empty printer id", [] {}, 1, "", "Impressora não encontrada"},
      {"unknown fichela", [&] { fichelas->fichelas.clear(); }, 1, {}, "Fichela não encontrada"},
      {"current version missing",
       [&] { fichelas->versions.erase("fich1/fv2"); },
       1,
       {},
       "Versão da fichela não encontrada"},
      {"pinned template version missing",
       [&] { templates->versions.erase("tmpl1/tv1"); },
       1,
       {},
       "Template não encontrado"},
  };
  for (const Case& c : cases) {
    // Puts back the entries erased by the case before, so each case fails for its own reason
    // alone.
    SetUp();
    c.arrange();
    // The counter keeps running across the cases, so it is compared with its value just before
    // this print.
    const int readsBefore = fichelas->reads;
    EXPECT_EQ(sentenceOf(print(c.quantidade, connected, c.impressoraId)), QString::fromUtf8(c.sentence))
        << c.name;
    if (c.quantidade < 1) {
      EXPECT_EQ(fichelas->reads, readsBefore) << c.name;
    }
  }
  // Checked once after the loop: neither the printer nor the log is reset between cases, so a job
  // or entry from any one of them would still show here.
  EXPECT_TRUE(printer->jobs.empty());
  EXPECT_TRUE(logged().isEmpty());
}

TEST_F(PrintUseCases, QuantityIsCheckedBeforeAnyRead) {
  // With gets failing, a read made ahead of the quantity check would surface as unavailable
  // instead of the sentence, and would raise the injected count above 0.
  backend.faults->failAlways(FaultInjectingFirestore::Operation::Get, "", "unavailable");
  EXPECT_EQ(sentenceOf(print(0, connected)), "Informe uma quantidade válida");
  EXPECT_EQ(backend.faults->injectedCount(), 0);
}

// Store errors must keep their own type and code here, not become a PrintException with a
// sentence. The first print fails on the printer document, the second on the template version.
TEST_F(PrintUseCases, StoreErrorsWhileLoadingPassThroughUnlogged) {
  backend.faults->fail(FaultInjectingFirestore::Operation::Get, "impressoras", "unavailable");
  EXPECT_EQ(firestoreCodeOf(print(1, connected)), "unavailable");
  templates->failure = std::make_exception_ptr(firestore::FirestoreException("permission-denied", "no"));
  EXPECT_EQ(firestoreCodeOf(print(1, connected)), "permission-denied");
  EXPECT_TRUE(printer->jobs.empty());
  EXPECT_TRUE(logged().isEmpty());
}

TEST_F(PrintUseCases, EveryAttemptFromTheConnectionCheckOnIsLoggedWithItsSentence) {
  struct Case {
    const char* name;
    usb::UsbDeviceList devices;
    std::exception_ptr transportFailure;
    const char* sentence;
    bool printerCalled;
  };
  // The first two cases stop at the connection check, so the printer is never called. The other
  // three fail inside the printer, each with a different exception type, and in each the text of
  // the exception becomes both the caller's sentence and the logged reason.
  const Case cases[] = {
      {"no device list yet", {}, nullptr, "Impressora não encontrada", false},
      {"another device only",
       {usb::UsbDevice{"0x04B8:0x0202", "Epson"}},
       nullptr,
       "Impressora não encontrada",
       false},
      {"transport sentence", connected,
       std::make_exception_ptr(usb::PrinterException("Timeout na comunicação com a impressora")),
       "Timeout na comunicação com a impressora", true},
      {"other error, its text", connected, std::make_exception_ptr(std::runtime_error("spooler crashed")),
       "spooler crashed", true},
      {"a print exception inside", connected, std::make_exception_ptr(print::PrintException("Fila ocupada")),
       "Fila ocupada", true},
  };
  for (const Case& c : cases) {
    // Cleared for each case so that the job count at the end of the loop is 0 or 1 for this print
    // alone.
    printer->jobs.clear();
    printer->failure = c.transportFailure;
    QString sentence;
    // Both the sentence and the log entry are needed from one print, so sentenceOf runs inside the
    // action and swallows the exception. The coroutine reaches its captures through the closure,
    // which printedRecord keeps alive as its parameter until the task is done.
    const printlog::PrintLogRecord r = printedRecord([&]() -> QCoro::Task<void> {
      sentence = sentenceOf(print(2, c.devices));
      co_return;
    });
    EXPECT_EQ(sentence, QString::fromUtf8(c.sentence)) << c.name;
    EXPECT_EQ(r.status, printlog::PrintLogStatus::falha) << c.name;
    EXPECT_EQ(r.motivoFalha, QString::fromUtf8(c.sentence)) << c.name;
    EXPECT_EQ(r.quantidade, 2);
    EXPECT_EQ(r.fichelaVersionId, "fv2");
    EXPECT_EQ(r.templateVersionId, "tv1");
    EXPECT_EQ(printer->jobs.size(), c.printerCalled ? 1u : 0u) << c.name;
  }
}

TEST_F(PrintUseCases, AJobWhoseSuccessEntryCannotBeStoredIsReportedAsFailed) {
  // Refuses one write only. The job goes out, the success entry is refused, and the failure entry
  // written next is stored with the message of the store error as its reason.
  backend.faults->fail(FaultInjectingFirestore::Operation::Set, "print_log", "unavailable", 1, "sem conexão");
  const QString sentence = sentenceOf(print(1, connected));
  ASSERT_EQ(printer->jobs.size(), 1u);  // the printer did get the job
  EXPECT_EQ(sentence, "sem conexão");
  const auto records = logged();
  ASSERT_EQ(records.size(), 1);
  EXPECT_EQ(records[0].status, printlog::PrintLogStatus::falha);
  EXPECT_EQ(records[0].motivoFalha, QString("sem conexão"));
}

// When the failure entry itself is refused, there is no record to point to, so the caller gets the
// FirestoreException with its code in place of the print sentence.
TEST_F(PrintUseCases, AFailureEntryThatCannotBeStoredGivesTheStoreError) {
  // Not connected, and the failure entry is refused.
  backend.faults->fail(FaultInjectingFirestore::Operation::Set, "print_log", "permission-denied");
  EXPECT_EQ(firestoreCodeOf(print(1, {})), "permission-denied");
  // Printed, then both the success and the failure entry are refused: never a success.
  backend.faults->fail(FaultInjectingFirestore::Operation::Set, "print_log", "unavailable", 2);
  EXPECT_EQ(firestoreCodeOf(print(1, connected)), "unavailable");
  // One job from two prints: the first stopped at the connection check, the second did print.
  EXPECT_EQ(printer->jobs.size(), 1u);
  EXPECT_TRUE(logged().isEmpty());
}

TEST_F(PrintUseCases, ReprintsRepeatTheLoggedPrintAndPointAtTheFirstOfTheChain) {
  backend.clock.advance(std::chrono::seconds(5));
  ASSERT_EQ(sentenceOf(print(4, connected)), "<none>");
  const printlog::PrintLogRecord first = logged().back();
  // Kept to compare with the reprint. Split at the bars, parts 0 to 1 are ^XA^FDQueijo prato and
  // FCH-fich1-fv2, which must not change; the part after them holds the time and is left out of
  // the comparison.
  const QString firstZpl = printer->jobs.back().zpl;

  // The fichela moves on to a new version and is then deleted; the printer is re-registered on another
  // identifier under the same id.
  fichelas->versions["fich1/fv3"] = fichelas->versions["fich1/fv2"];
  fichelas->versions["fich1/fv3"].valores = {{"produto", "Outro"}};
  // With the fichela gone but its versions kept, a reprint can only succeed if it works from the
  // ids in the log entry and does not look for the current version.
  fichelas->fichelas.clear();
  backend.set(
      "impressoras/" + zebra.id,
      {{"workspace_id", "w1"}, {"nome", "Zebra"}, {"modelo", "ZD220"}, {"usb_identifier", "0x04B8:0x0202"}});
  const usb::UsbDeviceList moved{usb::UsbDevice{"0x04B8:0x0202", "Zebra"}};

  // Reprints go both directly through a use case and through the service wrapping another one;
  // both share the log and the print use case, so their entries form one chain.
  print::ReprintLabelUseCase reprint(logs, useCase);
  print::FirestoreReprintService service(std::make_shared<print::ReprintLabelUseCase>(logs, useCase));
  const printlog::PrintLogRecord second =
      printedRecord([&] { return reprint.execute(moved, first.id, "u2", "w1"); });
  EXPECT_EQ(second.status, printlog::PrintLogStatus::sucesso);
  EXPECT_EQ(second.reimpressaoDe, first.id);
  EXPECT_EQ(second.userId, "u2");
  EXPECT_EQ(second.quantidade, 4);
  EXPECT_EQ(second.fichelaVersionId, "fv2");
  EXPECT_EQ(second.templateVersionId, "tv1");
  EXPECT_EQ(printer->jobs.back().usbIdentifier, "0x04B8:0x0202");
  EXPECT_EQ(printer->jobs.back().copies, 4);
  // Same label code and values; only the empty date-time variable takes the time of the reprint.
  EXPECT_EQ(printer->jobs.back().zpl.section('|', 0, 1), firstZpl.section('|', 0, 1));

  // A reprint of a reprint: the source is second, yet the new entry must point at first, so the
  // chain stays flat however long it grows.
  const printlog::PrintLogRecord third =
      printedRecord([&] { return service.reprint(moved, second.id, "u1", "w1"); });
  EXPECT_EQ(third.reimpressaoDe, first.id);

  // A failed reprint is logged as such, still pointing at the first print.
  const printlog::PrintLogRecord failed =
      printedRecord([&] { return reprint.execute({}, third.id, "u1", "w1"); });
  EXPECT_EQ(failed.status, printlog::PrintLogStatus::falha);
  EXPECT_EQ(failed.motivoFalha, QString("Impressora não encontrada"));
  EXPECT_EQ(failed.reimpressaoDe, first.id);
}

TEST_F(PrintUseCases, ReprintRefusals) {
  ASSERT_EQ(sentenceOf(print(1, connected)), "<none>");
  const printlog::PrintLogRecord first = logged().back();
  print::ReprintLabelUseCase reprint(logs, useCase);
  // An entry of another workspace gives the same sentence as an id that does not exist.
  EXPECT_EQ(sentenceOf(reprint.execute(connected, first.id, "u1", "w2")), "Registro de log não encontrado");
  EXPECT_EQ(sentenceOf(reprint.execute(connected, "missing", "u1", "w1")), "Registro de log não encontrado");
  EXPECT_EQ(sentenceOf(reprint.execute(connected, "", "u1", "w1")), "Registro de log não encontrado");

  // Written straight into the store because a print cannot produce it: a quantity of 0 is refused
  // before anything is logged.
  backend.set("print_log/zero", {{"workspace_id", "w1"},
                                 {"user_id", "u1"},
                                 {"timestamp", firestore::Timestamp{1'767'225'600, 0}},
                                 {"fichela_id", "fich1"},
                                 {"fichela_version_id", "fv1"},
                                 {"template_id", "tmpl1"},
                                 {"template_version_id", "tv1"},
                                 {"impressora_id", zebra.id},
                                 {"quantidade", 0},
                                 {"status", "sucesso"}});
  EXPECT_EQ(sentenceOf(reprint.execute(connected, "zero", "u1", "w1")), "Informe uma quantidade válida");

  // Versions gone since the print.
  fichelas->versions.erase("fich1/fv2");
  EXPECT_EQ(sentenceOf(reprint.execute(connected, first.id, "u1", "w1")), "Versão da fichela não encontrada");
  // Put back so that only the template is missing in the next step; any content will do, since the
  // lookup just has to succeed.
  fichelas->versions["fich1/fv2"] = fichelas->versions["fich1/fv1"];
  templates->versions.erase("tmpl1/tv1");
  EXPECT_EQ(sentenceOf(reprint.execute(connected, first.id, "u1", "w1")), "Template não encontrado");
  // The template version is still missing at this point, so getting the printer's sentence shows
  // that the printer is looked up before the template.
  testsupport::run(impressoras->deleteImpressora(zebra.id));
  EXPECT_EQ(sentenceOf(reprint.execute(connected, first.id, "u1", "w1")), "Impressora não encontrada");

  backend.faults->fail(FaultInjectingFirestore::Operation::Get, "print_log", "unavailable");
  EXPECT_EQ(firestoreCodeOf(reprint.execute(connected, first.id, "u1", "w1")), "unavailable");
  EXPECT_EQ(logged().size(), 2);  // the first print and the zero-quantity document only
  EXPECT_EQ(printer->jobs.size(), 1u);
}

}  // namespace
