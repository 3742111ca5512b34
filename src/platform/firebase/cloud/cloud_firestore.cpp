#include "platform/firebase/cloud/cloud_firestore.h"

#include <grpcpp/security/credentials.h>

#include <limits>
#include <map>
#include <optional>
#include <random>

#include <QFile>
#include <QRandomGenerator>

#include "platform/firebase/cloud/rpc.h"

namespace firestore {

namespace cloud {

using namespace std::chrono_literals;

// ---- errors

FirestoreException toException(int grpcCode, const std::string& message) {
  static const char* const names[] = {
      "ok",
      code::kCancelled,
      code::kUnknown,
      code::kInvalidArgument,
      code::kDeadlineExceeded,
      code::kNotFound,
      code::kAlreadyExists,
      code::kPermissionDenied,
      code::kResourceExhausted,
      code::kFailedPrecondition,
      code::kAborted,
      code::kOutOfRange,
      code::kUnimplemented,
      code::kInternal,
      code::kUnavailable,
      code::kDataLoss,
      code::kUnauthenticated,
  };
  const char* name = (grpcCode > 0 && grpcCode <= 16) ? names[grpcCode] : code::kUnknown;
  QString text = QString::fromStdString(message);
  if (text.isEmpty())
    text = QStringLiteral("Cloud Firestore answered with the error \"%1\".").arg(QLatin1String(name));
  return FirestoreException(QLatin1String(name), text);
}

// ---- hub

void Hub::post(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  if (owner_) QMetaObject::invokeMethod(owner_, std::move(fn), Qt::QueuedConnection);
}

void Hub::detach() {
  std::lock_guard lock(mutex_);
  owner_ = nullptr;
}

bool Hub::track(grpc::ClientContext* ctx) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  calls_.insert(ctx);
  return true;
}

void Hub::untrack(grpc::ClientContext* ctx) {
  std::lock_guard lock(mutex_);
  calls_.erase(ctx);
}

void Hub::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (grpc::ClientContext* ctx : calls_) ctx->TryCancel();
}

bool Hub::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::shared_ptr<WriteGate> WriteGate::forDatabase(const std::string& key) {
  static std::map<std::string, std::weak_ptr<WriteGate>> gates;
  std::weak_ptr<WriteGate>& slot = gates[key];
  std::shared_ptr<WriteGate> gate = slot.lock();
  if (!gate) {
    gate = std::make_shared<WriteGate>();
    slot = gate;
  }
  return gate;
}

void WriteGate::leave() {
  if (--writing_ > 0) return;
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& fn : waiting) fn();
}

std::chrono::milliseconds backoff(int attempt, std::chrono::milliseconds base,
                                  std::chrono::milliseconds max) {
  const int doublings = std::clamp(attempt - 1, 0, 20);
  const double grown = std::min(static_cast<double>(base.count()) * std::pow(2.0, doublings),
                                static_cast<double>(max.count()));
  const double jitter = 0.5 + QRandomGenerator::global()->generateDouble();
  return std::chrono::milliseconds(
      std::min<std::int64_t>(max.count(), static_cast<std::int64_t>(grown * jitter)));
}

// ---- shared state

