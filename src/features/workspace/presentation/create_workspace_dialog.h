#pragma once

#include <optional>

#include <QCoroTask>
#include <QString>

class QWidget;

namespace workspace {

// "Novo workspace": the trimmed name on "Criar" (a blank one shows "Informe o nome" and keeps the dialog
// open), none on "Cancelar" or when dismissed.
QCoro::Task<std::optional<QString>> showCreateWorkspaceDialog(QWidget* parent);

}  // namespace workspace
