// The Identity Toolkit error body, as the sign-in pre-check reads it, and the log redaction that the same
// body's text goes through when a failed sign-in is written to the console. The first byte picks the length
// of an API key, which the redaction must mask wherever it occurs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "features/auth/data/identity_toolkit_rest.h"
#include "fuzz_check.h"

namespace auth {

struct IdentityToolkitRestTestAccess {
  static QString body(const QByteArray& b) { return IdentityToolkitRest::mapErrorBody(b); }
};

}  // namespace auth

namespace {

using fuzzing::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const QByteArray body(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));

  const QString sentence = auth::IdentityToolkitRestTestAccess::body(body);
  check(!sentence.isEmpty(), "an error body always gives a sentence");

  // API keys are letters, digits, '-' and '_' after "AIza".
  const QString key = QStringLiteral("AIzaSyA-") + QString(data[0] % 32, QLatin1Char('k'));
  const QString line =
      QStringLiteral("POST https://identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=") +
      key + QStringLiteral(" answered: ") + QString::fromUtf8(body);
  const QString logged = auth::IdentityToolkitRest::redactForLog(line, key);
  check(!logged.contains(key), "the API key never reaches the log");
  return 0;
}
