#pragma once

#include <QCoroTask>

#include "shared/core/app_context.h"

class QWidget;

namespace workspace {

// "Trocar workspace": a modal sheet rising from the bottom of the window with the user's workspaces (the
// active one marked) and "Criar novo workspace". Tapping a workspace makes it active and closes the sheet;
// the sheet never navigates. Completes when the sheet closes. It reads and changes state through the
// context of the view that opened it.
QCoro::Task<void> showWorkspaceSelectorSheet(QWidget* from, core::AppContext context);

}  // namespace workspace
