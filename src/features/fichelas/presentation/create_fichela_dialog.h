#pragma once

// The dialog in which the user names a new fichela, picks its template and gives its first tags. It only
// collects them: the result is a request, or none when the user cancels or dismisses the dialog.
#include <optional>

#include <QCoroTask>
#include <QStringList>

#include "features/fichelas/domain/create_fichela_request.h"
#include "platform/cells/cells.h"

class QWidget;

namespace fichelas {

// Opens over the window of `parent`; the template list follows the workspace's live list while open.
QCoro::Task<std::optional<CreateFichelaRequest>> showCreateFichelaDialog(QWidget* parent,
                                                                         cells::Container& container,
                                                                         QStringList tagSuggestions);

}  // namespace fichelas
