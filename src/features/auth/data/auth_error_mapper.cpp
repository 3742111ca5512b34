/*
 * Chooses the Portuguese sentence a user sees for an account failure. fromObject unpacks an
 * exception and passes client errors to the code table; the table tries exact codes first, then
 * the local accounts' own failures, and last builds a sentence around the unknown code. Both
 * functions give a sentence for every input, so callers need no fallback.
 */
#include "features/auth/data/auth_error_mapper.h"

#include "features/auth/domain/auth_exception.h"
#include "platform/firebase/auth_client.h"
#include "platform/firebase/storage_failure.h"
#include "platform/text/text.h"

namespace auth {

namespace {

const QString kGeneric = QStringLiteral("Não foi possível concluir a operação. Tente novamente.");
const QString kKeychain = QStringLiteral(
    "Erro de acesso ao Keychain no macOS. Abra o projeto no Xcode, selecione seu Team em Signing & "
    "Capabilities "
    "e rode novamente.");

QString dns() { return QString::fromLatin1(AuthErrorMapper::kPublicDnsResolver); }

}  // namespace

QString AuthErrorMapper::fromFirebaseAuthException(const QString& code,
                                                   const std::optional<QString>& message) {
  if (code == QLatin1String("email-already-in-use")) return QStringLiteral("Email já em uso");
  // Three codes share one sentence, so the user is not told whether the address or the password
  // was wrong.
  if (code == QLatin1String("wrong-password") || code == QLatin1String("user-not-found") ||
      code == QLatin1String("invalid-credential"))
    return QStringLiteral("Email ou senha inválidos");
  if (code == QLatin1String("weak-password")) return QStringLiteral("Senha deve ter pelo menos 8 caracteres");
  if (code == QLatin1String("invalid-email")) return QStringLiteral("Email inválido");
  if (code == QLatin1String("user-disabled"))
    return QStringLiteral("Conta desativada. Entre em contato com o suporte.");
  if (code == QLatin1String("too-many-requests"))
    return QStringLiteral("Muitas tentativas. Tente novamente mais tarde.");
  if (code == QLatin1String("network-request-failed"))
    return QStringLiteral("Falha de rede ao autenticar. Verifique a internet ou tente DNS ") + dns() +
           QStringLiteral(" / VPN.");
  if (code == QLatin1String("unknown") || code == QLatin1String("unknown-error") ||
      code == QLatin1String("internal-error"))
    return QStringLiteral("Falha interna do Auth no Windows (") + code +
           QStringLiteral("). Se persistir, tente DNS ") + dns() +
           QStringLiteral(" ou VPN — o SDK desktop usa um canal que algumas redes bloqueiam.");
  if (code == QLatin1String("keychain-error") || code == QLatin1String("ERROR_KEYCHAIN_ERROR"))
    return kKeychain;

  // The local accounts' own failures (the data file, the disk) carry the library's English words: the user
  // gets the cause in Portuguese, or the generic sentence.
  if (code == firebaseauth::codes::localBackendError) {
    // saveCause takes an exception pointer, so the error is rebuilt from its code and message.
    // Without a recognised cause the generic sentence is used, which keeps the English message off
    // the screen.
    if (const std::optional<QString> cause =
            storagefailure::saveCause(std::make_exception_ptr(firebaseauth::AuthError(code, message))))
      return QStringLiteral("Não foi possível concluir a operação. ") + *cause;
    return kGeneric;
  }
  // A missing message and one of blanks only are treated alike. Code "x" with message " y " ends
  // in "(x: y)."; without a message it ends in "(x). Tente novamente."
  const QString trimmed = message ? text::trim(*message) : QString();
  if (!trimmed.isEmpty())
    return QStringLiteral("Não foi possível concluir a operação (") + code + QStringLiteral(": ") + trimmed +
           QStringLiteral(").");
  return QStringLiteral("Não foi possível concluir a operação (") + code +
         QStringLiteral("). Tente novamente.");
}

QString AuthErrorMapper::fromObject(std::exception_ptr error) {
  // Rethrowing a null exception pointer is undefined behaviour, so null is answered before the
  // try.
  if (!error) return kGeneric;
  try {
    std::rethrow_exception(error);
  } catch (const firebaseauth::AuthError& e) {
    return fromFirebaseAuthException(e.code(), e.message());
  } catch (const AuthException& e) {
    // A sentence that is already finished passes through unchanged. This matters because
    // AuthController::run maps errors that AuthService may have mapped before.
    return e.message();
  } catch (...) {
  }
  return kGeneric;
}

}  // namespace auth
