#include "features/auth/data/auth_service.h"

#include <QDebug>

#include "features/auth/data/auth_error_mapper.h"
#include "features/auth/domain/auth_exception.h"
#include "platform/prefs/prefs_store.h"
#include "platform/services/platform_services.h"
#include "platform/text/text.h"

namespace auth {

namespace {

const QString kPendingNamePrefix = QStringLiteral("pending_signup_name");

#ifdef _WIN32
QString windowsSignInFailure() {
  return QStringLiteral(
             "Credenciais válidas no Firebase, mas o Auth nativo do Windows falhou. Rede/DNS pode estar "
             "bloqueando o SDK desktop — tente DNS ") +
         QString::fromLatin1(AuthErrorMapper::kPublicDnsResolver) +
         QStringLiteral(" ou VPN e reinicie o app.");
}
#endif

// What a client failure after a passed pre-check means. The fixed sentence speaks of the Windows client's
// network channel, so it is said only there, and never for the local accounts' own failures (a full disk,
// a damaged file), whose cause the mapper names; elsewhere the client's code says what happened.
QString clientFailureAfterPreCheck(const firebaseauth::AuthError& e) {
#ifdef _WIN32
  if (e.code() != firebaseauth::codes::localBackendError) return windowsSignInFailure();
#endif
  return AuthErrorMapper::fromFirebaseAuthException(e.code(), e.message());
}

}  // namespace

AuthService::AuthService(std::shared_ptr<firebaseauth::AuthClient> auth,
                         std::shared_ptr<firestore::Firestore> firestore,
                         std::shared_ptr<IdentityToolkitRest> rest, timekit::Scheduler& scheduler,
                         DebugSink debug)
    : auth_(std::move(auth)),
      firestore_(std::move(firestore)),
      rest_(std::move(rest)),
      scheduler_(scheduler),
      debug_(std::move(debug)) {
  if (auth_)
    authState_ =
        auth_->addAuthStateListener([this](const firebaseauth::AuthState& user) { onAuthState(user); });
}

AuthService::~AuthService() {
  *alive_ = false;
  authState_.reset();
}

QString AuthService::pendingNameKey(const QString& uid) {
  return kPendingNamePrefix + QStringLiteral("_uid_") + uid;
}

namespace {

// The preferences store, or none where it cannot be had: the pending name is a safety net, never a reason
// for a sign-up to fail.
std::shared_ptr<prefs::PrefsStore> preferencesOrNone() {
  try {
    return platformservices::preferencesStore();
  } catch (...) {
    return nullptr;
  }
}

void rememberPendingName(const QString& uid, const QString& name) {
  if (const auto store = preferencesOrNone()) {
    try {
      store->set(AuthService::pendingNameKey(uid), name);
    } catch (const std::exception& e) {
      qWarning().noquote() << "sign-up: the typed name could not be kept aside:" << e.what();
    }
  }
}

void forgetPendingName(const QString& uid) {
  if (const auto store = preferencesOrNone()) {
    try {
      store->remove(AuthService::pendingNameKey(uid));
    } catch (const std::exception& e) {
      qWarning().noquote() << "sign-up: the kept name could not be removed:" << e.what();
    }
  }
}

// Earlier versions kept the name under the typed address before the account existed, and a refused sign-up
// left it there for the owner of that address: such entries are dropped, never applied.
void dropNamesKeptByAddress(prefs::PrefsStore& store) {
  for (const QString& key : store.keys()) {
    if (!key.startsWith(kPendingNamePrefix) || !key.contains(QLatin1Char('@'))) continue;
    try {
      store.remove(key);
    } catch (const std::exception& e) {
      qWarning().noquote() << "sign-up: an old kept name could not be removed:" << e.what();
      return;
    }
  }
}

}  // namespace

void AuthService::onAuthState(const firebaseauth::AuthState& user) {
  if (!user || signUpsRunning_ > 0) return;
  const auto store = preferencesOrNone();
  if (!store) return;
  dropNamesKeptByAddress(*store);
  const std::optional<QString> name = store->get(pendingNameKey(user->uid));
  if (!name) return;
  completePendingName(*user, *name);  // detached: it reports its own failures
}

QCoro::Task<void> AuthService::completePendingName(firebaseauth::AuthUser user, QString name) {
  // Nothing of `this` after the first wait: the service may be gone by then.
  std::shared_ptr<firebaseauth::AuthClient> auth = auth_;
  std::shared_ptr<firestore::Firestore> firestore = firestore_;
  timekit::Scheduler& scheduler = scheduler_;
  try {
    co_await auth->updateDisplayName(name);
    co_await saveProfileName(firestore, scheduler, user.uid, name);
    forgetPendingName(user.uid);
  } catch (const std::exception& e) {
    // Kept for the next sign-in.
    qWarning().noquote() << "sign-up: the name of" << user.uid << "is still to be written:" << e.what();
  }
}

void AuthService::debugLine(const QString& line) const {
  // Error texts may carry the REST address; its query holds the API key.
  const QString safe = IdentityToolkitRest::redactForLog(line, rest_ ? rest_->apiKey() : QString());
  if (debug_) {
    debug_(safe);
  } else {
    qDebug().noquote() << safe;
  }
}

QCoro::Task<void> AuthService::signIn(QString email, QString password) {
  std::exception_ptr failure;
  try {
    co_await rest_->assertPasswordSignIn(email, password);
    (void)co_await auth_->signInWithEmailAndPassword(text::trim(email), password);
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    std::rethrow_exception(failure);
  } catch (const AuthException&) {
    throw;
  } catch (const firebaseauth::AuthError& e) {
    debugLine(QStringLiteral("AuthService.signIn FirebaseAuthException code=") + e.code() +
              QStringLiteral(" message=") + e.message().value_or(QStringLiteral("null")));
    throw AuthException(clientFailureAfterPreCheck(e));
  } catch (const std::exception& e) {
    debugLine(QStringLiteral("AuthService.signIn unexpected: ") + QString::fromUtf8(e.what()));
  } catch (...) {
    debugLine(QStringLiteral("AuthService.signIn unexpected: unknown error"));
  }
  throw AuthException(AuthErrorMapper::fromObject(failure));
}

QCoro::Task<void> AuthService::signUp(QString email, QString name, QString password) {
  const QString trimmedEmail = text::trim(email);
  const QString trimmedName = text::trim(name);
  ++signUpsRunning_;
  struct Running {
    AuthService* service;
    std::shared_ptr<bool> alive;
    ~Running() {
      if (*alive) --service->signUpsRunning_;
    }
  } running{this, alive_};
  try {
    const firebaseauth::UserCredential credential =
        co_await auth_->createUserWithEmailAndPassword(trimmedEmail, password);
    if (!credential.user) throw AuthException(QStringLiteral("Não foi possível criar a conta."));
    // Kept aside only once the account exists, and for that account alone: a sign-up cut short from here
    // on (the application closed, a failed write) is completed at that user's next sign-in, and a refused
    // sign-up leaves nothing behind.
    const QString uid = credential.user->uid;
    rememberPendingName(uid, trimmedName);
    co_await auth_->updateDisplayName(trimmedName);
    co_await saveUserName(uid, trimmedName);
    forgetPendingName(uid);
  } catch (const firebaseauth::AuthError& e) {
    throw AuthException(AuthErrorMapper::fromFirebaseAuthException(e.code(), e.message()));
  }
}

QCoro::Task<void> AuthService::sendPasswordReset(QString email) {
  try {
    co_await auth_->sendPasswordResetEmail(text::trim(email));
  } catch (const firebaseauth::AuthError& e) {
    // A backend that sends no e-mail (the embedded one, or a project with e-mail sign-in switched off)
    // says so in a sentence of its own; the mapper's fallback would show the internal code.
    if (e.code() == firebaseauth::codes::operationNotAllowed) throw AuthException(passwordResetUnavailable);
    throw AuthException(AuthErrorMapper::fromFirebaseAuthException(e.code(), e.message()));
  }
}

QCoro::Task<void> AuthService::signOut() { co_await auth_->signOut(); }

QCoro::Task<void> AuthService::saveUserName(QString uid, QString name) {
  co_await saveProfileName(firestore_, scheduler_, std::move(uid), std::move(name));
}

QCoro::Task<void> AuthService::saveProfileName(std::shared_ptr<firestore::Firestore> firestore,
                                               timekit::Scheduler& scheduler, QString uid, QString name) {
  const firestore::DocumentReference ref = firestore->collection(QStringLiteral("users")).doc(uid);
  for (int attempt = 0; attempt < 5; ++attempt) {
    const firestore::DocumentSnapshot profile = co_await ref.get();
    if (profile.exists) {
      firestore::Map nome{{"nome", name}};
      co_await ref.update(std::move(nome));
      co_return;
    }
    const std::chrono::milliseconds wait((attempt + 1) * 300);
    co_await scheduler.delay(wait);
  }
  firestore::Map nome{{"nome", name}};
  co_await ref.set(std::move(nome), firestore::SetOptions::mergeAll());
}

cells::Stream<firebaseauth::AuthState> AuthService::authStateChanges() const {
  std::shared_ptr<firebaseauth::AuthClient> auth = auth_;
  return cells::Stream<firebaseauth::AuthState>([auth](cells::Sink<firebaseauth::AuthState> sink) {
    auto registration = std::make_shared<firebaseauth::AuthStateRegistration>(
        auth->addAuthStateListener([sink](const firebaseauth::AuthState& state) { sink.add(state); }));
    return std::function<void()>([registration] { registration->reset(); });
  });
}

firebaseauth::AuthState AuthService::currentUser() const { return auth_->currentUser(); }

}  // namespace auth
