/*
 * Carries a print from its preconditions to the message the user reads. printSession and
 * chooseImpressora give nothing when a print cannot go ahead, and their results are what sendPrint
 * takes as its session and printer. Both coroutines follow `host` through a QPointer, because the
 * widget may be destroyed while they wait, and show messages only while it exists.
 */
#include "features/fichelas/presentation/fichela_print_support.h"

#include <QPointer>
#include <QWidget>

#include "features/auth/data/auth_providers.h"
#include "features/impressoras/application/usb_device_providers.h"
#include "features/print/application/print_providers.h"
#include "features/print/application/printer_choice.h"
#include "features/print/domain/print_exception.h"
#include "features/workspace/application/workspace_providers.h"
#include "shared/widgets/screen_action.h"
#include "shared/widgets/snackbar_host.h"

namespace fichelas::printing {

QString successMessage(std::int64_t quantity) {
  if (quantity == 1) return QStringLiteral("Enviado com sucesso");
  return QString::number(quantity) + QStringLiteral(" fichelas enviadas com sucesso");
}

QString bulkSummary(int sent, int failed) {
  if (failed == 0) return QString::number(sent) + QStringLiteral(" fichela(s) enviada(s) com sucesso.");
  return QString::number(sent) + QStringLiteral(" enviada(s), ") + QString::number(failed) +
         QStringLiteral(" com falha. Confira o log de impressão.");
}

std::optional<PrintSession> printSession(cells::Container& container) {
  const firebaseauth::AuthState user = container.read(auth::currentUserProvider);
  if (!user) return std::nullopt;
  const auto state = container.read(workspace::activeWorkspaceProvider);
  const auto* active = state.valueOrNull();
  // Two different absences: the pointer is null when the provider has no value, and what it points
  // to is empty when there is no active workspace.
  if (!active || !*active) return std::nullopt;
  return PrintSession{user->uid, (*active)->workspace.id};
}

QCoro::Task<std::optional<QString>> chooseImpressora(QWidget* host, cells::Container& container,
                                                     const std::optional<QString>* explicitId,
                                                     std::function<void()> onWaitingForDevices) {
  QPointer<QWidget> self(host);
  if (onWaitingForDevices && !impressoras::connectedUsbDevicesArrived(container)) onWaitingForDevices();
  QList<impressoras::ImpressoraListItem> impressoras;
  // The task writes into the local list by reference. That holds because the lambda and the list
  // both live in this coroutine, which awaits the task to its end.
  const auto load = [&]() -> QCoro::Task<void> {
    impressoras = co_await print::loadImpressoraListItems(container);
  };
  if (const std::optional<QString> failure =
          co_await screenaction::failureOf(load(), screenaction::always(loadPrintersFailed))) {
    if (self) widgets::showSnackbar(self, *failure);
    co_return std::nullopt;
  }
  // This must come before `explicitId` is read below, since it is only guaranteed to live as long
  // as `host`.
  if (!self) co_return std::nullopt;
  std::optional<QString> impressoraId =
      print::resolveImpressoraId(impressoras, container.read(print::sessionImpressoraIdProvider),
                                 explicitId ? *explicitId : std::optional<QString>());
  if (!impressoraId) widgets::showSnackbar(self, print::impressoraSelectionMessage(impressoras));
  co_return impressoraId;
}

// The texts and the session are taken by value so that they outlive the caller's own across each
// wait. `container` is a reference and must last until the task ends.
QCoro::Task<void> sendPrint(QWidget* host, cells::Container& container, QString fichelaId,
                            QString impressoraId, std::int64_t quantity, PrintSession session) {
  QPointer<QWidget> self(host);
  const auto print = [&]() -> QCoro::Task<void> {
    // The use case refuses it as well; stopping it here keeps it from the printer.
    if (quantity < 1) throw print::PrintException(QStringLiteral("Informe uma quantidade válida"));
    std::shared_ptr<print::PrintLabelUseCase> useCase = container.read(print::printLabelUseCaseProvider);
    // Not the empty list of a discovery that has not answered yet: that would call a connected printer
    // missing (and log it so).
    const usb::UsbDeviceList devices = co_await impressoras::connectedUsbDevicesForPrint(container);
    co_await useCase->execute(devices, fichelaId, impressoraId, quantity, session.uid, session.workspaceId);
  };
  const std::optional<QString> failure =
      co_await screenaction::failureOf<print::PrintException>(print(), screenaction::always(printFailed));
  // Nothing here stops the print when `host` goes away; only the message is dropped.
  if (self) widgets::showSnackbar(self, failure.value_or(successMessage(quantity)));
}

}  // namespace fichelas::printing
