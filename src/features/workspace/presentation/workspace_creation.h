#pragma once

// Creating a workspace from a page: the name dialog, the creation for the signed-in user and making it the
// active workspace; a failure is shown as a snackbar on the page that asked.
#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include "shared/core/app_context.h"

namespace workspace {

// True once the workspace is created and active. Nothing happens when the dialog is closed without a name,
// `from` is gone or nobody is signed in.
QCoro::Task<bool> createWorkspaceWithDialog(QPointer<QWidget> from, core::AppContext context);

}  // namespace workspace
