#pragma once

// What the three fichela print actions (row, panel, bulk) share: their fixed sentences, the printer they
// print on and the signed-in user and active workspace a print is made for.
#include <cstdint>
#include <functional>
#include <optional>

#include <QCoroTask>
#include <QString>

class QWidget;

#include "platform/cells/cells.h"

namespace fichelas::printing {

inline const QString loadPrintersFailed = QStringLiteral("Não foi possível carregar as impressoras.");
inline const QString printFailed = QStringLiteral("Não foi possível imprimir a fichela.");

// "Enviado com sucesso" for one copy, else "<n> fichelas enviadas com sucesso".
QString successMessage(std::int64_t quantity);
// The end of a bulk run: how many fichelas went out and how many failed.
QString bulkSummary(int sent, int failed);

struct PrintSession {
  QString uid;
  QString workspaceId;
};
// The signed-in user and the active workspace; none when either is missing.
std::optional<PrintSession> printSession(cells::Container& container);

// The printer to print on: the printer list loaded and resolved against the session's choice, and first
// against `*explicitId` when given (read once the list is there, so a choice made meanwhile counts; it must
// live as long as `host`). None when the list fails to load or names no printer, with the reason shown on
// `host` while it is there. On a fresh start the choice waits for the first connected-device list (a printer
// is online only by it); `onWaitingForDevices`, when given, is called first then, so the control shows busy.
QCoro::Task<std::optional<QString>> chooseImpressora(QWidget* host, cells::Container& container,
                                                     const std::optional<QString>* explicitId = nullptr,
                                                     std::function<void()> onWaitingForDevices = {});

// Sends `quantity` copies of the fichela's saved current version to the printer and says on `host` how it
// went (while it is there). A quantity under 1 sends nothing.
QCoro::Task<void> sendPrint(QWidget* host, cells::Container& container, QString fichelaId,
                            QString impressoraId, std::int64_t quantity, PrintSession session);

}  // namespace fichelas::printing
