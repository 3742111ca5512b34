// The cloud backend's store as the application opens it, kept out of the core so that gRPC is only loaded
// with the cloud backend.
#include "platform/firebase/cloud/cloud_firestore.h"
#include "platform/firebase/firebase_app.h"

namespace firebase {

std::shared_ptr<firestore::Firestore> makeCloudFirestore(const CloudSettings& settings,
                                                         std::shared_ptr<IdTokenSource> tokens) {
  firestore::CloudOptions options;
  options.emulator = !settings.firestoreEmulatorHost.isEmpty();
  options.host =
      options.emulator ? settings.firestoreEmulatorHost : QStringLiteral("firestore.googleapis.com:443");
  options.projectId = settings.options.projectId;
  options.tokens = tokens.get();
  options.clock = settings.clock;
  options.scheduler = settings.scheduler;
  // The store keeps its token source alive: it is the Authentication client the application also holds.
  std::shared_ptr<firestore::CloudFirestore> store = firestore::CloudFirestore::create(options);
  return std::shared_ptr<firestore::Firestore>(store.get(), [store, tokens](firestore::Firestore*) mutable {
    store.reset();
    tokens.reset();
  });
}
}  // namespace firebase
