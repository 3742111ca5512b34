#pragma once

#include <memory>

#include "features/auth/data/auth_service.h"
#include "platform/cells/cells.h"
#include "platform/firebase/auth_client.h"

namespace auth {

// The one AuthService, over the default Firebase application's clients.
extern const cells::Cell<std::shared_ptr<AuthService>> authServiceProvider;
// The Authentication client's auth state: the signed-in user or none.
extern const cells::StreamCell<firebaseauth::AuthState> authStateProvider;
// The latest user the auth state delivered; none before the first state and after a failure.
extern const cells::Cell<firebaseauth::AuthState> currentUserProvider;

}  // namespace auth
