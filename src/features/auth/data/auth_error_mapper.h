#pragma once

#include <exception>
#include <optional>

#include <QString>

namespace auth {

// Turns every failure of the account layer into one finished sentence for the user.
class AuthErrorMapper {
 public:
  // The address of the public DNS resolver that the network messages suggest.
  static constexpr const char* kPublicDnsResolver = "1.1.1.1";

  // The sentence for an Authentication client error, by its exact code.
  static QString fromFirebaseAuthException(const QString& code, const std::optional<QString>& message);

  // The sentence for any error: an Authentication client error by the table above, an AuthException by its
  // message, anything else the generic sentence.
  static QString fromObject(std::exception_ptr error);
};

}  // namespace auth
