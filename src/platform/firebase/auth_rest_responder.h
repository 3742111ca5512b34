#pragma once

#include <memory>

#include "platform/firebase/auth_local_accounts.h"
#include "platform/http/http_client.h"
#include "platform/http/routing_http_client.h"

namespace firebaseauth {

// Answers the Identity Toolkit password sign-in (POST <base>/v1/accounts:signInWithPassword?key=...) from the
// local accounts, in the REST service's JSON shape, inside the process: no socket is opened, so no other
// program can try passwords through it. The check counts towards the same lock-out as the client's sign-in
// and signs nobody in. The API key is not checked: local accounts have none.
class LocalIdentityToolkitResponder final : public http::HttpClient {
 public:
  static constexpr const char* kSignInPath = "/v1/accounts:signInWithPassword";

  explicit LocalIdentityToolkitResponder(std::shared_ptr<LocalAccounts> accounts);

  // 200 with kind/localId/email/displayName/idToken/registered/refreshToken/expiresIn, or an error status
  // with {"error":{"code":..,"message":..,"errors":[..]}}; messages: "INVALID_LOGIN_CREDENTIALS",
  // "INVALID_EMAIL", "MISSING_PASSWORD", "USER_DISABLED", "TOO_MANY_ATTEMPTS_TRY_LATER : ...",
  // "INVALID_JSON_PAYLOAD", 404 "NOT_FOUND" for another path, 503 "UNAVAILABLE" when the database fails.
  QCoro::Task<http::HttpResponse> post(
      QUrl url, http::Headers headers, QByteArray body,
      std::optional<std::chrono::milliseconds> timeout = std::nullopt) override;

  // An HttpClient that sends `identityToolkitBase` + the sign-in path to `responder` and everything else to
  // `fallback` (the real network client; may be null).
  static std::shared_ptr<http::RoutingHttpClient> route(
      const QUrl& identityToolkitBase, std::shared_ptr<LocalIdentityToolkitResponder> responder,
      std::shared_ptr<http::HttpClient> fallback);

 private:
  std::shared_ptr<LocalAccounts> accounts_;
};

}  // namespace firebaseauth
