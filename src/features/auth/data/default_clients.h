#pragma once

// The clients of the default Firebase application, as the account and workspace cells reach them: those
// installed here (tests install their own), else those of firebase::FirebaseApp's default.
#include <memory>
#include <stdexcept>

#include "features/auth/data/identity_toolkit_rest.h"
#include "platform/firebase/auth_client.h"
#include "platform/firebase/firestore.h"
#include "platform/time/clock.h"
#include "platform/time/scheduler.h"

namespace auth::defaults {

// Asking for a client before any was installed.
class ClientsMissing : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Clients {
  std::shared_ptr<firestore::Firestore> firestore;
  std::shared_ptr<firebaseauth::AuthClient> auth;
  // The sign-in pre-check over the backend's HTTP client, with the build's base address and API key.
  std::shared_ptr<IdentityToolkitRest> identityToolkitRest;
  timekit::Clock* clock = nullptr;          // default: the system clock
  timekit::Scheduler* scheduler = nullptr;  // default: Qt timers
};

// Replaces the installed clients (an empty Clients removes them). Cells already built keep what they got.
void install(Clients clients);

// Each throws ClientsMissing when nothing was installed and there is no default application.
std::shared_ptr<firestore::Firestore> firestore();
std::shared_ptr<firebaseauth::AuthClient> authClient();
std::shared_ptr<IdentityToolkitRest> identityToolkitRest();
timekit::Clock& clock();
timekit::Scheduler& scheduler();

}  // namespace auth::defaults
