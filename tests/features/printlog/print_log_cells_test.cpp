#include <gtest/gtest.h>

#include "features/fichelas/application/fichela_providers.h"
#include "features/fichelas/data/fichela_repository.h"
#include "features/impressoras/data/impressora_repository.h"
#include "features/print/application/print_providers.h"
#include "features/printlog/application/print_log_providers.h"
#include "features/templates/data/template_repository.h"
#include "features/workspace_session.h"

using firestore::FaultInjectingFirestore;
using sessiontest::device;

namespace {

class RecordingPrinter final : public usb::PrinterService {
 public:
  QCoro::Task<void> print(int copies, QString usbIdentifier, QString zpl) override {
    jobs.push_back(QStringLiteral("%1 × %2").arg(copies).arg(usbIdentifier));
    (void)zpl;
    co_return;
  }
  QStringList jobs;
};

class PrintLogCells : public ::testing::Test {
 protected:
  void SetUp() override {
    print::installPrinterServiceFactory([this] { return printer; });
    ana = session.signUp("ana@example.com", "Ana");
  }
  void TearDown() override { print::installPrinterServiceFactory({}); }

  // A workspace with a template, a fichela of it and a connected printer.
  void furnish() {
    alpha = session.createWorkspace("alpha", ana);
    ASSERT_TRUE(session.waitForActive(alpha.workspace.id));
    templates::TemplateRepository templates(*session.backend.store);
    etiqueta = testsupport::run(templates.createTemplate(
        alpha.workspace.id, ana, "Etiqueta", "^XA^FO10,10^FD{{produto}}^FS^XZ",
        {templates::TemplateVariable::create("produto")}, templates::LabelDimensions{}));
    fichelas::FichelaRepository fichelas(*session.backend.store);
    fichelas::ValoresMap valores{{"produto", "Queijo minas"}};
    queijo = testsupport::run(
        fichelas.createFichela(alpha.workspace.id, ana, "Queijo", etiqueta.id, {}, std::optional(valores)));
    zebra = testsupport::run(impressoras::ImpressoraRepository(session.backend.store)
                                 .createImpressora("Zebra", "ZD220", "0x0A5F:0x0120", alpha.workspace.id));
    session.devices->devices = {device("0x0A5F:0x0120")};
  }

  cells::AsyncValue<QList<printlog::PrintLogListItem>> items() {
    return session.container.read(printlog::printLogListItemsProvider);
  }
  bool waitForRows(qsizetype n) {
    return testsupport::waitUntil([&] { return items().hasValue() && items().value().size() == n; });
  }
  // Prints Queijo, or the fichela given.
  QCoro::Task<void> print(std::int64_t quantidade, std::optional<QString> fichelaId = std::nullopt) {
    const usb::UsbDeviceList devices = session.devices->devices;
    return session.container.read(print::printLabelUseCaseProvider)
        ->execute(devices, fichelaId.value_or(queijo.id), zebra.id, quantidade, ana, alpha.workspace.id);
  }
  fichelas::LabelFichela anotherFichela(const QString& nome) {
    return testsupport::run(fichelas::FichelaRepository(*session.backend.store)
                                .createFichela(alpha.workspace.id, ana, nome, etiqueta.id, {},
                                               fichelas::ValoresMap{{"produto", "x"}}));
  }
  void setFilters(printlog::PrintLogFilters filters) {
    session.container.notifier(printlog::printLogFiltersProvider).setState(filters);
  }

