#pragma once

// The creation dialog of a printer: the USB device picked from the devices connected now (the list follows
// the connected devices while the dialog is open) or its identifier typed by hand, a name and a model.
// "Cadastrar" does nothing while the name, the model or the identifier is blank, and keeps the dialog open
// with a message when the identifier is not of the form 0x0A5F:0x0120. Closing it otherwise ("Cancelar", a
// press outside, Escape, the window going away) gives none.
#include <optional>

#include <QCoroTask>

#include "features/impressoras/domain/impressora_records.h"
#include "platform/cells/cells.h"

class QWidget;

namespace impressoras {

QCoro::Task<std::optional<CreateImpressoraRequest>> showCreateImpressoraDialog(QWidget* parent,
                                                                               cells::Container& container);

inline const QString invalidIdentifier = QStringLiteral("Identificador USB inválido. Use 0x0A5F:0x0120");
}  // namespace impressoras
