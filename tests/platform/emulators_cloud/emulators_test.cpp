// The emulators that the cloud_emulators fixture starts answer on the ports it wrote down, and their REST
// controls that the cloud tests rely on work: rules swapped per project (a broken rules text refused with
// the compiler's message), data and accounts wiped per project.
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/emulators.h"

namespace {

using testsupport::EmulatorHosts;

TEST(Emulators, AnswerOnTheirPortsAndTakeRulesAndWipesPerProject) {
  const EmulatorHosts hosts = testsupport::emulators();
  EXPECT_EQ(qEnvironmentVariable("FIRESTORE_EMULATOR_HOST"), hosts.firestore);
  EXPECT_EQ(qEnvironmentVariable("FIREBASE_AUTH_EMULATOR_HOST"), hosts.auth);
  EXPECT_TRUE(hosts.firestore.startsWith(QLatin1String("127.0.0.1:")));
  EXPECT_TRUE(hosts.auth.startsWith(QLatin1String("127.0.0.1:")));

  const QString project = testsupport::uniqueProjectId(QStringLiteral("fixture"));
  EXPECT_TRUE(project.startsWith(QLatin1String("demo-fixture-")));
  EXPECT_LE(project.size(), 30);
  EXPECT_NE(project, testsupport::uniqueProjectId(QStringLiteral("fixture")));

  EXPECT_NO_THROW(testsupport::setFirestoreRules(
      hosts, project,
      QStringLiteral("rules_version = '2';\nservice cloud.firestore {\n  match /databases/{db}/documents {\n"
                     "    match /{doc=**} { allow read, write: if false; }\n  }\n}\n")));
  try {
    testsupport::setFirestoreRules(hosts, project, QStringLiteral("service cloud.firestore { match"));
    ADD_FAILURE() << "a broken rules text was taken";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("HTTP 400"), std::string::npos) << e.what();
  }
  EXPECT_NO_THROW(testsupport::wipeFirestore(hosts, project));
  EXPECT_NO_THROW(testsupport::wipeAuthAccounts(hosts, project));
}

}  // namespace
