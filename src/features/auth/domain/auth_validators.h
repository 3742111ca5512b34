#pragma once

// The form rules of the authentication screens (and of the invitation dialog's address field). Each gives
// the message to show under the field, or none when the value is valid.
#include <optional>

#include <QString>

namespace auth {

class AuthValidators {
 public:
  // Trimmed; empty: "Informe o email"; not "^[^@]+@[^@]+\.[^@]+$": "Email inválido".
  static std::optional<QString> validateEmail(const QString& value);
  // Not trimmed; empty: "Informe a senha"; under 8 UTF-16 units: "Senha deve ter pelo menos 8 caracteres".
  static std::optional<QString> validatePassword(const QString& value);
  // Empty: "Confirme a senha"; not exactly the password: "As senhas não coincidem".
  static std::optional<QString> validatePasswordConfirmation(const QString& password,
                                                             const QString& confirmation);
  // Trimmed; empty: "Informe o nome"; under 2 units: "Nome deve ter pelo menos 2 caracteres".
  static std::optional<QString> validateName(const QString& value);
};

}  // namespace auth
