#include "services/firebase/firebase_init.h"

namespace {

FirebaseInit::Initializer& installed() {
  static FirebaseInit::Initializer initializer;
  return initializer;
}

}  // namespace

void FirebaseInit::setInitializer(Initializer initializer) { installed() = std::move(initializer); }

QCoro::Task<void> FirebaseInit::initialize() {
  // A copy: the initialiser may be replaced while this one is still running.
  const Initializer initializer = installed();
  if (initializer) co_await initializer();
}
