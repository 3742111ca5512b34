#pragma once

#include <optional>

#include <QCoroTask>
#include <QString>

class QWidget;

namespace workspace {

// "Convidar membro": the trimmed address on a valid submission (checked with the e-mail rule of the sign-in
// forms), none on "Cancelar" or dismissal.
QCoro::Task<std::optional<QString>> showInviteMemberDialog(QWidget* parent);

}  // namespace workspace