namespace {

void keepCallbackQueueAlive();

// gRPC's process-wide settings for a desktop client that idles with one live query open, set before gRPC
// starts (it reads them once), unless the user set them. The backup poller looks at every channel every 5 s in
// case no thread polls, but the callback API's own threads always poll.
void quietRuntime() {
  static const bool done = [] {
    if (!qEnvironmentVariableIsSet("GRPC_CLIENT_CHANNEL_BACKUP_POLL_INTERVAL_MS"))
      qputenv("GRPC_CLIENT_CHANNEL_BACKUP_POLL_INTERVAL_MS", "60000");
    return true;
  }();
  (void)done;
}

// Just over the 5 minutes that a gRPC server allows between pings by default.
constexpr int kKeepaliveTimeMs = 330'000;

std::shared_ptr<grpc::Channel> makeChannel(const CloudOptions& o) {
  quietRuntime();
  keepCallbackQueueAlive();
  grpc::ChannelArguments args;
  // A desktop client keeps one stream open for hours: the idle timer that would close the connection when
  // no call runs only wakes gRPC's timer threads meanwhile.
  args.SetInt(GRPC_ARG_CLIENT_IDLE_TIMEOUT_MS, std::numeric_limits<int>::max());
  // Each store keeps its own connections (two stores stand for two machines in tests).
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  // A dead connection under a quiet Listen stream is found by pings, and a lost server is tried again soon.
  // Servers answer pings that come more often than they allow with GOAWAY "too_many_pings" and drop the
  // connection with every stream on it: gRPC servers allow one every 5 minutes by default (the emulator does),
  // so the pings keep to that.
  args.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, kKeepaliveTimeMs);
  args.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, 20'000);
  // (The minimum backoff stays at its default: it is also the time a connection attempt may take.)
  args.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, 250);
  args.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, 5'000);
  args.SetMaxReceiveMessageSize(-1);
  std::shared_ptr<grpc::ChannelCredentials> credentials;
  if (o.emulator) {
    credentials = grpc::InsecureChannelCredentials();
  } else {
    grpc::SslCredentialsOptions ssl;
    QFile roots(o.rootCertificates);
    if (roots.open(QIODevice::ReadOnly)) ssl.pem_root_certs = roots.readAll().toStdString();
    credentials = grpc::SslCredentials(ssl);
  }
  return grpc::CreateCustomChannel(o.host.toStdString(), credentials, args);
}

// gRPC 1.51 runs callback-API completions on a process-wide queue with its own threads, which it creates
// for the first channel that makes a callback call and tears down when the last such channel goes. Tearing
// it down while its threads finish their last callbacks and building it again for the next store crashes
// now and then (a double free inside the queue's release, seen under AddressSanitizer when one process
// opens and closes stores one after the other). One channel that lives as long as the process, primed with
// one call that ends at once, keeps that queue up for good.
void keepCallbackQueueAlive() {
  // A global that points at it: the channel stays reachable, so leak checkers do not report it.
  static std::shared_ptr<grpc::Channel>* anchor = [] {
    auto* anchor = new std::shared_ptr<grpc::Channel>(
        grpc::CreateChannel("127.0.0.1:1", grpc::InsecureChannelCredentials()));
    auto* ctx = new grpc::ClientContext;
    ctx->set_deadline(std::chrono::system_clock::now());  // over before it starts: nothing is sent
    auto* request = new v1::RollbackRequest;
    auto* response = new v1::RollbackRequest;
    grpc::TemplatedGenericStub<v1::RollbackRequest, v1::RollbackRequest> stub(*anchor);
    stub.UnaryCall(ctx, std::string(kMethodPrefix) + "Rollback", grpc::StubOptions(), request, response,
                   [ctx, request, response](grpc::Status) {
                     delete ctx;
                     delete request;
                     delete response;
                   });
    return anchor;
  }();
  (void)anchor;
}

}  // namespace

Shared::Shared(CloudOptions o)
    : options(std::move(o)),
      names(options.projectId, options.databaseId),
      owner(std::make_unique<QObject>()),
      hub(std::make_shared<Hub>(owner.get())),
      channel(makeChannel(options)),
      gate(WriteGate::forDatabase(options.host.toStdString() + "|" + names.database())) {}

Shared::~Shared() {
  hub->close();
  hub->detach();
}

QCoro::Task<QString> Shared::token(bool forceRefresh) const {
  if (!options.tokens) co_return QString();
  co_return co_await options.tokens->idToken(forceRefresh);
}

void Shared::prepare(grpc::ClientContext& ctx, const QString& token, bool withDeadline) const {
  if (!token.isEmpty()) ctx.AddMetadata("authorization", "Bearer " + token.toStdString());
  ctx.AddMetadata("google-cloud-resource-prefix", names.database());
  ctx.AddMetadata("x-goog-request-params", names.requestParams());
  if (withDeadline) ctx.set_deadline(std::chrono::system_clock::now() + options.callTimeout);
}

