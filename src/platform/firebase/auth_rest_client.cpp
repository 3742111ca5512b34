/*
 * Signs users in over Firebase Authentication's REST endpoints and keeps one session in memory:
 * the user, a short-lived ID token and the refresh token that renews it. Sign-in and sign-up build
 * the session from the answer, save it to the optional session file, tell the listeners and then
 * run the profile hook. A request for an ID token reuses the held one while enough time is left,
 * and otherwise starts or joins a single refresh. A generation counter keeps a late refresh or
 * name update from changing a newer session, and a shared alive flag does the same for a destroyed
 * client.
 */
#include "platform/firebase/auth_rest_client.h"

#include <coroutine>
#include <vector>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QUrlQuery>

#include "platform/firebase/firestore.h"

namespace firebaseauth {

namespace {

Q_LOGGING_CATEGORY(lcRestAuth, "marvilo.auth.rest")

struct CodeRow {
  const char* message;
  // A reference, so the code constants must outlive the table.
  const QString& code;
};

// The service's error messages, by the part before " : ".
const CodeRow kCodeRows[] = {
    {"EMAIL_EXISTS", codes::emailAlreadyInUse},
    {"WEAK_PASSWORD", codes::weakPassword},
    {"MISSING_PASSWORD", codes::weakPassword},
    {"INVALID_EMAIL", codes::invalidEmail},
    {"MISSING_EMAIL", codes::invalidEmail},
    {"INVALID_LOGIN_CREDENTIALS", codes::invalidCredential},
    {"INVALID_PASSWORD", codes::wrongPassword},
    {"EMAIL_NOT_FOUND", codes::userNotFound},
    {"USER_DISABLED", codes::userDisabled},
    {"TOO_MANY_ATTEMPTS_TRY_LATER", codes::tooManyRequests},
    {"INVALID_REFRESH_TOKEN", codes::userTokenExpired},
    {"MISSING_REFRESH_TOKEN", codes::userTokenExpired},
    {"TOKEN_EXPIRED", codes::userTokenExpired},
    {"INVALID_ID_TOKEN", codes::userTokenExpired},
    {"USER_NOT_FOUND", codes::userTokenExpired},
    {"OPERATION_NOT_ALLOWED", codes::operationNotAllowed},
    {"PASSWORD_LOGIN_DISABLED", codes::operationNotAllowed},
    {"API_KEY_INVALID", codes::invalidApiKey},
};

// The service's message of an error answer ("" when the body is not one), with the API-key errors, which
// come as English sentences, turned into their reason.
QString errorMessageOf(const http::HttpResponse& response) {
  // Qt yields an empty object for each missing or mistyped step, so a body that is not JSON ends
  // as an empty message without a check at every level.
  const QJsonObject error =
      QJsonDocument::fromJson(response.body).object().value(QLatin1String("error")).toObject();
  QString message = error.value(QLatin1String("message")).toString();
  const QJsonArray details = error.value(QLatin1String("details")).toArray();
  for (const QJsonValue& d : details) {
    if (d.toObject().value(QLatin1String("reason")).toString() == QLatin1String("API_KEY_INVALID"))
      return QStringLiteral("API_KEY_INVALID");
  }
  // Used when no detail gave the reason; the wording is matched by fragments because the sentence
  // has no fixed key.
  if (message.contains(QLatin1String("API key not valid")) ||
      message.contains(QLatin1String("missing a valid API key")))
    return QStringLiteral("API_KEY_INVALID");
  return message;
}

// How a failed token request reaches the store: the session is over, or the service could not help now.
firestore::FirestoreException storeError(const AuthError& e) {
  // Only an ended session becomes "unauthenticated"; every other failure is reported as
  // unavailable and keeps its text.
  if (e.code() == codes::userTokenExpired)
    return firestore::FirestoreException(QStringLiteral("unauthenticated"), e.message().value_or(e.code()));
  return firestore::FirestoreException(
      QString::fromLatin1(firestore::code::kUnavailable),
      QStringLiteral("The ID token could not be refreshed: %1").arg(QString::fromUtf8(e.what())));
}

void requireWellFormed(const QString& email) {
  if (!isWellFormedEmail(email))
    throw AuthError(codes::invalidEmail, QStringLiteral("The email address is badly formatted."));
}

AuthError sessionEnded(const QString& why) {
  return AuthError(
      codes::userTokenExpired,
      QStringLiteral("The user's credential is no longer valid (%1). The user must sign in again.").arg(why));
}

}  // namespace

// Splits "WEAK_PASSWORD : Too short" at index 13, giving the key "WEAK_PASSWORD" and, from index
// 16, the detail "Too short". Without a separator the whole message is the key and also serves as
// the error's text. An unlisted key becomes an internal error that keeps the full message.
AuthError authErrorFromRest(const QString& message) {
  const qsizetype split = message.indexOf(QLatin1String(" : "));
  const QString key = (split >= 0 ? message.left(split) : message).trimmed();
  const std::optional<QString> detail =
      split >= 0 ? std::optional<QString>(message.mid(split + 3).trimmed()) : std::nullopt;
  for (const CodeRow& row : kCodeRows) {
    if (key == QLatin1String(row.message)) return AuthError(row.code, detail.value_or(key));
  }
  return AuthError(codes::internalError, message.isEmpty() ? QStringLiteral("unexpected answer") : message);
}

// The signed-in state. A session exists exactly while someone is signed in, so a null session_
// means signed out.
struct RestAuthClient::Session {
  AuthUser user;
  QString refreshToken;
  QString idToken;  // empty until the first refresh of a restored session
  timekit::Instant expiresAt{};
};

// One refresh in progress; later callers wait for it instead of starting their own.
struct RestAuthClient::RefreshFlight {
  // The token or the error must be stored before this turns true, since a waiter reads them as
  // soon as it continues.
  bool done = false;
  QString token;
  std::exception_ptr error;
  std::vector<std::coroutine_handle<>> waiters;

