#pragma once

// The cloud backend's Authentication client: Firebase Authentication over its REST API (Identity Toolkit for
// accounts, Secure Token for refreshing ID tokens), through the HTTP client interface. It is also where the
// cloud document store gets the ID token for its calls.
#include <chrono>
#include <functional>
#include <memory>

#include <QJsonObject>
#include <QUrl>

#include "platform/firebase/auth_client.h"
#include "platform/firebase/auth_session_file.h"
#include "platform/firebase/id_token_source.h"
#include "platform/http/http_client.h"
#include "platform/time/clock.h"
#include "platform/time/scheduler.h"

namespace firebaseauth {

struct RestAuthSettings {
  QString apiKey;
  QString projectId;
  // "https://identitytoolkit.googleapis.com" and "https://securetoken.googleapis.com", or on the emulator
  // "http://HOST:PORT/identitytoolkit.googleapis.com" and "http://HOST:PORT/securetoken.googleapis.com".
  QUrl identityToolkitBase;
  QUrl secureTokenBase;
  // Where the session is kept across restarts; empty keeps it in memory only.
  QString sessionFilePath;
  // Bounds every request, so that an unreachable service fails instead of hanging.
  std::chrono::milliseconds requestTimeout = std::chrono::seconds(30);
  // An ID token with less than this left is refreshed before it is handed out.
  std::chrono::milliseconds refreshMargin = std::chrono::minutes(5);
  // The sign-up form's rule; the hosted service's own minimum is lower.
  int minPasswordLength = 8;
  timekit::Clock* clock = nullptr;          // default: the system clock
  timekit::Scheduler* scheduler = nullptr;  // default: Qt timers
};

// The REST service's answer to a failed call, mapped to the contract's codes.
// `message` is the service's upper-case error message ("WEAK_PASSWORD : Password should be ...").
AuthError authErrorFromRest(const QString& message);

class RestAuthClient final : public AuthClient, public firebase::IdTokenSource {
 public:
  // Writes the new account's profile document ("users"/uid with `email`): the hosted project has nobody else
  // to do it. Awaited after sign-up; also run after a sign-in whose profile lacks it. A failure is a warning:
  // the account stands and the profile is written at a later sign-in.
  using ProfileHook = std::function<QCoro::Task<void>(QString uid, QString email, bool signUp)>;

  // Restores the saved session, if any, without asking the service: the first ID token request refreshes it.
  RestAuthClient(std::shared_ptr<http::HttpClient> http, RestAuthSettings settings);
  ~RestAuthClient() override;

  QCoro::Task<UserCredential> signInWithEmailAndPassword(QString email, QString password) override;
  QCoro::Task<UserCredential> createUserWithEmailAndPassword(QString email, QString password) override;
  QCoro::Task<void> updateDisplayName(QString displayName) override;
  QCoro::Task<void> sendPasswordResetEmail(QString email) override;
  QCoro::Task<void> signOut() override;
  AuthStateRegistration addAuthStateListener(AuthStateListener listener) override;
  AuthState currentUser() const override;
  std::optional<AuthError> sessionEndReason() const override { return endReason_; }

  // IdTokenSource: concurrent callers share one refresh. A refresh the service refuses signs the user out
  // and fails with the store's "unauthenticated"; an unreachable service fails with "unavailable".
  QCoro::Task<QString> idToken(bool forceRefresh) override;

  // Checks at start that the service answers with this configuration: with a saved session, its refresh
  // (a refused one just signs out); without, a request the service must reject as an invalid token. Fails
  // with AuthError "network-request-failed" (no answer within `timeout`), "invalid-api-key", or another code
  // for an answer that is not the service's.
  QCoro::Task<void> verifyService(std::chrono::milliseconds timeout);

  void setProfileHook(ProfileHook hook) { profileHook_ = std::move(hook); }

 private:
  struct Session;
  struct RefreshFlight;

  QCoro::Task<QJsonObject> call(QUrl url, QByteArray body, QByteArray contentType,
                                std::optional<std::chrono::milliseconds> timeout = std::nullopt);
  QCoro::Task<QJsonObject> callIdentityToolkit(
      const char* method, QJsonObject body, std::optional<std::chrono::milliseconds> timeout = std::nullopt);
  QUrl identityToolkitUrl(const char* method) const;
  QUrl secureTokenUrl() const;

  // Refreshes the ID token; AuthError on failure (signs out on a refusal).
  QCoro::Task<QString> refresh(std::optional<std::chrono::milliseconds> timeout = std::nullopt);
  QCoro::Task<void> runRefresh(std::shared_ptr<RefreshFlight> flight,
                               std::optional<std::chrono::milliseconds> timeout);
  QCoro::Task<QString> validIdToken();
  UserCredential startSession(const QJsonObject& answer);
  void endSession();
  void persist();
  QCoro::Task<void> runProfileHook(AuthUser user, bool signUp);

  std::shared_ptr<http::HttpClient> http_;
  RestAuthSettings settings_;
  timekit::Clock& clock_;
  std::optional<AuthSessionFile> file_;
  std::unique_ptr<Session> session_;
  // Bumped at every sign-in and sign-out: an answer that arrives for an older session is dropped.
  std::uint64_t generation_ = 0;
  std::shared_ptr<RefreshFlight> inFlight_;
  std::optional<AuthError> endReason_;
  ProfileHook profileHook_;
  AuthStateListeners listeners_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace firebaseauth
