#pragma once

// The Authentication client contract: what the account layer relies on, shaped after Firebase
// Authentication so the embedded and cloud backends can both serve it.
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

namespace firebaseauth {

// Error codes, as Firebase Authentication names them.
namespace codes {
inline const QString emailAlreadyInUse = QStringLiteral("email-already-in-use");
inline const QString invalidCredential = QStringLiteral("invalid-credential");
inline const QString wrongPassword = QStringLiteral("wrong-password");
inline const QString userNotFound = QStringLiteral("user-not-found");
inline const QString weakPassword = QStringLiteral("weak-password");
inline const QString invalidEmail = QStringLiteral("invalid-email");
inline const QString userDisabled = QStringLiteral("user-disabled");
inline const QString tooManyRequests = QStringLiteral("too-many-requests");
inline const QString networkRequestFailed = QStringLiteral("network-request-failed");
inline const QString operationNotAllowed = QStringLiteral("operation-not-allowed");
inline const QString noCurrentUser = QStringLiteral("no-current-user");
// The session ended on the server's side (refresh token expired or revoked, account disabled or deleted): the
// client has signed the user out.
inline const QString userTokenExpired = QStringLiteral("user-token-expired");
inline const QString invalidApiKey = QStringLiteral("invalid-api-key");
inline const QString internalError = QStringLiteral("internal-error");
inline const QString unknown = QStringLiteral("unknown");
// The embedded backend's own: its database file could not be used, or hashing failed.
inline const QString localBackendError = QStringLiteral("local-backend-error");
}  // namespace codes

// The address rule both backends apply before asking anyone: one "@", a "." after it, no blanks, at most 320
// characters. The hosted service is stricter in places; this keeps the obvious typing mistakes local.
bool isWellFormedEmail(const QString& email);

// The one failure type of the client: a code and an optional message.
class AuthError : public std::exception {
 public:
  AuthError(QString code, std::optional<QString> message = std::nullopt);
  const QString& code() const { return code_; }
  const std::optional<QString>& message() const { return message_; }
  // "code" or "code: message".
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  QString code_;
  std::optional<QString> message_;
  std::string what_;
};

// The signed-in user's record.
struct AuthUser {
  QString uid;
  std::optional<QString> email;
  std::optional<QString> displayName;

  friend bool operator==(const AuthUser&, const AuthUser&) = default;
};

// What sign-in and account creation return; `user` is the signed-in user.
struct UserCredential {
  std::optional<AuthUser> user;
};

using AuthState = std::optional<AuthUser>;
using AuthStateListener = std::function<void(const AuthState&)>;

// Keeps an auth-state listener registered; destroying (or reset()) stops it. May outlive the client.
class AuthStateRegistration {
 public:
  AuthStateRegistration() = default;
  explicit AuthStateRegistration(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  AuthStateRegistration(AuthStateRegistration&& o) noexcept : cancel_(std::exchange(o.cancel_, nullptr)) {}
  AuthStateRegistration& operator=(AuthStateRegistration&& o) noexcept {
    if (this != &o) {
      reset();
      cancel_ = std::exchange(o.cancel_, nullptr);
    }
    return *this;
  }
  AuthStateRegistration(const AuthStateRegistration&) = delete;
  AuthStateRegistration& operator=(const AuthStateRegistration&) = delete;
  ~AuthStateRegistration() { reset(); }

  void reset() {
    if (auto c = std::exchange(cancel_, nullptr)) c();
  }
  bool active() const { return static_cast<bool>(cancel_); }

 private:
  std::function<void()> cancel_;
};

class AuthClient {
 public:
  virtual ~AuthClient() = default;

  // Signs in; the auth state changes to the user.
  virtual QCoro::Task<UserCredential> signInWithEmailAndPassword(QString email, QString password) = 0;
  // Creates the account and signs it in at once.
  virtual QCoro::Task<UserCredential> createUserWithEmailAndPassword(QString email, QString password) = 0;
  // Sets the display name of the current user ("no-current-user" without one). Does not change the auth
  // state.
  virtual QCoro::Task<void> updateDisplayName(QString displayName) = 0;
  virtual QCoro::Task<void> sendPasswordResetEmail(QString email) = 0;
  virtual QCoro::Task<void> signOut() = 0;

  // Calls `listener` on the UI thread with the current state first, then with the state at every sign-in
  // and sign-out, each on a later turn of the event loop than the call that caused it, in order.
  virtual AuthStateRegistration addAuthStateListener(AuthStateListener listener) = 0;
  virtual AuthState currentUser() const = 0;
  // Why the service itself ended the last session (its refresh refused: account disabled, refresh token
  // revoked or expired), until the next sign-in or sign-out; none when the user's own sign-out ended it.
  virtual std::optional<AuthError> sessionEndReason() const { return std::nullopt; }
};

// Fan-out of auth states to listeners, with the delivery rules of addAuthStateListener. Backends own one.
class AuthStateListeners {
 public:
  AuthStateListeners();
  ~AuthStateListeners();
  AuthStateListeners(const AuthStateListeners&) = delete;
  AuthStateListeners& operator=(const AuthStateListeners&) = delete;

  // Registers `listener` and queues `current` for it.
  AuthStateRegistration add(AuthStateListener listener, const AuthState& current);
  // Queues `state` for every registered listener.
  void publish(const AuthState& state);

 private:
  struct Hub;
  std::shared_ptr<Hub> hub_;
};

}  // namespace firebaseauth