  struct Awaiter {
    // A plain pointer, so whoever awaits must keep the flight alive; refresh() does so with its
    // local shared_ptr. Nothing here locks, so awaiting and finishing must happen on one thread.
    RefreshFlight* flight;
    bool await_ready() const noexcept { return flight->done; }
    void await_suspend(std::coroutine_handle<> h) { flight->waiters.push_back(h); }
    void await_resume() const noexcept {}
  };
  Awaiter operator co_await() { return Awaiter{this}; }

  // Waiters resume on a later turn of the event loop, as after any other awaited event, never inside the
  // owner's own resumption.
  void finish() {
    // Set first, so that a later await does not suspend at all. Emptying the list with exchange
    // means each handle is resumed once.
    done = true;
    for (std::coroutine_handle<> h : std::exchange(waiters, {}))
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
  }
};

RestAuthClient::RestAuthClient(std::shared_ptr<http::HttpClient> http, RestAuthSettings settings)
    : http_(std::move(http)),
      settings_(std::move(settings)),
      clock_(settings_.clock ? *settings_.clock : timekit::SystemClock::instance()) {
  if (!settings_.sessionFilePath.isEmpty()) file_.emplace(settings_.sessionFilePath);
  if (!file_) return;
  std::optional<StoredSession> stored = file_->read();
  // A refresh token is of use only to the project and service that issued it, so a session saved
  // under other settings is ignored.
  if (stored && (stored->projectId != settings_.projectId ||
                 stored->serviceBase != settings_.secureTokenBase.toString())) {
    qCInfo(lcRestAuth) << "the saved session belongs to another project or service; starting signed out";
    stored.reset();
  }
  if (stored) {
    // The ID token stays empty, which makes the first validIdToken() call refresh. The generation
    // needs no change, as nothing can be in flight yet.
    session_ = std::make_unique<Session>();
    session_->user = stored->user;
    session_->refreshToken = stored->refreshToken;
  }
}

RestAuthClient::~RestAuthClient() { *alive_ = false; }

// Appends to the base's own path, so a prefix survives: base path "/auth/" with method "lookup"
// gives "/auth/v1/accounts:lookup". Trailing slashes are cut first to avoid a double one.
QUrl RestAuthClient::identityToolkitUrl(const char* method) const {
  QUrl url = settings_.identityToolkitBase;
  QString path = url.path();
  while (path.endsWith(QLatin1Char('/'))) path.chop(1);
  url.setPath(path + QStringLiteral("/v1/accounts:") + QLatin1String(method));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("key"), settings_.apiKey);
  // Replaces any query the base address carried.
  url.setQuery(query);
  return url;
}

