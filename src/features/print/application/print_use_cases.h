#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QString>

#include "features/print/domain/print_data_sources.h"
#include "features/print/domain/print_exception.h"
#include "features/print/domain/print_impressora_data_source.h"
#include "features/printlog/data/print_log_repository.h"
#include "features/printlog/domain/print_log_writer.h"
#include "platform/time/clock.h"
#include "services/usb/printer_service.h"
#include "services/usb/usb_identifier.h"

namespace print {

// Prints one fichela version on one registered printer and records the attempt. Checks that fail before the
// connection check throw a PrintException and record nothing; from the connection check on, every attempt
// records exactly one entry: "falha" with the sentence the caller receives, or "sucesso" once the printer
// service took the job and the entry was stored. Store errors while loading pass through unchanged.
class PrintLabelUseCase {
 public:
  using Reachability =
      std::function<QCoro::Task<bool>(QString usbIdentifier, usb::UsbDeviceList connectedDevices)>;

  PrintLabelUseCase(std::shared_ptr<usb::PrinterService> printerService,
                    std::shared_ptr<printlog::PrintLogWriter> logWriter,
                    std::shared_ptr<PrintImpressoraDataSource> impressoraDataSource,
                    std::shared_ptr<PrintFichelaDataSource> fichelaDataSource,
                    std::shared_ptr<PrintTemplateDataSource> templateDataSource,
                    Reachability reachability = &usb::isPrinterReachable,
                    const timekit::Clock& clock = timekit::SystemClock::instance());

  // The fichela's current version with the template version it is pinned to.
  QCoro::Task<void> execute(usb::UsbDeviceList connectedDevices, QString fichelaId, QString impressoraId,
                            std::int64_t quantidade, QString uid, QString workspaceId);
  // The logged print again: the logged fichela and template versions, the logged printer's current
  // identifier, the logged quantity; the new entry points at the first print of the chain.
  QCoro::Task<void> executeFromLogSnapshot(usb::UsbDeviceList connectedDevices,
                                           printlog::PrintLogRecord record, QString uid);

 private:
  struct Attempt {
    QString fichelaId;
    QString fichelaVersionId;
    QString impressoraId;
    QString usbIdentifier;
    std::int64_t quantidade = 0;
    std::optional<QString> reimpressaoDe;
    QString templateId;
    templates::TemplateVersion templateVersion;
    QString uid;
    fichelas::ValoresMap valores;
    QString workspaceId;
  };

  QCoro::Task<void> printWithVersions(usb::UsbDeviceList connectedDevices, Attempt attempt);
  static printlog::PrintLogEntry entryOf(const Attempt& attempt, printlog::PrintLogStatus status,
                                         std::optional<QString> motivoFalha);

  std::shared_ptr<usb::PrinterService> printerService_;
  std::shared_ptr<printlog::PrintLogWriter> logWriter_;
  std::shared_ptr<PrintImpressoraDataSource> impressoraDataSource_;
  std::shared_ptr<PrintFichelaDataSource> fichelaDataSource_;
  std::shared_ptr<PrintTemplateDataSource> templateDataSource_;
  Reachability reachability_;
  const timekit::Clock& clock_;
};

// Repeats a logged print of the active workspace.
class ReprintLabelUseCase {
 public:
  ReprintLabelUseCase(std::shared_ptr<printlog::PrintLogRepository> logRepository,
                      std::shared_ptr<PrintLabelUseCase> printUseCase);
  // "Registro de log não encontrado" for an id without a record or a record of another workspace.
  QCoro::Task<void> execute(usb::UsbDeviceList connectedDevices, QString logId, QString uid,
                            QString workspaceId);

 private:
  std::shared_ptr<printlog::PrintLogRepository> logRepository_;
  std::shared_ptr<PrintLabelUseCase> printUseCase_;
};

// What the print log screen calls to reprint.
class ReprintService {
 public:
  virtual ~ReprintService() = default;
  virtual QCoro::Task<void> reprint(usb::UsbDeviceList connectedDevices, QString logId, QString uid,
                                    QString workspaceId) = 0;
};

class FirestoreReprintService final : public ReprintService {
 public:
  explicit FirestoreReprintService(std::shared_ptr<ReprintLabelUseCase> reprintUseCase);
  QCoro::Task<void> reprint(usb::UsbDeviceList connectedDevices, QString logId, QString uid,
                            QString workspaceId) override;

 private:
  std::shared_ptr<ReprintLabelUseCase> reprintUseCase_;
};

}  // namespace print