namespace {

template <typename Request, typename Response>
struct Call {
  grpc::ClientContext ctx;
  Request request;
  Response response;                // unary answer
  std::vector<Response> responses;  // streamed answers
};

// One unary (or, `Streamed`, collected) call with the store's rules for attempts: a fresh token each time,
// one forced refresh after UNAUTHENTICATED, and up to `abortedAttempts` sends while the server answers
// ABORTED, with a growing pause between them.
template <typename Request, typename Response, bool Streamed>
QCoro::Task<std::shared_ptr<Call<Request, Response>>> invoke(std::shared_ptr<CloudFirestore::State> s,
                                                             std::string method, Request request,
                                                             int abortedAttempts = 1) {
  bool refreshed = false;
  for (int attempt = 1;; ++attempt) {
    if (s->hub->closed()) throw FirestoreException(code::kCancelled, QStringLiteral("The store was closed."));
    const QString token = co_await s->token(refreshed);
    auto call = std::make_shared<Call<Request, Response>>();
    call->request = request;
    s->prepare(call->ctx, token, true);
    std::shared_ptr<Hub> hub = s->hub;
    std::shared_ptr<grpc::Channel> channel = s->channel;
    const std::string fullMethod = kMethodPrefix + method;
    auto start = [call, hub, channel, fullMethod](Rpc::Done done) {
      if (!hub->track(&call->ctx)) {
        done(grpc::Status(grpc::StatusCode::CANCELLED, "The store was closed."));
        return;
      }
      auto finish = [call, hub, done = std::move(done)](grpc::Status st) {
        hub->untrack(&call->ctx);
        done(std::move(st));
      };
      if constexpr (Streamed) {
        Collector<Request, Response>::start(channel, fullMethod, &call->ctx, &call->request, &call->responses,
                                            std::move(finish));
      } else {
        grpc::TemplatedGenericStub<Request, Response> stub(channel);
        stub.UnaryCall(&call->ctx, fullMethod, grpc::StubOptions(), &call->request, &call->response,
                       std::move(finish));
      }
    };
    Rpc rpc(hub, std::move(start));  // named: g++ 12 may destroy a temporary awaiter twice
    grpc::Status status = co_await rpc;
    if (status.ok()) co_return call;
    if (status.error_code() == grpc::StatusCode::UNAUTHENTICATED && s->options.tokens && !refreshed) {
      refreshed = true;
      continue;
    }
    if (status.error_code() == grpc::StatusCode::ABORTED && attempt < abortedAttempts) {
      co_await s->options.scheduler->delay(backoff(attempt, s->options.retryBase, s->options.retryMax));
      continue;
    }
    throw toException(status);
  }
}

// Reads documents by path: each one found or missing, in the order asked.
QCoro::Task<std::vector<std::pair<DocumentSnapshot, std::optional<Timestamp>>>> batchGet(
    std::shared_ptr<CloudFirestore::State> s, QStringList paths) {
  v1::BatchGetDocumentsRequest request;
  request.set_database(s->names.database());
  for (const QString& p : paths) request.add_documents(s->names.document(p));
  auto call = co_await invoke<v1::BatchGetDocumentsRequest, wire::BatchGetDocumentsResponse, true>(
      s, "BatchGetDocuments", std::move(request));
  std::map<QString, std::pair<DocumentSnapshot, std::optional<Timestamp>>> byPath;
  for (const auto& r : call->responses) {
    if (r.has_found()) {
      DocumentSnapshot snap = decodeDocument(r.found(), s->names);
      const QString path = snap.path;
      byPath[path] = {std::move(snap), fromProto(r.found().update_time())};
    } else if (r.result_case() == wire::BatchGetDocumentsResponse::kMissing) {
      DocumentSnapshot snap;
      snap.path = s->names.pathOf(r.missing());
      snap.id = paths::lastSegment(snap.path);
      const QString path = snap.path;
      byPath[path] = {std::move(snap), std::nullopt};
    }
  }
  std::vector<std::pair<DocumentSnapshot, std::optional<Timestamp>>> out;
  for (const QString& p : paths) {
    auto it = byPath.find(p);
    if (it == byPath.end())
      throw FirestoreException(code::kInternal,
                               QStringLiteral("Cloud Firestore did not answer for the document %1.").arg(p));
    out.push_back(it->second);
  }
  co_return out;
}

// ---- transactions

// Optimistic: see the header. `reads` holds each document's update time as first read (none: missing).
class CloudTransaction final : public Transaction {
 public:
  explicit CloudTransaction(std::shared_ptr<CloudFirestore::State> s) : s_(std::move(s)) {}

