/*
 * Wires the print road out of cells. The printer service and the log writer go into the label use
 * case, that goes into the reprint use case, and that into the object behind ReprintService. The
 * repositories for printers, fichelas, templates and logs come from their own features' cells, so
 * the print code meets its concrete sources here.
 */
#include "features/print/application/print_providers.h"

#include "features/auth/data/default_clients.h"
#include "features/fichelas/application/fichela_providers.h"
#include "features/impressoras/application/impressora_providers.h"
#include "features/printlog/application/print_log_providers.h"
#include "features/templates/application/template_providers.h"

namespace print {

namespace {
// A function-local static is built on the first call, so a factory can be installed even while
// other files' globals are still being constructed.
PrinterServiceFactory& installedFactory() {
  static PrinterServiceFactory factory;
  return factory;
}
}  // namespace

void installPrinterServiceFactory(PrinterServiceFactory factory) { installedFactory() = std::move(factory); }

const cells::Cell<std::shared_ptr<usb::PrinterService>> printerServiceProvider([](cells::Ref&) {
  // An empty std::function tests false, which covers both a run where nothing was installed and
  // one where the factory was reset.
  if (const auto& factory = print::installedFactory(); factory) return factory();
  return std::shared_ptr<usb::PrinterService>(usb::createPrinterService());
});

const cells::Cell<std::shared_ptr<printlog::PrintLogWriter>> printLogWriterProvider([](cells::Ref& ref) {
  return std::shared_ptr<printlog::PrintLogWriter>(
      std::make_shared<printlog::FirestorePrintLogWriter>(ref.watch(printlog::printLogRepositoryProvider)));
});

const cells::Cell<std::shared_ptr<PrintLabelUseCase>> printLabelUseCaseProvider([](cells::Ref& ref) {
  // Each repository is narrowed to the interface the use case reads through; the converted pointer
  // still shares ownership.
  std::shared_ptr<PrintImpressoraDataSource> impressoras =
      ref.watch(impressoras::impressoraRepositoryProvider);
  std::shared_ptr<PrintFichelaDataSource> fichelas = ref.watch(fichelas::fichelaRepositoryProvider);
  std::shared_ptr<PrintTemplateDataSource> templates = ref.watch(templates::templateRepositoryProvider);
  return std::make_shared<PrintLabelUseCase>(
      ref.watch(printerServiceProvider), ref.watch(printLogWriterProvider), std::move(impressoras),
      std::move(fichelas), std::move(templates), &usb::isPrinterReachable, auth::defaults::clock());
});

const cells::Cell<std::shared_ptr<ReprintLabelUseCase>> reprintLabelUseCaseProvider([](cells::Ref& ref) {
  return std::make_shared<ReprintLabelUseCase>(ref.watch(printlog::printLogRepositoryProvider),
                                               ref.watch(printLabelUseCaseProvider));
});

const cells::Cell<std::shared_ptr<ReprintService>> reprintServiceProvider([](cells::Ref& ref) {
  return std::shared_ptr<ReprintService>(
      std::make_shared<FirestoreReprintService>(ref.watch(reprintLabelUseCaseProvider)));
});

}  // namespace print
