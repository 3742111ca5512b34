/*
 * Carries a print from its ids to the printer and into the print log. Both ways in, a new print
 * and a reprint, load the printer, the fichela version and the template version, pack them into an
 * Attempt and hand it to printWithVersions, which checks the connection, assembles the ZPL, prints
 * and records. A reprint first finds its log record, checks the workspace and then takes the ids
 * from that record.
 */
#include "features/print/application/print_use_cases.h"

#include <limits>

#include "features/templates/domain/zpl_assembly.h"
#include "platform/cells/async_value.h"
#include "services/usb/printer_exception.h"

namespace print {

namespace {

const QString kInvalidQuantity = QStringLiteral("Informe uma quantidade válida");
const QString kPrinterNotFound = QStringLiteral("Impressora não encontrada");
const QString kFichelaNotFound = QStringLiteral("Fichela não encontrada");
const QString kFichelaVersionNotFound = QStringLiteral("Versão da fichela não encontrada");
const QString kTemplateNotFound = QStringLiteral("Template não encontrado");
const QString kLogNotFound = QStringLiteral("Registro de log não encontrado");

// The printer service counts copies in an int; a larger count must not reach it cut down to another number.
bool printableQuantity(std::int64_t quantidade) {
  // Both bounds are inclusive: with a 32-bit int, 1 and 2147483647 pass, while 0 and 2147483648
  // are refused.
  return quantidade >= 1 && quantidade <= std::numeric_limits<int>::max();
}

}  // namespace

// The clock is kept as a reference, not shared like the data sources, so it must outlive this
// object.
PrintLabelUseCase::PrintLabelUseCase(std::shared_ptr<usb::PrinterService> printerService,
                                     std::shared_ptr<printlog::PrintLogWriter> logWriter,
                                     std::shared_ptr<PrintImpressoraDataSource> impressoraDataSource,
                                     std::shared_ptr<PrintFichelaDataSource> fichelaDataSource,
                                     std::shared_ptr<PrintTemplateDataSource> templateDataSource,
                                     Reachability reachability, const timekit::Clock& clock)
    : printerService_(std::move(printerService)),
      logWriter_(std::move(logWriter)),
      impressoraDataSource_(std::move(impressoraDataSource)),
      fichelaDataSource_(std::move(fichelaDataSource)),
      templateDataSource_(std::move(templateDataSource)),
      reachability_(std::move(reachability)),
      clock_(clock) {}

// The arguments are held by value in the coroutine frame, so they stay valid while a read is
// suspended. The fichela must be read before the versions: it gives the id of its current version
// and the template id, and that version in turn gives the template version id.
QCoro::Task<void> PrintLabelUseCase::execute(usb::UsbDeviceList connectedDevices, QString fichelaId,
                                             QString impressoraId, std::int64_t quantidade, QString uid,
                                             QString workspaceId) {
  // Refused before the first read, so a bad count costs no store access.
  if (!printableQuantity(quantidade)) throw PrintException(kInvalidQuantity);
  const std::optional<impressoras::LabelImpressora> impressora =
      co_await impressoraDataSource_->getImpressora(impressoraId);
  if (!impressora) throw PrintException(kPrinterNotFound);
  const std::optional<fichelas::LabelFichela> fichela = co_await fichelaDataSource_->getFichela(fichelaId);
  if (!fichela) throw PrintException(kFichelaNotFound);
  const std::optional<fichelas::FichelaVersion> version =
      co_await fichelaDataSource_->getFichelaVersion(fichelaId, fichela->versaoAtual);
  if (!version) throw PrintException(kFichelaVersionNotFound);
  // The version the fichela version is pinned to, not the template's current one.
  const std::optional<templates::TemplateVersion> templateVersion =
      co_await templateDataSource_->getTemplateVersion(fichela->templateId, version->templateVersionId);
  if (!templateVersion) throw PrintException(kTemplateNotFound);

  Attempt attempt;
  attempt.fichelaId = fichelaId;
  attempt.fichelaVersionId = version->id;
  attempt.impressoraId = impressoraId;
  attempt.usbIdentifier = impressora->usbIdentifier;
  attempt.quantidade = quantidade;
  attempt.templateId = fichela->templateId;
  attempt.templateVersion = *templateVersion;
  attempt.uid = uid;
  attempt.valores = version->valores;
  attempt.workspaceId = workspaceId;
  co_await printWithVersions(std::move(connectedDevices), std::move(attempt));
}

// The reprint chain stays flat: a reprint of first print A is logged with reimpressaoDe A, and
// reprinting that entry stores A again, not the id of the entry in between. An empty reimpressaoDe
// counts as none, so the record's own id is used.
QCoro::Task<void> PrintLabelUseCase::executeFromLogSnapshot(usb::UsbDeviceList connectedDevices,
                                                            printlog::PrintLogRecord record, QString uid) {
  if (!printableQuantity(record.quantidade)) throw PrintException(kInvalidQuantity);
  // The printer's current identifier: a printer whose device changed prints on the new one.
  const std::optional<impressoras::LabelImpressora> impressora =
      co_await impressoraDataSource_->getImpressora(record.impressoraId);
  if (!impressora) throw PrintException(kPrinterNotFound);
  // The fichela itself is not read, so a deleted fichela can be reprinted with its logged values.
  const std::optional<fichelas::FichelaVersion> version =
      co_await fichelaDataSource_->getFichelaVersion(record.fichelaId, record.fichelaVersionId);
  if (!version) throw PrintException(kFichelaVersionNotFound);
  const std::optional<templates::TemplateVersion> templateVersion =
      co_await templateDataSource_->getTemplateVersion(record.templateId, record.templateVersionId);
  if (!templateVersion) throw PrintException(kTemplateNotFound);

  Attempt attempt;
  attempt.fichelaId = record.fichelaId;
  attempt.fichelaVersionId = record.fichelaVersionId;
  attempt.impressoraId = record.impressoraId;
  attempt.usbIdentifier = impressora->usbIdentifier;
  attempt.quantidade = record.quantidade;
  // Every reprint points at the first print of its chain.
  attempt.reimpressaoDe =
      record.reimpressaoDe && !record.reimpressaoDe->isEmpty() ? *record.reimpressaoDe : record.id;
  attempt.templateId = record.templateId;
  attempt.templateVersion = *templateVersion;
  attempt.uid = uid;
  attempt.valores = version->valores;
  attempt.workspaceId = record.workspaceId;
  co_await printWithVersions(std::move(connectedDevices), std::move(attempt));
}

// Both outcomes are built from the same Attempt, so a falha and a sucesso entry of one attempt
// differ in status and motivoFalha alone.
printlog::PrintLogEntry PrintLabelUseCase::entryOf(const Attempt& attempt, printlog::PrintLogStatus status,
                                                   std::optional<QString> motivoFalha) {
  printlog::PrintLogEntry entry;
  entry.workspaceId = attempt.workspaceId;
  entry.fichelaId = attempt.fichelaId;
  entry.fichelaVersionId = attempt.fichelaVersionId;
  entry.templateId = attempt.templateId;
  entry.templateVersionId = attempt.templateVersion.id;
  entry.impressoraId = attempt.impressoraId;
  entry.quantidade = attempt.quantidade;
  entry.status = status;
  entry.userId = attempt.uid;
  entry.motivoFalha = std::move(motivoFalha);
  entry.reimpressaoDe = attempt.reimpressaoDe;
  return entry;
}

// The connection check uses up the device list, while the Attempt must last until the final entry
// is built. The method either returns after a stored sucesso entry or ends with an exception.
QCoro::Task<void> PrintLabelUseCase::printWithVersions(usb::UsbDeviceList connectedDevices, Attempt attempt) {
  const bool reachable = co_await reachability_(attempt.usbIdentifier, std::move(connectedDevices));
  if (!reachable) {
    // Written before the throw, since nothing after it runs. If this write fails, its own error
    // reaches the caller instead of kPrinterNotFound.
    co_await logWriter_->record(entryOf(attempt, printlog::PrintLogStatus::falha, kPrinterNotFound));
    throw PrintException(kPrinterNotFound);
  }

  // Outside the guarded region: an assembly failure is no print attempt and is not recorded.
  const QString zpl = templates::assembleFichelaZpl(attempt.fichelaId, attempt.templateVersion,
                                                    attempt.valores, attempt.fichelaVersionId, clock_);

  // A failure of the print or of the success entry's write becomes a "falha" entry with its sentence; the
  // success entry is written only after the printer service took the job.
  QString failure;
  // C++ allows no co_await inside a catch handler, so the handlers just keep the sentence and the
  // failure entry is written after them.
  try {
    // The cast keeps the number intact because both callers have passed it through
    // printableQuantity.
    co_await printerService_->print(static_cast<int>(attempt.quantidade), attempt.usbIdentifier, zpl);
    co_await logWriter_->record(entryOf(attempt, printlog::PrintLogStatus::sucesso, std::nullopt));
    // Without this return a finished job would run on into the failure entry and the throw below.
    co_return;
  } catch (const usb::PrinterException& e) {
    failure = e.message();
  } catch (const PrintException& e) {
    failure = e.message();
  } catch (...) {
    // current_exception must be called inside the handler, where the exception is still being
    // handled; after it there would be nothing to describe.
    failure = cells::errorText(std::current_exception());
  }
  // Not guarded: when the failure entry cannot be stored either, that error reaches the caller instead.
  co_await logWriter_->record(entryOf(attempt, printlog::PrintLogStatus::falha, failure));
  throw PrintException(failure);
}

ReprintLabelUseCase::ReprintLabelUseCase(std::shared_ptr<printlog::PrintLogRepository> logRepository,
                                         std::shared_ptr<PrintLabelUseCase> printUseCase)
    : logRepository_(std::move(logRepository)), printUseCase_(std::move(printUseCase)) {}

QCoro::Task<void> ReprintLabelUseCase::execute(usb::UsbDeviceList connectedDevices, QString logId,
                                               QString uid, QString workspaceId) {
  const std::optional<printlog::PrintLogRecord> record = co_await logRepository_->getLog(logId);
  // An unknown id and a record of another workspace give the same sentence, so the caller cannot
  // tell whether the id exists elsewhere. The test for a missing record must come first, as the
  // right side reads the record.
  if (!record || record->workspaceId != workspaceId) throw PrintException(kLogNotFound);
  if (!printableQuantity(record->quantidade)) throw PrintException(kInvalidQuantity);
  // The workspace id is not handed on: the record carries it, and the two were just found equal.
  co_await printUseCase_->executeFromLogSnapshot(std::move(connectedDevices), *record, uid);
}

FirestoreReprintService::FirestoreReprintService(std::shared_ptr<ReprintLabelUseCase> reprintUseCase)
    : reprintUseCase_(std::move(reprintUseCase)) {}

QCoro::Task<void> FirestoreReprintService::reprint(usb::UsbDeviceList connectedDevices, QString logId,
                                                   QString uid, QString workspaceId) {
  co_await reprintUseCase_->execute(std::move(connectedDevices), std::move(logId), std::move(uid),
                                    std::move(workspaceId));
}

}  // namespace print
