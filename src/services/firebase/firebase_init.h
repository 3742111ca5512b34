#pragma once

// Initialisation of the default Firebase application, awaited by the entry routine before the root view
// exists.
#include <functional>

#include <QCoroTask>

class FirebaseInit {
 public:
  // Initialises the default Firebase application from the build's options; completes when the Cloud
  // Firestore and Authentication clients are ready. Throws what the backend's initialiser throws.
  static QCoro::Task<void> initialize();

  // The backend's initialiser. The Firebase layer installs its own here (before the module starts); until
  // one is installed, initialize() completes at once.
  using Initializer = std::function<QCoro::Task<void>()>;
  static void setInitializer(Initializer initializer);
};
