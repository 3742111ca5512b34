#pragma once

// What a cloud test needs to reach Google's emulators, which the `cloud_emulators` CTest fixture starts
// (scripts/emulators.sh) on ports chosen at start: their addresses, a project id of the test's own, and the
// emulators' REST controls (wiping data, swapping security rules, wiping accounts).
#include <QByteArray>
#include <QString>

namespace testsupport {

struct EmulatorHosts {
  QString firestore;  // "127.0.0.1:port"
  QString auth;       // "127.0.0.1:port"
};

// The running emulators: from FIRESTORE_EMULATOR_HOST / FIREBASE_AUTH_EMULATOR_HOST when set, otherwise from
// the env file that the fixture wrote in the build tree (or the file that MARVILO_EMULATORS_ENV names). Also
// sets both variables in this process, as the application reads them. Throws std::runtime_error with a
// sentence that says what is missing (run the test through ctest, which starts the emulators).
EmulatorHosts emulators();

// A project id no other test uses: "demo-" + `prefix` + a random suffix (at most 30 characters in all).
// The emulators keep each project's data apart, so tests never see each other's documents or accounts.
QString uniqueProjectId(const QString& prefix);

// The emulators' REST controls; each throws std::runtime_error on a failure, with the emulator's answer.
void wipeFirestore(const EmulatorHosts& hosts, const QString& projectId);
// Replaces the project's security rules with `rules` (the text of a firestore.rules file).
void setFirestoreRules(const EmulatorHosts& hosts, const QString& projectId, const QString& rules);
void wipeAuthAccounts(const EmulatorHosts& hosts, const QString& projectId);

// One HTTP request to an emulator with `authorization: Bearer owner` (the emulators' administrator); gives
// the status and fills `answer`.
int emulatorRequest(const QString& url, const QByteArray& method, const QByteArray& body = {},
                    QByteArray* answer = nullptr);

}  // namespace testsupport
