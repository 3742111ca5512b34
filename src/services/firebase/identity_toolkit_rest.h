#pragma once

#include <QString>

namespace accounts {

struct IdentityToolkitRestTestAccess;

// The password check against the Identity Toolkit REST service that runs before every sign-in, so that
// wrong credentials are reported from the service's own answer.
class IdentityToolkitRest {
 public:
  static constexpr const char* kSignInPath = "/v1/accounts:signInWithPassword";

  // `text` with the query of every web address removed, and any occurrence of `secret` masked: debug lines
  // pass through this so the API key never reaches the console.
  static QString redactForLog(const QString& text, const QString& secret = QString());

 private:
  friend struct IdentityToolkitRestTestAccess;

  static QString mapErrorBody(const QByteArray& body);
  static QString mapErrorBody(const QString& body);
  static QString mapIdentityToolkitMessage(const QString& upperCasedMessage);
};

}  // namespace accounts