QUrl RestAuthClient::secureTokenUrl() const {
  QUrl url = settings_.secureTokenBase;
  QString path = url.path();
  while (path.endsWith(QLatin1Char('/'))) path.chop(1);
  url.setPath(path + QStringLiteral("/v1/token"));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("key"), settings_.apiKey);
  url.setQuery(query);
  return url;
}

// Posts one request and turns each outcome into a JSON object or an AuthError. The timeout and the
// HTTP client are taken from the members before the wait and no member is used after it, so the
// call can finish even when this client is gone.
QCoro::Task<QJsonObject> RestAuthClient::call(QUrl url, QByteArray body, QByteArray contentType,
                                              std::optional<std::chrono::milliseconds> timeout) {
  std::shared_ptr<http::HttpClient> http = http_;
  const http::Headers headers{{QByteArrayLiteral("Content-Type"), contentType}};
  http::HttpResponse response;
  try {
    response = co_await http->post(url, headers, body, timeout.value_or(settings_.requestTimeout));
  } catch (const http::HttpError& e) {
    // The HTTP layer's message names the address without its query, so the API key stays out of it.
    throw AuthError(codes::networkRequestFailed, e.message());
  }
  QJsonParseError parseError{};
  const QJsonDocument doc = QJsonDocument::fromJson(response.body, &parseError);
  if (response.ok()) {
    // A success status alone is not enough: a page from something in between may carry one too.
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
      throw AuthError(codes::internalError, QStringLiteral("the service's answer is not a JSON object"));
    co_return doc.object();
  }
  const QString message = errorMessageOf(response);
  if (message.isEmpty()) {
    // Not an answer of the service (a proxy's page, a wrong address).
    throw AuthError(codes::internalError,
                    QStringLiteral("HTTP %1 from %2").arg(response.status).arg(http::redactedUrl(url)));
  }
  throw authErrorFromRest(message);
}

QCoro::Task<QJsonObject> RestAuthClient::callIdentityToolkit(
    const char* method, QJsonObject body, std::optional<std::chrono::milliseconds> timeout) {
  // Hands back call()'s task without being a coroutine itself. The method name is used up while
  // building the address, so its pointer need not outlast this call.
  return call(identityToolkitUrl(method), QJsonDocument(body).toJson(QJsonDocument::Compact),
              QByteArrayLiteral("application/json"), timeout);
}

// Replaces the session with one built from a sign-in or sign-up answer. Everything is read into a
// separate object and checked first, so an incomplete answer throws with the old session, file and
// listeners untouched.
UserCredential RestAuthClient::startSession(const QJsonObject& answer) {
  auto session = std::make_unique<Session>();
  session->user.uid = answer.value(QLatin1String("localId")).toString();
  const QString email = answer.value(QLatin1String("email")).toString();
  if (!email.isEmpty()) session->user.email = email;
  const QString displayName = answer.value(QLatin1String("displayName")).toString();
  if (!displayName.isEmpty()) session->user.displayName = displayName;
  session->idToken = answer.value(QLatin1String("idToken")).toString();
  session->refreshToken = answer.value(QLatin1String("refreshToken")).toString();
  // The lifetime comes as a string, such as "3600". A missing or unreadable one gives 0, so the
  // token counts as expired and the next request for it refreshes.
  const qint64 seconds = answer.value(QLatin1String("expiresIn")).toString().toLongLong();
  session->expiresAt = clock_.now() + std::chrono::seconds(seconds);
  if (session->user.uid.isEmpty() || session->idToken.isEmpty() || session->refreshToken.isEmpty())
    throw AuthError(codes::internalError, QStringLiteral("the service's answer holds no session"));

  // A copy, because a listener called below may itself replace or end session_.
  const AuthUser user = session->user;
  session_ = std::move(session);
  endReason_.reset();
  // Makes a refresh begun for the previous session fail its comparison when it returns.
  ++generation_;
  // The file is written before listeners run, so a listener that signs out removes this session's
  // file instead of having it written after.
  persist();
  listeners_.publish(user);
  return UserCredential{user};
}

