#pragma once

// Two cloud stores on the Firestore emulator (two clients, each with its own connection, standing for two
// machines), on a project id of their own so that no other test sees their documents.
#include <memory>

#include "platform/firebase/cloud/cloud_firestore.h"
#include "platform/firebase/firestore_test_support.h"
#include "support/emulators.h"

namespace firestoretest {

inline firestore::CloudOptions emulatorOptions(const testsupport::EmulatorHosts& hosts,
                                               const QString& project) {
  firestore::CloudOptions o;
  o.host = hosts.firestore;
  o.emulator = true;
  o.projectId = project;
  return o;
}

class CloudEnvironment final : public StoreEnvironment {
 public:
  explicit CloudEnvironment(const QString& prefix = QStringLiteral("conformance"))
      : hosts_(testsupport::emulators()), project_(testsupport::uniqueProjectId(prefix)) {
    a_ = firestore::CloudFirestore::create(emulatorOptions(hosts_, project_));
    b_ = firestore::CloudFirestore::create(emulatorOptions(hosts_, project_));
  }
  ~CloudEnvironment() override {
    a_.reset();
    b_.reset();
    testsupport::drainEvents();
    try {
      testsupport::wipeFirestore(hosts_, project_);
    } catch (const std::exception&) {
      // The data of a unique project id stays unseen by other tests either way.
    }
  }

  firestore::Firestore& first() override { return *a_; }
  firestore::Firestore& second() override { return *b_; }
  firestore::CloudFirestore& cloudFirst() { return *a_; }
  firestore::CloudFirestore& cloudSecond() { return *b_; }
  const testsupport::EmulatorHosts& hosts() const { return hosts_; }
  const QString& projectId() const { return project_; }

  // Waits until both clients' live queries have received every commit made so far, and delivered it.
  void propagate() override {
    testsupport::drainEvents();
    testsupport::run(a_->snapshotsInSync());
    testsupport::run(b_->snapshotsInSync());
    testsupport::drainEvents();
  }

 private:
  testsupport::EmulatorHosts hosts_;
  QString project_;
  std::unique_ptr<firestore::CloudFirestore> a_;
  std::unique_ptr<firestore::CloudFirestore> b_;
};

}  // namespace firestoretest