  QCoro::Task<DocumentSnapshot> read(const QString& path) override {
    paths::checkDocumentPath(path);
    std::shared_ptr<CloudFirestore::State> s = s_;
    QStringList one{path};
    auto result = co_await batchGet(s, one);
    auto& [snap, version] = result.front();
    reads_.emplace(path, version);  // the first read of a document is the one the commit checks
    co_return snap;
  }

  QCoro::Task<void> commit() override {
    std::shared_ptr<CloudFirestore::State> s = s_;
    for (const auto& w : writes()) paths::checkDocumentPath(w.path);
    if (writes().empty() && reads_.empty()) co_return;
    wire::CommitRequest request;
    request.set_database(s->names.database());
    std::set<QString> written;
    for (const Write& w : writes()) {
      wire::Write* out = request.add_writes();
      encodeWrite(w, s->names, out);
      const auto read = reads_.find(w.path);
      if (!written.count(w.path) && read != reads_.end()) {
        if (read->second) {
          toProto(*read->second, out->mutable_current_document()->mutable_update_time());
        } else if (w.kind == Write::Kind::Update) {
          throw FirestoreException(code::kNotFound, QStringLiteral("No document to update: %1").arg(w.path));
        } else {
          out->mutable_current_document()->set_exists(false);
        }
      } else if (w.kind == Write::Kind::Update) {
        out->mutable_current_document()->set_exists(true);
      }
      written.insert(w.path);
    }
    // Documents read but not written: the commit checks that they are still as read.
    for (const auto& [path, version] : reads_) {
      if (written.count(path)) continue;
      wire::Write* out = request.add_writes();
      out->set_verify(s->names.document(path));
      if (version)
        toProto(*version, out->mutable_current_document()->mutable_update_time());
      else
        out->mutable_current_document()->set_exists(false);
    }
    std::optional<FirestoreException> refused;
    {
      WriteGate::Pass pass(s->gate);
      try {
        co_await invoke<wire::CommitRequest, v1::CommitResponse, false>(s, "Commit", std::move(request));
        co_return;
      } catch (const FirestoreException& e) {
        // A precondition that no longer holds means a document read here changed: the caller runs the
        // function again.
        if (e.code() == QLatin1String(code::kFailedPrecondition) ||
            e.code() == QLatin1String(code::kAlreadyExists))
          throw conflict(e);
        if (e.code() != QLatin1String(code::kPermissionDenied) || reads_.empty()) throw;
        refused = e;
      }
    }
    // The emulator judges a commit by the security rules before its preconditions, against the documents as
    // they are when it arrives: when someone else's commit moved a document read here, rules that compare the
    // write with the stored document (the next version number) refuse it. A refusal is a conflict when what
    // was read has changed since; the function then runs again on fresh reads, where the rules see what it
    // saw. (A server that checks the preconditions first answers FAILED_PRECONDITION, handled above.)
    if (co_await readsChanged()) throw conflict(*refused);
    throw *refused;
  }

 private:
  static FirestoreException conflict(const FirestoreException& e) {
    return FirestoreException(
        code::kAborted,
        QStringLiteral("A document read by the transaction changed before its commit: %1").arg(e.message()));
  }

  // Whether a document read by the transaction is no longer as it was read (changed, created or deleted).
  QCoro::Task<bool> readsChanged() {
    std::shared_ptr<CloudFirestore::State> s = s_;
    QStringList paths;
    for (const auto& [path, version] : reads_) paths << path;
    auto now = co_await batchGet(s, paths);
    for (const auto& [snap, version] : now) {
      const auto read = reads_.find(snap.path);
      if (read == reads_.end() || read->second != version) co_return true;
    }
    co_return false;
  }

