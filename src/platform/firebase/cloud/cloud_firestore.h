#pragma once

// The cloud backend of the store: Cloud Firestore over gRPC, in production or on Google's emulator.
//
//   reads       BatchGetDocuments (a missing document is an answer, not an error), RunQuery
//   writes      Commit; a write the server answers ABORTED (a document locked by someone's transaction) is
//               sent again a few times after a growing, jittered pause
//   transactions optimistic, as Firebase's client SDKs run them (production refuses read-write server
//               transactions to requests signed by end users): reads record each document's update time,
//               the commit carries it as a precondition of each write, and a `verify` of every document
//               read but not written; a changed document fails the commit (or gets it refused by the
//               security rules, which judge it against the changed document: a refusal after which a
//               document read is found changed counts as the same conflict), which the contract's loop runs
//               again after a jittered, growing pause
//   live queries one Listen stream per query: the initial result; changes; RESET rebuilds the query's
//               documents; a snapshot is published at each consistent point (global NO_CHANGE) when the
//               query is current and its result changed; a dropped stream reconnects with a growing pause
//               and a resume token while the listener keeps its last result
//
// Every call carries `authorization: Bearer <ID token>` (when someone is signed in), the resource prefix and
// the routing parameter, and a deadline (except Listen). After UNAUTHENTICATED the token is asked for again
// with a forced refresh, once. gRPC runs the calls on its own threads; results and snapshots reach callers on
// the thread that made the call, on a later turn of its event loop.
#include <chrono>
#include <memory>

#include <QString>

#include "platform/firebase/firestore.h"
#include "platform/firebase/id_token_source.h"
#include "platform/time/clock.h"
#include "platform/time/scheduler.h"

namespace firestore {

struct CloudOptions {
  // "host:port": an emulator ("127.0.0.1:8080", plain text) or production ("firestore.googleapis.com:443",
  // TLS with the roots below).
  QString host;
  bool emulator = false;
  QString projectId;
  QString databaseId = QStringLiteral("(default)");
  firebase::IdTokenSource* tokens = nullptr;  // null: calls go out without a token
  timekit::Clock* clock = nullptr;            // default: the system clock
  timekit::Scheduler* scheduler = nullptr;    // pauses between attempts; default: Qt timers
  std::chrono::milliseconds callTimeout{15'000};
  // Pauses between attempts grow from `retryBase` (doubling, with jitter) up to `retryMax`.
  std::chrono::milliseconds retryBase{100};
  std::chrono::milliseconds retryMax{5'000};
  QString rootCertificates = QStringLiteral("/usr/share/grpc/roots.pem");  // PEM; production only
};

class CloudFirestore final : public Firestore {
 public:
  // Connects lazily: nothing goes over the network until the first call.
  static std::unique_ptr<CloudFirestore> create(CloudOptions options);
  ~CloudFirestore() override;

  const CloudOptions& options() const;

  QCoro::Task<DocumentSnapshot> getDocument(const QString& path) override;
  QCoro::Task<void> commit(std::vector<Write> writes) override;
  QCoro::Task<QuerySnapshot> runQuery(QuerySpec querySpec) override;
  ListenerRegistration listen(QuerySpec querySpec, SnapshotCallback onNext, ErrorCallback onError) override;
  QCoro::Task<std::unique_ptr<Transaction>> beginTransaction() override;

  // Completes once every live query of this client has received everything committed before the call and
  // delivered the snapshot it leads to (or ended with an error). Lets a caller wait for a change to have
  // reached the lists without guessing a delay.
  QCoro::Task<void> snapshotsInSync();

  struct State;

 protected:
  QCoro::Task<void> pauseBeforeRetry(int attempt) override;

 private:
  explicit CloudFirestore(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace firestore
