#pragma once

// Where the cloud document store gets the signed-in user's ID token for the `authorization: Bearer …` header
// of every call. The Authentication backend implements it; the store never signs anyone in itself.
#include <QCoroTask>
#include <QString>

namespace firebase {

class IdTokenSource {
 public:
  virtual ~IdTokenSource() = default;

  // A token valid for at least a minute, refreshed first when it is close to expiry or when `forceRefresh`
  // is set (the store asks again with `forceRefresh` after an UNAUTHENTICATED answer). Empty when nobody is
  // signed in: the call then goes out without the header and the server's rules decide. A refresh the
  // server refuses (revoked, disabled) signs the user out and throws the store's "unauthenticated" error.
  virtual QCoro::Task<QString> idToken(bool forceRefresh) = 0;
};

}  // namespace firebase
