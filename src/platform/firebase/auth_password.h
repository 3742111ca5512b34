#pragma once

#include <cstddef>

#include <QCoroTask>
#include <QString>

namespace firebaseauth {

// Argon2id cost limits. The hash string records the limits it was made with, so changing them keeps old
// hashes verifiable (and they are redone at the next successful sign-in).
struct PasswordHashLimits {
  unsigned long long opsLimit;
  std::size_t memLimit;

  static PasswordHashLimits interactive();  // libsodium's interactive limits: the product default
  static PasswordHashLimits minimum();      // the lowest Argon2id allows: for tests only
};

// Argon2id hashing and verification (libsodium crypto_pwhash_str), run on a worker thread and resumed on the
// caller's thread. Nothing here logs; the password's UTF-8 copy is wiped after use.
class PasswordHasher {
 public:
  explicit PasswordHasher(PasswordHashLimits limits);

  // Fails with AuthError "local-backend-error" when hashing cannot run (out of memory).
  QCoro::Task<QString> hash(QString password) const;
  // False also for a stored hash that is not an Argon2id string.
  QCoro::Task<bool> verify(QString storedHash, QString password) const;
  bool needsRehash(const QString& storedHash) const;

  const PasswordHashLimits& limits() const { return limits_; }

 private:
  PasswordHashLimits limits_;
};

}  // namespace firebaseauth
