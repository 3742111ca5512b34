/*
 * Asks for a workspace name through the shared one-field dialog, supplying its texts and a check.
 * The check covers blank names only; the limit of 500 code units is applied later, by
 * WorkspaceRepository::createWorkspace.
 */
#include "features/workspace/presentation/create_workspace_dialog.h"

#include "platform/text/text.h"
#include "shared/widgets/text_field_dialog.h"

namespace workspace {

QCoro::Task<std::optional<QString>> showCreateWorkspaceDialog(QWidget* parent) {
  widgets::TextFieldDialogOptions options;
  options.title = QStringLiteral("Novo workspace");
  options.label = QStringLiteral("Nome do workspace");
  options.hint = QStringLiteral("Ex: Galpão Leste");
  options.confirmLabel = QStringLiteral("Criar");
  options.validate = [](const QString& typed) -> std::optional<QString> {
    if (text::trim(typed).isEmpty()) return QStringLiteral("Informe o nome");
    return std::nullopt;
  };
  co_return co_await widgets::showTextFieldDialog(parent, std::move(options));
}

}  // namespace workspace