// Forgets the session in memory and on disk, then tells the listeners. With no session it does
// nothing, so a sign-out is not published twice. Callers set or clear endReason_ beforehand.
void RestAuthClient::endSession() {
  if (!session_) return;
  session_.reset();
  ++generation_;
  if (file_) {
    try {
      // A failure to delete is only logged: the user is signed out here regardless, though the
      // file may still hold the session.
      file_->remove();
    } catch (const std::exception& e) {
      qCWarning(lcRestAuth) << e.what();
    }
  }
  listeners_.publish(std::nullopt);
}

void RestAuthClient::persist() {
  if (!file_ || !session_) return;
  try {
    // The project and service address are stored along with the session for the constructor's
    // comparison at the next start. The ID token is left out.
    file_->write(StoredSession{session_->user, session_->refreshToken, settings_.projectId,
                               settings_.secureTokenBase.toString()});
  } catch (const std::exception& e) {
    // Signed in all the same; only the next start will ask for the password again.
    qCWarning(lcRestAuth) << e.what();
  }
}

// Runs the hook after a session has started. Its failures end here as warnings, so the caller
// still gets its credential.
QCoro::Task<void> RestAuthClient::runProfileHook(AuthUser user, bool signUp) {
  if (!profileHook_ || !user.email) co_return;
  // Copied because setProfileHook() may replace the member, or the client may go away, while the
  // hook waits.
  ProfileHook hook = profileHook_;
  try {
    co_await hook(user.uid, *user.email, signUp);
  } catch (const std::exception& e) {
    qCWarning(lcRestAuth) << "profile document of" << user.uid << "not written:" << e.what();
  }
}

QCoro::Task<UserCredential> RestAuthClient::signInWithEmailAndPassword(QString email, QString password) {
  requireWellFormed(email);
  std::shared_ptr<bool> alive = alive_;
  QJsonObject answer;
  try {
    QJsonObject request{{"email", email}, {"password", password}, {"returnSecureToken", true}};
    answer = co_await callIdentityToolkit("signInWithPassword", std::move(request));
  } catch (const AuthError& e) {
    // Which of the two was wrong is not told apart, as the hosted service does with enumeration protection.
    if (e.code() == codes::wrongPassword || e.code() == codes::userNotFound)
      throw AuthError(codes::invalidCredential, QStringLiteral("The supplied auth credential is incorrect."));
    throw;
  }
  // Tests for the key rather than its value: an answer with an empty name counts as complete and
  // costs no second request.
  if (!answer.contains(QLatin1String("displayName"))) {
    // The emulator leaves the profile out of this answer; the SDKs read the account back the same way.
    try {
      QJsonObject lookup{{"idToken", answer.value(QLatin1String("idToken"))}};
      const QJsonObject account = co_await callIdentityToolkit("lookup", std::move(lookup));
      const QJsonObject user = account.value(QLatin1String("users")).toArray().first().toObject();
      if (user.contains(QLatin1String("displayName")))
        answer.insert(QStringLiteral("displayName"), user.value(QLatin1String("displayName")));
    } catch (const AuthError& e) {
      // The sign-in itself succeeded, so it goes on without a display name.
      qCWarning(lcRestAuth) << "the account's profile could not be read:" << e.code();
    }
  }
  UserCredential credential;
  // If the client went away during the requests, no session starts and the credential comes back
  // empty.
  if (*alive) {
    credential = startSession(answer);
    co_await runProfileHook(*credential.user, false);
  }
  co_return credential;
}

QCoro::Task<UserCredential> RestAuthClient::createUserWithEmailAndPassword(QString email, QString password) {
  requireWellFormed(email);
  // Refused before any request. The length counts UTF-16 units: with the default of 8, seven are
  // too few and eight go out.
  if (password.size() < settings_.minPasswordLength) {
    throw AuthError(
        codes::weakPassword,
        QStringLiteral("Password should be at least %1 characters").arg(settings_.minPasswordLength));
  }
  std::shared_ptr<bool> alive = alive_;
  QJsonObject request{{"email", email}, {"password", password}, {"returnSecureToken", true}};
  const QJsonObject answer = co_await callIdentityToolkit("signUp", std::move(request));
  UserCredential credential;
  if (*alive) {
    // Signed in at once, before the profile document exists, as the hosted SDKs do.
    credential = startSession(answer);
    co_await runProfileHook(*credential.user, true);
  }
  co_return credential;
}

