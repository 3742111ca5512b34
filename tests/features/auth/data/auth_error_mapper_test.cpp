/*
 * Pins the Portuguese sentences a user reads when authentication fails. One test gives the mapper
 * pairs of error code and optional detail text, the other gives it exception pointers of three
 * types. Both compare whole sentences, so a change of wording in the mapper has to be made here
 * too.
 */
#include <gtest/gtest.h>

#include "features/auth/data/auth_error_mapper.h"
#include "features/auth/domain/auth_exception.h"
#include "platform/firebase/auth_client.h"

using auth::AuthErrorMapper;
using auth::AuthException;

namespace {

TEST(AuthErrorMapper, CodeTable) {
  const QString dns = "1.1.1.1";
  struct Row {
    QString code;
    std::optional<QString> message;
    QString expected;
  };
  // Detail text shows in the sentence for operation-not-allowed: it is trimmed and put after the
  // code, while the blank " \t " counts as no text and brings "Tente novamente" back. The "x" and
  // "boom" of other rows leave no trace. Codes match by exact case, so Wrong-Password misses its
  // entry and gets the general sentence.
  const Row rows[] = {
      {"email-already-in-use", std::nullopt, "Email já em uso"},
      {"wrong-password", "x", "Email ou senha inválidos"},
      {"user-not-found", std::nullopt, "Email ou senha inválidos"},
      {"invalid-credential", std::nullopt, "Email ou senha inválidos"},
      {"weak-password", std::nullopt, "Senha deve ter pelo menos 8 caracteres"},
      {"invalid-email", std::nullopt, "Email inválido"},
      {"user-disabled", std::nullopt, "Conta desativada. Entre em contato com o suporte."},
      {"too-many-requests", std::nullopt, "Muitas tentativas. Tente novamente mais tarde."},
      {"network-request-failed", std::nullopt,
       "Falha de rede ao autenticar. Verifique a internet ou tente DNS " + dns + " / VPN."},
      {"internal-error", "boom",
       "Falha interna do Auth no Windows (internal-error). Se persistir, tente DNS " + dns +
           " ou VPN — o SDK desktop usa um canal que algumas redes bloqueiam."},
      {"unknown", std::nullopt,
       "Falha interna do Auth no Windows (unknown). Se persistir, tente DNS " + dns +
           " ou VPN — o SDK desktop usa um canal que algumas redes bloqueiam."},
      {"ERROR_KEYCHAIN_ERROR", std::nullopt,
       "Erro de acesso ao Keychain no macOS. Abra o projeto no Xcode, selecione seu Team em Signing & "
       "Capabilities e rode novamente."},
      {"operation-not-allowed", "  Sign-in disabled \n",
       "Não foi possível concluir a operação (operation-not-allowed: Sign-in disabled)."},
      {"operation-not-allowed", " \t ",
       "Não foi possível concluir a operação (operation-not-allowed). Tente novamente."},
      {"Wrong-Password", std::nullopt,
       "Não foi possível concluir a operação (Wrong-Password). Tente novamente."},
  };
  for (const Row& r : rows)
    EXPECT_EQ(AuthErrorMapper::fromFirebaseAuthException(r.code, r.message), r.expected)
        << r.code.toStdString();
}

TEST(AuthErrorMapper, FromObjectKeepsAuthExceptionsAndHidesTheRest) {
  EXPECT_EQ(AuthErrorMapper::fromObject(std::make_exception_ptr(AuthException("Conta criada?"))),
            "Conta criada?");
  // An exception of a foreign type gets the general sentence; its own text, "socket closed", must
  // not reach the user.
  EXPECT_EQ(AuthErrorMapper::fromObject(std::make_exception_ptr(std::runtime_error("socket closed"))),
            "Não foi possível concluir a operação. Tente novamente.");
  // An AuthError gets the sentence its code has in the table above.
  EXPECT_EQ(AuthErrorMapper::fromObject(std::make_exception_ptr(firebaseauth::AuthError("user-disabled"))),
            "Conta desativada. Entre em contato com o suporte.");
}

}  // namespace
