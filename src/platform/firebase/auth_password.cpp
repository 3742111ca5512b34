/*
 * Hashes and checks passwords with libsodium's Argon2id, doing the slow work on another thread
 * while the calling coroutine waits. Constructing a hasher initialises the library, so the methods
 * can rely on it. The coroutine and the worker share ownership of the password's UTF-8 copy, which
 * is wiped when the last of them lets go.
 */
#include "platform/firebase/auth_password.h"

#include <memory>
#include <optional>

#include <QCoroFuture>

#include <sodium.h>

#include "platform/firebase/auth_client.h"
#include "platform/threads/run_off_thread.h"

namespace firebaseauth {

namespace {

void ensureSodium() {
  // Runs once, and its outcome is remembered. sodium_init returns 1 when the library was already
  // initialised, hence the test for >= 0.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw AuthError(codes::localBackendError, QStringLiteral("libsodium could not start"));
}

// Share it by pointer rather than copying it: a copied QByteArray shares its buffer, and data()
// would then detach and wipe only the new buffer.
struct WipedBytes {
  QByteArray bytes;
  explicit WipedBytes(const QString& s) : bytes(s.toUtf8()) {}
  ~WipedBytes() {
    if (!bytes.isEmpty()) sodium_memzero(bytes.data(), static_cast<std::size_t>(bytes.size()));
  }
};

}  // namespace

PasswordHashLimits PasswordHashLimits::interactive() {
  return {crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE, crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE};
}

PasswordHashLimits PasswordHashLimits::minimum() {
  return {crypto_pwhash_argon2id_OPSLIMIT_MIN, crypto_pwhash_argon2id_MEMLIMIT_MIN};
}

PasswordHasher::PasswordHasher(PasswordHashLimits limits) : limits_(limits) { ensureSodium(); }

QCoro::Task<QString> PasswordHasher::hash(QString password) const {
  // Copied so that the worker never reads the hasher itself.
  const PasswordHashLimits limits = limits_;
  auto secret = std::make_shared<WipedBytes>(password);
  QFuture<std::optional<QString>> future = threads::runOffThread<std::optional<QString>>([secret, limits] {
    char out[crypto_pwhash_STRBYTES];
    const int rc = crypto_pwhash_str_alg(out, secret->bytes.constData(),
                                         static_cast<unsigned long long>(secret->bytes.size()),
                                         limits.opsLimit, limits.memLimit, crypto_pwhash_ALG_ARGON2ID13);
    // An empty result carries the failure back to the coroutine, which throws on its own side.
    if (rc != 0) return std::optional<QString>();
    return std::optional<QString>(QString::fromLatin1(out));
  });
  std::optional<QString> result = co_await future;
  if (!result) throw AuthError(codes::localBackendError, QStringLiteral("password hashing failed"));
  co_return *result;
}

QCoro::Task<bool> PasswordHasher::verify(QString storedHash, QString password) const {
  const QByteArray stored = storedHash.toLatin1();
  if (!stored.startsWith("$argon2id$")) co_return false;
  auto secret = std::make_shared<WipedBytes>(password);
  QFuture<bool> future = threads::runOffThread<bool>([secret, stored] {
    // The salt and limits come from the stored string, so limits_ plays no part here.
    return crypto_pwhash_str_verify(stored.constData(), secret->bytes.constData(),
                                    static_cast<unsigned long long>(secret->bytes.size())) == 0;
  });
  co_return co_await future;
}

bool PasswordHasher::needsRehash(const QString& storedHash) const {
  const QByteArray stored = storedHash.toLatin1();
  // libsodium returns 0 only for a matching string, so one it cannot parse counts as needing a
  // rehash too.
  return crypto_pwhash_str_needs_rehash(stored.constData(), limits_.opsLimit, limits_.memLimit) != 0;
}

}  // namespace firebaseauth