  std::shared_ptr<CloudFirestore::State> s_;
  std::map<QString, std::optional<Timestamp>> reads_;
};

}  // namespace

}  // namespace cloud

using cloud::Hub;

CloudFirestore::CloudFirestore(std::shared_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<CloudFirestore> CloudFirestore::create(CloudOptions options) {
  if (!options.clock) options.clock = &timekit::SystemClock::instance();
  if (!options.scheduler) options.scheduler = &timekit::QtScheduler::instance();
  auto state = std::make_shared<State>(std::move(options));
  state->listeners = std::make_unique<cloud::ListenerSet>(state);
  return std::unique_ptr<CloudFirestore>(new CloudFirestore(std::move(state)));
}

CloudFirestore::~CloudFirestore() {
  state_->listeners->closeAll();
  state_->hub->close();  // calls in flight end with "cancelled"; their callers resume on later turns
}

const CloudOptions& CloudFirestore::options() const { return state_->options; }

QCoro::Task<DocumentSnapshot> CloudFirestore::getDocument(const QString& path) {
  paths::checkDocumentPath(path);
  std::shared_ptr<State> s = state_;
  QStringList one{path};
  auto result = co_await cloud::batchGet(s, one);
  co_return std::move(result.front().first);
}

QCoro::Task<void> CloudFirestore::commit(std::vector<Write> writes) {
  for (const auto& w : writes) paths::checkDocumentPath(w.path);
  std::shared_ptr<State> s = state_;
  cloud::wire::CommitRequest request;
  request.set_database(s->names.database());
  for (const Write& w : writes) {
    cloud::wire::Write* out = request.add_writes();
    cloud::encodeWrite(w, s->names, out);
    if (w.kind == Write::Kind::Update) out->mutable_current_document()->set_exists(true);
  }
  // A document locked by someone's transaction answers ABORTED; the write is sent again a few times.
  cloud::WriteGate::Pass pass(s->gate);
  co_await cloud::invoke<cloud::wire::CommitRequest, cloud::v1::CommitResponse, false>(
      s, "Commit", std::move(request), kMaxTransactionAttempts);
}

QCoro::Task<QuerySnapshot> CloudFirestore::runQuery(QuerySpec querySpec) {
  paths::checkCollectionPath(querySpec.collectionPath);
  std::shared_ptr<State> s = state_;
  cloud::v1::RunQueryRequest request;
  std::string parent;
  cloud::encodeQuery(querySpec, s->names, request.mutable_structured_query(), &parent);
  request.set_parent(parent);
  auto call = co_await cloud::invoke<cloud::v1::RunQueryRequest, cloud::wire::RunQueryResponse, true>(
      s, "RunQuery", std::move(request));
  QuerySnapshot out;
  for (const auto& r : call->responses)
    if (r.has_document()) out.docs.push_back(cloud::decodeDocument(r.document(), s->names));
  co_return out;
}

ListenerRegistration CloudFirestore::listen(QuerySpec querySpec, SnapshotCallback onNext,
                                            ErrorCallback onError) {
  paths::checkCollectionPath(querySpec.collectionPath);
  if (state_->hub->closed())
    throw FirestoreException(code::kCancelled, QStringLiteral("The store was closed."));
  return state_->listeners->add(std::move(querySpec), std::move(onNext), std::move(onError));
}

QCoro::Task<std::unique_ptr<Transaction>> CloudFirestore::beginTransaction() {
  if (state_->hub->closed())
    throw FirestoreException(code::kCancelled, QStringLiteral("The store was closed."));
  co_return std::make_unique<cloud::CloudTransaction>(state_);
}

QCoro::Task<void> CloudFirestore::snapshotsInSync() { co_await state_->listeners->sync(); }

QCoro::Task<void> CloudFirestore::pauseBeforeRetry(int attempt) {
  std::shared_ptr<State> s = state_;
  co_await s->options.scheduler->delay(cloud::backoff(attempt, s->options.retryBase, s->options.retryMax));
}

}  // namespace firestore