  sessiontest::Session session;
  std::shared_ptr<RecordingPrinter> printer = std::make_shared<RecordingPrinter>();
  QString ana;
  workspace::UserWorkspace alpha;
  templates::LabelTemplate etiqueta;
  fichelas::LabelFichela queijo;
  impressoras::LabelImpressora zebra;
};

TEST_F(PrintLogCells, WithoutAnActiveWorkspaceTheLogIsEmptyAndSumsToZero) {
  ASSERT_TRUE(session.waitForActive(""));
  ASSERT_TRUE(waitForRows(0));
  const auto summary = session.container.read(printlog::printLogSummaryProvider);
  ASSERT_TRUE(summary.hasValue());
  EXPECT_EQ(summary.value().totalQuantity, 0);
  EXPECT_TRUE(summary.value().quantityByTemplate.empty());
}

TEST_F(PrintLogCells, PrintsAndReprintsThroughTheCellsAreListedWithTheirNames) {
  furnish();
  testsupport::run(print(5));
  ASSERT_TRUE(waitForRows(1));
  const printlog::PrintLogListItem first = items().value()[0];
  EXPECT_EQ(first.fichelaName, QString("Queijo"));
  EXPECT_EQ(first.templateName, QString("Etiqueta"));
  EXPECT_EQ(first.impressoraName, QString("Zebra"));
  EXPECT_EQ(first.userName, QString("Ana"));
  EXPECT_EQ(first.reprintRef, std::nullopt);
  EXPECT_EQ(first.record.status, printlog::PrintLogStatus::sucesso);
  EXPECT_EQ(printer->jobs, QStringList{"5 × 0x0A5F:0x0120"});

  session.backend.clock.advance(std::chrono::seconds(1));
  testsupport::run(session.container.read(print::reprintServiceProvider)
                       ->reprint(session.devices->devices, first.record.id, ana, alpha.workspace.id));
  ASSERT_TRUE(waitForRows(2));
  EXPECT_EQ(items().value()[0].reprintRef, "#" + first.record.id.left(6));

  session.backend.clock.advance(std::chrono::seconds(1));
  session.devices->devices = {};
  EXPECT_THROW(testsupport::run(print(2)), print::PrintException);
  ASSERT_TRUE(waitForRows(3));
  EXPECT_EQ(items().value()[0].record.motivoFalha, QString("Impressora não encontrada"));

  // Failed attempts and reprints count in the totals.
  ASSERT_TRUE(testsupport::waitUntil([&] {
    const auto s = session.container.read(printlog::printLogSummaryProvider);
    return s.hasValue() && s.value().totalQuantity == 12;
  }));
  const std::vector<std::pair<QString, std::int64_t>> byTemplate{{etiqueta.id, 12}};
  EXPECT_EQ(session.container.read(printlog::printLogSummaryProvider).value().quantityByTemplate, byTemplate);

  // A deleted printer leaves its records without a printer name.
  testsupport::run(impressoras::ImpressoraRepository(session.backend.store).deleteImpressora(zebra.id));
  ASSERT_TRUE(testsupport::waitUntil([&] { return !items().value()[0].impressoraName; }));
  EXPECT_EQ(items().value()[0].fichelaName, QString("Queijo"));
}

TEST_F(PrintLogCells, FiltersRestartTheQueryAndSurviveAWorkspaceSwitch) {
  furnish();
  testsupport::run(print(1));
  ASSERT_TRUE(waitForRows(1));

  setFilters(printlog::PrintLogFilters::empty().copyWith({.userId = QString("someone-else")}));
  ASSERT_TRUE(waitForRows(0));
  setFilters(session.container.read(printlog::printLogFiltersProvider)
                 .copyWith({.templateId = etiqueta.id, .clearUserId = true}));
  ASSERT_TRUE(waitForRows(1));

  // Setting the same filter again still counts as a change (the filter has no equality): a new query.
  const int before = session.backend.faults->injectedCount();
  session.backend.faults->fail(FaultInjectingFirestore::Operation::Listen, "print_log", "unavailable");
  setFilters(session.container.read(printlog::printLogFiltersProvider));
  ASSERT_TRUE(testsupport::waitUntil([&] { return items().hasError(); }));
  EXPECT_EQ(session.backend.faults->injectedCount(), before + 1);
  EXPECT_EQ(session.container.read(printlog::printLogSummaryProvider).error(), items().error());

  const auto beta = session.createWorkspace("beta", ana);
  session.select(beta);
  ASSERT_TRUE(session.waitForActive(beta.workspace.id));
  EXPECT_EQ(session.container.read(printlog::printLogFiltersProvider).templateId, etiqueta.id);
  ASSERT_TRUE(waitForRows(0));

  const printlog::PrintLogFilters cleared =
      session.container.notifier(printlog::printLogFiltersProvider).clear();
  EXPECT_FALSE(cleared.userId || cleared.templateId || cleared.startDate || cleared.endDate);
}

TEST_F(PrintLogCells, TheLogNamesItsFichelasWithoutTheWorkspacesFichelaList) {
  furnish();
  const fichelas::LabelFichela gone = anotherFichela("Antiga");
  testsupport::run(print(1));
  testsupport::run(print(2, gone.id));
  testsupport::run(fichelas::FichelaRepository(*session.backend.store).deleteFichela(gone.id, ana));
  // The whole list cannot be read: the names come all the same.
  session.backend.faults->failAlways(FaultInjectingFirestore::Operation::Listen, "fichelas",
                                     "permission-denied");
  ASSERT_TRUE(waitForRows(2));
  // The list is copied out first: a range over a member of the temporary that items() returns would dangle.
  ASSERT_TRUE(testsupport::waitUntil([&] {
    const auto listed = items().value();
    for (const printlog::PrintLogListItem& item : listed)
      if (item.record.fichelaId == queijo.id && item.fichelaName == QString("Queijo")) return true;
    return false;
  }));
  const auto listed = items().value();
  for (const printlog::PrintLogListItem& item : listed)
    if (item.record.fichelaId == gone.id) {
      EXPECT_EQ(item.fichelaName, std::nullopt) << "a deleted fichela";
    }
  EXPECT_FALSE(session.container.contains(fichelas::workspaceFichelasProvider));
}

TEST_F(PrintLogCells, NoListedRowWaitsForItsFichelasNameInView) {
  furnish();
  const fichelas::LabelFichela presunto = anotherFichela("Presunto");
  testsupport::run(print(1));
  // Every state the log passes through, from its first read (names read at open) to a record of a fichela
  // it has not named yet (a name read while the log is live).
  QStringList nameless;
  const cells::Subscription watching = session.container.listen(
      printlog::printLogListItemsProvider,
      [&](const auto&, const cells::AsyncValue<QList<printlog::PrintLogListItem>>& next) {
        if (!next.hasValue()) return;
        for (const printlog::PrintLogListItem& item : next.value())
          if (!item.fichelaName) nameless << item.record.fichelaId;
      },
      cells::ListenOptions{.fireImmediately = true});
  ASSERT_TRUE(waitForRows(1));
  EXPECT_EQ(items().value()[0].fichelaName, QString("Queijo"));

  session.backend.clock.advance(std::chrono::seconds(1));
  testsupport::run(print(1, presunto.id));
  ASSERT_TRUE(waitForRows(2));
  EXPECT_EQ(items().value()[0].fichelaName, QString("Presunto"));
  EXPECT_TRUE(nameless.isEmpty()) << nameless.join(", ").toStdString();
}

TEST_F(PrintLogCells, AFailedNameSourceOnlyLosesItsNames) {
  furnish();
  testsupport::run(print(1));
  session.backend.faults->failAlways(FaultInjectingFirestore::Operation::Get, "fichelas",
                                     "permission-denied");
  ASSERT_TRUE(waitForRows(1));
  EXPECT_EQ(items().value()[0].fichelaName, std::nullopt);
  EXPECT_EQ(items().value()[0].templateName, QString("Etiqueta"));
}

}  // namespace
