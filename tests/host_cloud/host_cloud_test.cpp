// The built application started on the cloud backend, against the emulators: the cloud store lives in its
// own module (data/cloud.so), loaded only then, and its errors reach the application's sentences across the
// two modules.
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/emulators.h"
#include "support/host_process.h"

namespace {

using namespace hostprocess;

QProcessEnvironment cloudEnvironment(const QString& firestoreHost) {
  const testsupport::EmulatorHosts hosts = testsupport::emulators();
  QProcessEnvironment env;
  env.insert(QStringLiteral("MARVILO_FIREBASE_API_KEY"), QStringLiteral("demo-api-key"));
  env.insert(QStringLiteral("MARVILO_FIREBASE_PROJECT_ID"),
             testsupport::uniqueProjectId(QStringLiteral("host")));
  env.insert(QStringLiteral("FIRESTORE_EMULATOR_HOST"), firestoreHost);
  env.insert(QStringLiteral("FIREBASE_AUTH_EMULATOR_HOST"), hosts.auth);
  return env;
}

// The embedded backend whatever this process's environment names.
QProcessEnvironment embeddedEnvironment() {
  QProcessEnvironment env;
  for (const char* name :
       {"MARVILO_FIREBASE_API_KEY", "FIRESTORE_EMULATOR_HOST", "FIREBASE_AUTH_EMULATOR_HOST"})
    env.insert(QString::fromLatin1(name), QString());
  return env;
}

TEST(HostOnTheCloud, LoadsTheCloudStoreOnlyForTheCloudAndSaysWhyWhenItCannot) {
  const QString firestore = testsupport::emulators().firestore;
  // A host copy whose data/ holds the application's module and the network module (a cloud start signs in
  // over HTTP) but not the cloud store's.
  QTemporaryDir bare;
  const QString withoutCloud = isolatedHost(
      bare, fileBytes(QCoreApplication::applicationDirPath() + QStringLiteral("/../data/app.so")));
  ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/../data/network.so"),
                          bare.filePath(QStringLiteral("data/network.so"))));
  struct Case {
    const char* name;
    QString program;
    QProcessEnvironment env;
    QString says;  // a part of the start's sentence; empty: the start says nothing
  } cases[] = {
      {"the emulators", builtHost(), cloudEnvironment(firestore), {}},
      {"a Firestore nobody answers at", builtHost(), cloudEnvironment(QStringLiteral("127.0.0.1:1")),
       QStringLiteral("Não foi possível conectar ao Cloud Firestore")},
      {"no cloud module, embedded backend", withoutCloud, embeddedEnvironment(), {}},
      {"no cloud module, cloud backend", withoutCloud, cloudEnvironment(firestore),
       QStringLiteral("O módulo do Cloud Firestore")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir home;
    const Outcome outcome = runHost(c.program, {}, home, c.env);
    ASSERT_TRUE(outcome.finished) << "the window never reached its first frame";
    EXPECT_EQ(outcome.exitCode, 0) << outcome.standardError.toStdString();
    if (c.says.isEmpty())
      EXPECT_FALSE(outcome.standardError.contains(QStringLiteral("marvilo:")))
          << outcome.standardError.toStdString();
    else
      EXPECT_TRUE(outcome.standardError.contains(QStringLiteral("marvilo: ") + c.says))
          << outcome.standardError.toStdString();
  }
}

}  // namespace
