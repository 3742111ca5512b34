#pragma once

// What the three fichela print actions (row, panel, bulk) share: their fixed sentences and the signed-in user
// and active workspace a print is made for.
#include <cstdint>
#include <optional>

#include <QString>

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

}  // namespace fichelas::printing
