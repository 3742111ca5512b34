/*
 * Feeds raw server replies and log texts to the REST auth client and compares the resulting
 * strings. The first test pushes reply bytes through an access struct into the error mapper,
 * covering known codes, unknown codes and bodies that do not have the expected JSON shape. The
 * second checks which parts of a text the log redaction removes and which it leaves alone.
 */
#include <gtest/gtest.h>

#include "features/auth/data/identity_toolkit_rest.h"

namespace auth {

// The tests reach mapErrorBody only through this struct. It sits in namespace auth beside the
// class, because in the anonymous namespace below it would be a different type.
struct IdentityToolkitRestTestAccess {
  static QString body(const QByteArray& b) { return IdentityToolkitRest::mapErrorBody(b); }
};

}  // namespace auth

namespace {

using auth::IdentityToolkitRest;
using auth::IdentityToolkitRestTestAccess;

// Splices the message in without escaping it, so a quote in the argument would break the JSON and
// the row would no longer test its message.
QByteArray errorBody(const QByteArray& message) {
  return R"({"error":{"code":400,"message":")" + message + R"(","errors":[]}})";
}

TEST(IdentityToolkitRest, MessageTable) {
  const QString generic = "Não foi possível concluir a operação. Tente novamente.";
  struct Row {
    const char* why;
    QByteArray body;
    QString expected;
  };
  // A row can hold two codes: "EMAIL_NOT_FOUND EMAIL_EXISTS" must give the not-found sentence. A
  // missing or null message counts as an empty code and shows as "()", whereas one of another
  // type, like 7, gets the generic sentence.
  const Row rows[] = {
      {"invalid login", errorBody("INVALID_LOGIN_CREDENTIALS"), "Email ou senha inválidos"},
      {"invalid password", errorBody("INVALID_PASSWORD"), "Email ou senha inválidos"},
      {"not found", errorBody("EMAIL_NOT_FOUND"), "Email ou senha inválidos"},
      {"exists", errorBody("EMAIL_EXISTS"), "Email já em uso"},
      {"lower case", errorBody("invalid_email"), "Email inválido"},
      {"weak", errorBody("WEAK_PASSWORD : Password should be at least 6 characters"),
       "Senha deve ter pelo menos 8 caracteres"},
      {"disabled", errorBody("USER_DISABLED"), "Conta desativada. Entre em contato com o suporte."},
      {"fragment with suffix",
       errorBody("TOO_MANY_ATTEMPTS_TRY_LATER : Access disabled due to many failures"),
       "Muitas tentativas. Tente novamente mais tarde."},
      {"first row wins", errorBody("EMAIL_NOT_FOUND EMAIL_EXISTS"), "Email ou senha inválidos"},
      {"no row", errorBody("Quota exceeded"), "Não foi possível concluir a operação (QUOTA EXCEEDED)."},
      {"no message", R"({"error":{"code":400}})", "Não foi possível concluir a operação ()."},
      {"null message", R"({"error":{"message":null}})", "Não foi possível concluir a operação ()."},
      {"message not text", R"({"error":{"message":7}})", generic},
      {"error not an object", R"({"error":"INVALID_EMAIL"})", generic},
      {"not an object", R"(["INVALID_EMAIL"])", generic},
      {"html page", "<html><body>502 Bad Gateway</body></html>", generic},
      {"empty", "", generic},
  };
  for (const Row& r : rows) EXPECT_EQ(IdentityToolkitRestTestAccess::body(r.body), r.expected) << r.why;
  // Compares only the beginning, because the sentence goes on after it.
  EXPECT_TRUE(IdentityToolkitRestTestAccess::body(errorBody("API_KEY_INVALID"))
                  .startsWith("API key do Firebase inválida para o app Windows. "));
}

TEST(IdentityToolkitRest, RedactsAddressQueriesAndTheSecret) {
  const QString text =
      "Error transferring "
      "https://identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=AIzaSECRET - "
      "server replied: Bad Request";
  const QString out = IdentityToolkitRest::redactForLog(text, "AIzaSECRET");
  EXPECT_EQ(
      out,
      "Error transferring https://identitytoolkit.googleapis.com/v1/accounts:signInWithPassword - server "
      "replied: Bad Request");
  // Outside an address there is no query to cut, so the secret itself must be found and replaced.
  EXPECT_EQ(IdentityToolkitRest::redactForLog("key AIzaSECRET leaked", "AIzaSECRET"),
            "key <redacted> leaked");
  EXPECT_EQ(IdentityToolkitRest::redactForLog("no address here?x=1"), "no address here?x=1");
}

}  // namespace
