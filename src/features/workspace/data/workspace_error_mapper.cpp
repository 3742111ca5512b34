#include "features/workspace/data/workspace_error_mapper.h"

#include <new>
#include <stdexcept>

#include <QDebug>

#include "platform/firebase/auth_client.h"
#include "platform/firebase/firestore.h"
#include "platform/firebase/storage_failure.h"
#include "platform/firebase/value.h"
#include "platform/prefs/prefs_store.h"

namespace workspace {

QString WorkspaceErrorMapper::fromFirebaseException(const QString& code, const QString& fallback) {
  if (code == QLatin1String("permission-denied")) return QStringLiteral("Sem permissão para esta ação.");
  if (code == QLatin1String("unavailable")) return QStringLiteral("Serviço indisponível. Tente novamente.");
  if (code == QLatin1String("deadline-exceeded")) return QStringLiteral("Tempo esgotado. Tente novamente.");
  return fallback + QStringLiteral(" (") + code + QLatin1Char(')');
}

QString WorkspaceErrorMapper::fromObject(std::exception_ptr error, const QString& fallback) {
  if (!error) return fallback;
  // A failure of the data file or of the disk under it: retrying cannot help, so say what it is.
  if (const std::optional<QString> cause = storagefailure::saveCause(error))
    return QStringLiteral("Não foi possível concluir a operação. ") + *cause;
  try {
    std::rethrow_exception(error);
  } catch (const firestore::FirestoreException& e) {
    return fromFirebaseException(e.code(), fallback);
  } catch (const firebaseauth::AuthError& e) {
    return fromFirebaseException(e.code(), fallback);
  } catch (const prefs::PrefsError& e) {
    // The store's sentence names the file and the system's reason: for the console, not for the user.
    qWarning().noquote() << "workspace: the preferences file failed:" << QString::fromUtf8(e.what());
    return preferencesFailure();
  } catch (const firestore::TypeError&) {
    // A document of an unexpected shape is a fault, not a sentence for the user.
    return fallback;
  } catch (const std::logic_error&) {
    return fallback;
  } catch (const std::bad_alloc&) {
    return fallback;
  } catch (const std::exception& e) {
    QString text = QString::fromUtf8(e.what());
    const qsizetype at = text.indexOf(QLatin1String("Exception: "));
    if (at >= 0) text.remove(at, 11);
    return text;
  } catch (...) {
  }
  return fallback;
}

}  // namespace workspace
