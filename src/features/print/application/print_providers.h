#pragma once

#include <functional>
#include <memory>

#include "features/print/application/print_use_cases.h"
#include "features/printlog/domain/print_log_writer.h"
#include "platform/cells/cells.h"
#include "services/usb/printer_service.h"

namespace print {

using PrinterServiceFactory = std::function<std::shared_ptr<usb::PrinterService>()>;

// Replaces how the one printer service is made (tests put a recording printer behind it); an empty factory
// restores the platform's. Cells already built keep the service they got.
void installPrinterServiceFactory(PrinterServiceFactory factory);

// The one printer service of the run.
extern const cells::Cell<std::shared_ptr<usb::PrinterService>> printerServiceProvider;
extern const cells::Cell<std::shared_ptr<printlog::PrintLogWriter>> printLogWriterProvider;
extern const cells::Cell<std::shared_ptr<PrintLabelUseCase>> printLabelUseCaseProvider;
extern const cells::Cell<std::shared_ptr<ReprintLabelUseCase>> reprintLabelUseCaseProvider;
extern const cells::Cell<std::shared_ptr<ReprintService>> reprintServiceProvider;

}  // namespace print
