/*
 * Runs the account operations as coroutines over an auth client, a Firestore store and a REST
 * password check. Sign-in, sign-up and password reset turn the auth client's errors into
 * AuthException with a sentence for the user. Signing in asks the REST service first and the
 * native client second, so a native error after a passed check is read as a network problem and
 * not as wrong credentials. Signing up creates the account, sets its display name and then stores
 * the name in the profile document.
 */
#include "services/firebase/auth_service.h"

#include <QDebug>

#include "features/auth/data/auth_error_mapper.h"
#include "features/auth/domain/auth_exception.h"
#include "platform/text/text.h"

namespace accounts {

namespace {

QString nativeSignInFailure() {
  return QStringLiteral(
             "Credenciais válidas no Firebase, mas o Auth nativo do Windows falhou. Rede/DNS pode estar "
             "bloqueando o SDK desktop — tente DNS ") +
         QString::fromLatin1(AuthErrorMapper::kPublicDnsResolver) +
         QStringLiteral(" ou VPN e reinicie o app.");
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
      debug_(std::move(debug)) {}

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
  // Kept outside the handler, because the mapper in the last line needs the original exception
  // after the sorting by type is done.
  std::exception_ptr failure;
  try {
    // Must come before the native call: the failure text for a native error says the credentials
    // are valid, which holds only once this check has passed.
    co_await rest_->assertPasswordSignIn(email, password);
    (void)co_await auth_->signInWithEmailAndPassword(text::trim(email), password);
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    // Rethrown just to sort by type. An AuthException goes out with its own text, a native error
    // becomes the network hint, and the rest is logged and falls through to the mapper.
    std::rethrow_exception(failure);
  } catch (const AuthException&) {
    throw;
  } catch (const firebaseauth::AuthError& e) {
    debugLine(QStringLiteral("AuthService.signIn FirebaseAuthException code=") + e.code() +
              QStringLiteral(" message=") + e.message().value_or(QStringLiteral("null")));
    throw AuthException(nativeSignInFailure());
  } catch (const std::exception& e) {
    debugLine(QStringLiteral("AuthService.signIn unexpected: ") + QString::fromUtf8(e.what()));
  } catch (...) {
    debugLine(QStringLiteral("AuthService.signIn unexpected: unknown error"));
  }
  throw AuthException(AuthErrorMapper::fromObject(failure));
}

QCoro::Task<void> AuthService::signUp(QString email, QString name, QString password) {
  try {
    const firebaseauth::UserCredential credential =
        co_await auth_->createUserWithEmailAndPassword(text::trim(email), password);
    // Checked before the uid is read from the user further down.
    if (!credential.user) throw AuthException(QStringLiteral("Não foi possível criar a conta."));
    const QString trimmedName = text::trim(name);
    co_await auth_->updateDisplayName(trimmedName);
    co_await saveUserName(credential.user->uid, trimmedName);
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
  const firestore::DocumentReference ref = firestore_->collection(QStringLiteral("users")).doc(uid);
  // Waits for a profile document that may still be on its way. Five misses wait 300, 600, 900,
  // 1200 and 1500 ms, 4.5 s in all, before the document is written here instead.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const firestore::DocumentSnapshot profile = co_await ref.get();
    if (profile.exists) {
      firestore::Map nome{{"nome", name}};
      co_await ref.update(std::move(nome));
      co_return;
    }
    const std::chrono::milliseconds wait((attempt + 1) * 300);
    co_await scheduler_.delay(wait);
  }
  firestore::Map nome{{"nome", name}};
  // Merging keeps the other fields if the document appeared after the last read.
  co_await ref.set(std::move(nome), firestore::SetOptions::mergeAll());
}

cells::Stream<firebaseauth::AuthState> AuthService::authStateChanges() const {
  // The stream captures its own share of the client and not `this`, so it can outlive the service.
  std::shared_ptr<firebaseauth::AuthClient> auth = auth_;
  return cells::Stream<firebaseauth::AuthState>([auth](cells::Sink<firebaseauth::AuthState> sink) {
    // Held by shared pointer because std::function needs a copyable callable. The listener's
    // registration lasts until the returned function resets it.
    auto registration = std::make_shared<firebaseauth::AuthStateRegistration>(
        auth->addAuthStateListener([sink](const firebaseauth::AuthState& state) { sink.add(state); }));
    return std::function<void()>([registration] { registration->reset(); });
  });
}

firebaseauth::AuthState AuthService::currentUser() const { return auth_->currentUser(); }

}  // namespace accounts