QCoro::Task<void> RestAuthClient::updateDisplayName(QString displayName) {
  if (!session_) throw AuthError(codes::noCurrentUser, QStringLiteral("No user is signed in."));
  std::shared_ptr<bool> alive = alive_;
  // Taken before both waits, the token and the update. If the user signs out or another signs in
  // during either, the name is not applied here.
  const std::uint64_t generation = generation_;
  const QString token = co_await validIdToken();
  // No new tokens are asked for, so the session keeps those it has.
  QJsonObject request{{"idToken", token}, {"displayName", displayName}, {"returnSecureToken", false}};
  co_await callIdentityToolkit("update", std::move(request));
  // The state stream is for sign-in and sign-out only; the current user just shows the new name.
  if (*alive && session_ && generation_ == generation) {
    session_->user.displayName = displayName;
    // The saved file holds the user as well, so the new name must be written for the next start to
    // show it.
    persist();
  }
}

QCoro::Task<void> RestAuthClient::sendPasswordResetEmail(QString email) {
  requireWellFormed(email);
  QJsonObject request{{"requestType", "PASSWORD_RESET"}, {"email", email}};
  co_await callIdentityToolkit("sendOobCode", std::move(request));
}

QCoro::Task<void> RestAuthClient::signOut() {
  // A sign-out the user asked for is not an ended session, so an earlier reason is cleared even
  // when nobody is signed in.
  endReason_.reset();
  // No request goes out; the tokens are simply dropped on this side.
  endSession();
  co_return;
}

AuthStateRegistration RestAuthClient::addAuthStateListener(AuthStateListener listener) {
  return listeners_.add(std::move(listener), currentUser());
}

AuthState RestAuthClient::currentUser() const {
  if (!session_) return std::nullopt;
  return session_->user;
}

// Returns a new ID token. The first caller starts the request and later ones wait on the same
// flight, so several callers at once cause one request and share its token or its error.
QCoro::Task<QString> RestAuthClient::refresh(std::optional<std::chrono::milliseconds> timeout) {
  // g++ 12 miscompiled early co_return statements in these coroutines (the code after them ran as well, and
  // waiters got an empty token): they return once, at their end.
  std::shared_ptr<RefreshFlight> flight = inFlight_;
  // A caller that joins is bound by the first caller's timeout; its own is not used.
  if (flight) {
    co_await *flight;
  } else {
    if (!session_) throw AuthError(codes::noCurrentUser, QStringLiteral("No user is signed in."));
    flight = std::make_shared<RefreshFlight>();
    // Published before the request starts, so that calls made while it waits find it.
    inFlight_ = flight;
    co_await runRefresh(flight, timeout);
  }
  // The outcome is read from the flight, not the members, since the session may have ended or the
  // client gone during the wait.
  if (flight->error) std::rethrow_exception(flight->error);
  const QString token = flight->token;
  co_return token;
}

