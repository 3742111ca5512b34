/*
 * Asks for the address to invite through the shared one-field dialog, supplying its texts and the
 * check. Nothing is sent from here: the caller gets the address, and MembersScreen::inviteMember
 * creates the invitation.
 */
#include "features/workspace/presentation/invite_member_dialog.h"

#include "features/auth/domain/auth_validators.h"
#include "shared/widgets/text_field_dialog.h"

namespace workspace {

QCoro::Task<std::optional<QString>> showInviteMemberDialog(QWidget* parent) {
  widgets::TextFieldDialogOptions options;
  options.title = QStringLiteral("Convidar membro");
  options.label = QStringLiteral("Email");
  options.hint = QStringLiteral("maria@empresa.com.br");
  options.confirmLabel = QStringLiteral("Enviar convite");
  options.validate = [](const QString& typed) { return auth::AuthValidators::validateEmail(typed); };
  options.emailKeyboard = true;
  co_return co_await widgets::showTextFieldDialog(parent, std::move(options));
}

}  // namespace workspace
