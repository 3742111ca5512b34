#include "features/auth/data/auth_providers.h"

#include "features/auth/data/default_clients.h"

namespace auth {

const cells::Cell<std::shared_ptr<AuthService>> authServiceProvider([](cells::Ref&) {
  return std::make_shared<AuthService>(defaults::authClient(), defaults::firestore(),
                                       defaults::identityToolkitRest(), defaults::scheduler());
});

// The session's root: the redirect rule reads it at every navigation, so it runs for the whole run.
const cells::StreamCell<firebaseauth::AuthState> authStateProvider(
    [](cells::Ref& ref) { return ref.watch(authServiceProvider)->authStateChanges(); },
    cells::Disposal::Never);

const cells::Cell<firebaseauth::AuthState> currentUserProvider(
    [](cells::Ref& ref) -> firebaseauth::AuthState {
      const cells::AsyncValue<firebaseauth::AuthState> state = ref.watch(authStateProvider);
      if (const firebaseauth::AuthState* user = state.valueOrNull()) return *user;
      return std::nullopt;
    });

}  // namespace auth