// Does the request and leaves the outcome in the flight instead of throwing, so that the owner and
// the waiters all get the same one.
QCoro::Task<void> RestAuthClient::runRefresh(std::shared_ptr<RefreshFlight> flight,
                                             std::optional<std::chrono::milliseconds> timeout) {
  std::shared_ptr<bool> alive = alive_;
  const std::uint64_t generation = generation_;
  QUrlQuery form;
  form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
  // Needs a session: refresh() has checked for one just before, with no wait in between.
  form.addQueryItem(QStringLiteral("refresh_token"), session_->refreshToken);
  try {
    const QJsonObject answer = co_await call(secureTokenUrl(), form.toString(QUrl::FullyEncoded).toUtf8(),
                                             QByteArrayLiteral("application/x-www-form-urlencoded"), timeout);
    // This service answers in snake_case, with the lifetime as a string.
    const QString idToken = answer.value(QLatin1String("id_token")).toString();
    const QString refreshToken = answer.value(QLatin1String("refresh_token")).toString();
    const qint64 seconds = answer.value(QLatin1String("expires_in")).toString().toLongLong();
    if (idToken.isEmpty())
      throw AuthError(codes::internalError, QStringLiteral("the answer holds no ID token"));
    flight->token = idToken;
    // The token goes to the waiters in any case; the session takes it only if it is still the one
    // that asked.
    if (*alive && session_ && generation_ == generation) {
      session_->idToken = idToken;
      session_->expiresAt = clock_.now() + std::chrono::seconds(seconds);
      // The service may hand out a replacement refresh token. The file is rewritten only then,
      // because it holds neither the ID token nor its expiry.
      if (!refreshToken.isEmpty() && refreshToken != session_->refreshToken) {
        session_->refreshToken = refreshToken;
        persist();
      }
    }
  } catch (const AuthError& e) {
    // These two codes mean the service refused the session. Others, such as a network failure,
    // leave it in place so that a later call can try again.
    if (e.code() == codes::userTokenExpired || e.code() == codes::userDisabled) {
      qCInfo(lcRestAuth) << "the session was ended by the service:" << e.code();
      if (*alive && generation_ == generation && session_) {
        // Only the code: the service's own words are not for the user.
        endReason_ = AuthError(e.code());
        // The reason is stored before this call, so listeners told of the sign-out can already
        // read it.
        endSession();
      }
      // Both refusals reach callers as userTokenExpired, the one code that storeError() and
      // verifyService() test for.
      flight->error = std::make_exception_ptr(sessionEnded(e.message().value_or(e.code())));
    } else {
      flight->error = std::current_exception();
    }
  }
  // Cleared before the waiters wake, so a caller from here on starts a new refresh instead of
  // joining a finished one.
  if (*alive && inFlight_ == flight) inFlight_.reset();
  flight->finish();
}

QCoro::Task<QString> RestAuthClient::validIdToken() {
  if (!session_) throw AuthError(codes::noCurrentUser, QStringLiteral("No user is signed in."));
  const auto margin = std::chrono::duration_cast<timekit::Micros>(settings_.refreshMargin);
  // With a margin of 5 minutes, a token with 301 seconds left is handed out and one with exactly
  // 300 is refreshed. An empty token is never fresh, whatever its expiry says.
  const bool fresh = !session_->idToken.isEmpty() && session_->expiresAt - clock_.now() > margin;
  QString token;
  if (fresh) {
    token = session_->idToken;
  } else {
    token = co_await refresh();
  }
  co_return token;
}

// Gives the document store its token. Being signed out yields an empty string rather than an
// error, and other failures are translated into the store's exception type.
QCoro::Task<QString> RestAuthClient::idToken(bool forceRefresh) {
  if (!session_) co_return QString();
  std::optional<AuthError> failure;
  QString token;
  try {
    if (forceRefresh) {
      token = co_await refresh();
    } else {
      token = co_await validIdToken();
    }
  } catch (const AuthError& e) {
    failure = e;
  }
  if (!failure) co_return token;
  // The session can end between the check at the top and the refresh; that is treated like being
  // signed out from the start.
  if (failure->code() == codes::noCurrentUser) co_return QString();
  throw storeError(*failure);
}

// Probes the service once. A saved session is tested by refreshing it, which also leaves a usable
// ID token in memory; without one, a lookup with an invalid token is sent, and its rejection
// counts as success.
QCoro::Task<void> RestAuthClient::verifyService(std::chrono::milliseconds timeout) {
  if (session_) {
    try {
      (void)co_await refresh(timeout);
      co_return;
    } catch (const AuthError& e) {
      // A refused session is a signed-out start, not a failed one.
      if (e.code() == codes::userTokenExpired) co_return;
      throw;
    }
  }
  try {
    QJsonObject request{{"idToken", QStringLiteral("not-a-token")}};
    co_await callIdentityToolkit("lookup", std::move(request), timeout);
  } catch (const AuthError& e) {
    if (e.code() == codes::userTokenExpired) co_return;  // the service's answer to the made-up token
    throw;
  }
  // Acceptance means that whatever answered does not check tokens as the service does, so the
  // start fails.
  throw AuthError(codes::internalError, QStringLiteral("the service accepted a made-up ID token"));
}

}  // namespace firebaseauth
