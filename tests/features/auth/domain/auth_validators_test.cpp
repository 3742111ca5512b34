/*
 * Calls each auth form validator directly with edge inputs and compares the result with the exact
 * Portuguese sentence or with acceptance. The validators are static functions, so the cases share
 * no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "features/auth/domain/auth_validators.h"

namespace {

using auth::AuthValidators;
// An empty optional means the input is accepted; otherwise the optional holds the sentence to
// show.
const std::optional<QString> ok;

TEST(AuthValidators, Email) {
  const struct {
    QString value;
    std::optional<QString> expected;
  } cases[] = {
      {QString(), QStringLiteral("Informe o email")},
      {QStringLiteral("   "), QStringLiteral("Informe o email")},
      {QStringLiteral("  a@b.c  "), ok},
      {QStringLiteral("a@b"), QStringLiteral("Email inválido")},
      {QStringLiteral("a@@b.c"), QStringLiteral("Email inválido")},
      {QStringLiteral("a@b@c.d"), QStringLiteral("Email inválido")},
      {QStringLiteral("@b.c"), QStringLiteral("Email inválido")},
      {QStringLiteral("a@b."), QStringLiteral("Email inválido")},
      {QStringLiteral("ana.souza@empresa.com.br"), ok},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AuthValidators::validateEmail(c.value), c.expected) << c.value.toStdString();
}

TEST(AuthValidators, PasswordAndConfirmation) {
  EXPECT_EQ(AuthValidators::validatePassword(QString()), QStringLiteral("Informe a senha"));
  // Seven characters, one short of the minimum.
  EXPECT_EQ(AuthValidators::validatePassword(QStringLiteral("1234567")),
            QStringLiteral("Senha deve ter pelo menos 8 caracteres"));
  EXPECT_EQ(AuthValidators::validatePassword(QStringLiteral("        ")), ok);  // blanks count
  EXPECT_EQ(AuthValidators::validatePasswordConfirmation(QStringLiteral("senha123"), QString()),
            QStringLiteral("Confirme a senha"));
  // The trailing blank makes the two differ: passwords are compared as typed.
  EXPECT_EQ(
      AuthValidators::validatePasswordConfirmation(QStringLiteral("senha123"), QStringLiteral("senha123 ")),
      QStringLiteral("As senhas não coincidem"));
  EXPECT_EQ(
      AuthValidators::validatePasswordConfirmation(QStringLiteral("senha123"), QStringLiteral("senha123")),
      ok);
}

TEST(AuthValidators, Name) {
  EXPECT_EQ(AuthValidators::validateName(QStringLiteral("   ")), QStringLiteral("Informe o nome"));
  // Five characters as typed, but one once trimmed, so the minimum of 2 applies to the trimmed
  // name.
  EXPECT_EQ(AuthValidators::validateName(QStringLiteral("  a  ")),
            QStringLiteral("Nome deve ter pelo menos 2 caracteres"));
  EXPECT_EQ(AuthValidators::validateName(QStringLiteral(" Al ")), ok);
  // The profile keeps the name trimmed; the server takes at most 500 characters.
  EXPECT_EQ(AuthValidators::validateName(QString(500, QLatin1Char('a')) + "  "), ok);
  EXPECT_EQ(AuthValidators::validateName(QString(501, QLatin1Char('a'))),
            QStringLiteral("Nome deve ter no máximo 500 caracteres"));
}

}  // namespace
