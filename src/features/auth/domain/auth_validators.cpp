/*
 * Judges form values one field at a time, testing for emptiness first so that a blank field asks
 * for its value instead of reporting a wrong format. The results depend on nothing but the
 * arguments. Trimming serves the check alone: the caller still holds the text as typed.
 */
#include "features/auth/domain/auth_validators.h"

#include <QRegularExpression>

#include "platform/text/text.h"

namespace auth {

std::optional<QString> AuthValidators::validateEmail(const QString& value) {
  const QString trimmed = text::trim(value);
  if (trimmed.isEmpty()) return QStringLiteral("Informe o email");
  static const QRegularExpression pattern(QStringLiteral("^[^@]+@[^@]+\\.[^@]+$"));
  if (!pattern.match(trimmed).hasMatch()) return QStringLiteral("Email inválido");
  return std::nullopt;
}

std::optional<QString> AuthValidators::validatePassword(const QString& value) {
  if (value.isEmpty()) return QStringLiteral("Informe a senha");
  // Spaces count here, and a character outside the basic plane, such as most emoji, counts as two.
  if (value.size() < 8) return QStringLiteral("Senha deve ter pelo menos 8 caracteres");
  return std::nullopt;
}

std::optional<QString> AuthValidators::validatePasswordConfirmation(const QString& password,
                                                                    const QString& confirmation) {
  if (confirmation.isEmpty()) return QStringLiteral("Confirme a senha");
  if (confirmation != password) return QStringLiteral("As senhas não coincidem");
  return std::nullopt;
}

std::optional<QString> AuthValidators::validateName(const QString& value) {
  const QString trimmed = text::trim(value);
  if (trimmed.isEmpty()) return QStringLiteral("Informe o nome");
  // Measured after trimming: " A " has size 1 and is refused.
  if (trimmed.size() < 2) return QStringLiteral("Nome deve ter pelo menos 2 caracteres");
  // The server's rules refuse longer names in profiles (UTF-16 code units, as it counts them).
  if (trimmed.size() > 500) return QStringLiteral("Nome deve ter no máximo 500 caracteres");
  return std::nullopt;
}

}  // namespace auth
