/*
 * Plays the server side of Firestore inside the test process, using gRPC's callback API. The
 * handlers for reads, queries and commits first record the call, then take the next scripted
 * outcome for that method and start a reply object that deletes itself when gRPC is done with it.
 * A Listen stream is instead a shared session, which the test finds by its index and drives by
 * hand. Handlers and reactions run on gRPC's threads while the test calls in from its own, so the
 * server and each session guard their state with their own mutex.
 */
#include "fake_firestore_server.h"

#include <stdexcept>

#include <QCoreApplication>

namespace firestoretest {

namespace {

// A reply to one call: the status now, or none until the call is cancelled.
template <typename Base>
class Reply : public Base {
 public:
  explicit Reply(std::optional<grpc::Status> status) : status_(std::move(status)) {}
  // With no status, nothing is started and the call stays open until OnCancel. Handlers call this
  // before they return the reply; gRPC holds back operations started before then.
  void start() {
    if (status_) this->Finish(*status_);
  }
  // A reply that has a status finishes on its own path, and a call may be finished just once, so
  // this acts only on the silent ones.
  void OnCancel() override {
    if (!status_) this->Finish(grpc::Status::CANCELLED);
  }
  // OnDone is the last reaction gRPC makes, so the reply, created with new in a handler, can go
  // here.
  void OnDone() override { delete this; }

 protected:
  std::optional<grpc::Status> status_;
};

// Reads answer each document as missing.
class BatchGetReply final : public Reply<grpc::ServerWriteReactor<v1::BatchGetDocumentsResponse>> {
 public:
  BatchGetReply(std::optional<grpc::Status> status, const v1::BatchGetDocumentsRequest& request)
      : Reply(std::move(status)) {
    // Reads the member, because the parameter has already been moved from. A failing or silent
    // reply prepares no answers.
    if (!status_ || !status_->ok()) return;
    for (const auto& name : request.documents()) {
      v1::BatchGetDocumentsResponse r;
      r.set_missing(name);
      r.mutable_read_time()->set_seconds(1'767'225'600);
      answers_.push_back(std::move(r));
    }
  }
  // Hides the base start() and is not virtual, so it must be called through a BatchGetReply
  // pointer. For two documents the path is write, OnWriteDone, write, OnWriteDone, Finish; with no
  // documents it finishes at once.
  void start() {
    if (status_ && status_->ok() && !answers_.empty())
      StartWrite(&answers_.front());
    else
      Reply::start();
  }
  void OnWriteDone(bool ok) override {
    // gRPC needs the message to stay alive until its write is done, so it is dropped here and not
    // when the write starts.
    answers_.pop_front();
    if (ok && !answers_.empty())
      StartWrite(&answers_.front());
    else
      Finish(ok ? *status_ : grpc::Status::CANCELLED);
  }

 private:
  std::deque<v1::BatchGetDocumentsResponse> answers_;
};

}  // namespace

// The match is exact, and gRPC metadata keys are lower case, so ask for a name in lower case. An
// absent header and an empty one both give an empty string.
std::string FakeFirestoreServer::Call::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

FakeFirestoreServer::FakeFirestoreServer() {
  grpc::ServerBuilder builder;
  int port = 0;
  // Port 0 lets the system choose a free port; the chosen number is written to port during
  // BuildAndStart, so it can't be read earlier.
  builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
  builder.RegisterService(this);
  server_ = builder.BuildAndStart();
  if (!server_ || port == 0) throw std::runtime_error("The fake Firestore server did not start.");
  address_ = QStringLiteral("127.0.0.1:%1").arg(port);
}

FakeFirestoreServer::~FakeFirestoreServer() {
  // Calls still waiting end as cancelled; the sessions stay alive until the server has let them go.
  server_->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(2));
  // Shutdown gives open calls up to two seconds before it cancels them, so a test that leaves a
  // stream open can spend that long here.
  server_->Wait();
}

std::vector<FakeFirestoreServer::Call> FakeFirestoreServer::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

int FakeFirestoreServer::callCount(const std::string& method) const {
  std::lock_guard lock(mutex_);
  int n = 0;
  for (const auto& c : calls_) n += c.method == method;
  return n;
}

// Outcomes are used first in, first out. After queue("Commit", ABORTED, 2) and queue("Commit",
// nullopt), two commits fail, the third gets no answer and the fourth succeeds.
void FakeFirestoreServer::queue(const std::string& method, std::optional<grpc::Status> status, int times) {
  std::lock_guard lock(mutex_);
  for (int i = 0; i < times; ++i) queued_[method].push_back(status);
}

std::optional<grpc::Status> FakeFirestoreServer::next(const std::string& method) {
  std::lock_guard lock(mutex_);
  auto& q = queued_[method];
  // An empty queue means success, whereas a queued nullopt means silence, so the test is on the
  // queue and not on the value.
  if (q.empty()) return grpc::Status::OK;
  std::optional<grpc::Status> s = q.front();
  q.pop_front();
  return s;
}

void FakeFirestoreServer::record(const std::string& method, grpc::CallbackServerContext* ctx,
                                 const std::string& request) {
  Call call;
  call.method = method;
  // Metadata keys and values are views without a closing null, so they are copied with their
  // lengths.
  for (const auto& [k, v] : ctx->client_metadata())
    call.headers.emplace(std::string(k.data(), k.size()), std::string(v.data(), v.size()));
  call.request = request;
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
  changed_.notify_all();
}

// Looks before it checks the deadline, so a zero timeout still finds a stream that has started.
// The lock is released before events are processed, since Listen needs it to add a session.
std::shared_ptr<FakeFirestoreServer::ListenSession> FakeFirestoreServer::listen(
    std::size_t index, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (sessions_.size() > index) return sessions_[index];
    }
    if (std::chrono::steady_clock::now() >= deadline) return nullptr;
    // The client runs on this thread's event loop: let it go on while waiting.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

grpc::ServerWriteReactor<v1::BatchGetDocumentsResponse>* FakeFirestoreServer::BatchGetDocuments(
    grpc::CallbackServerContext* ctx, const v1::BatchGetDocumentsRequest* request) {
  // Recorded before the reply starts, so a client that has its answer can count on the call being
  // in calls().
  record("BatchGetDocuments", ctx, request->ShortDebugString());
  auto* reply = new BatchGetReply(next("BatchGetDocuments"), *request);
  reply->start();
  return reply;
}

grpc::ServerWriteReactor<v1::RunQueryResponse>* FakeFirestoreServer::RunQuery(
    grpc::CallbackServerContext* ctx, const v1::RunQueryRequest* request) {
  record("RunQuery", ctx, request->ShortDebugString());
  // Finishing with OK and no write is an empty result stream.
  auto* reply = new Reply<grpc::ServerWriteReactor<v1::RunQueryResponse>>(next("RunQuery"));
  reply->start();
  return reply;
}

grpc::ServerUnaryReactor* FakeFirestoreServer::Commit(grpc::CallbackServerContext* ctx,
                                                      const v1::CommitRequest* request,
                                                      v1::CommitResponse* response) {
  record("Commit", ctx, request->ShortDebugString());
  // Filled in whatever the outcome; with an error status the client gets the status and no
  // response message.
  response->mutable_commit_time()->set_seconds(1'767'225'600);
  auto* reply = new Reply<grpc::ServerUnaryReactor>(next("Commit"));
  reply->start();
  return reply;
}

// The stream's behaviour comes from the test's calls on the session, not from the queued outcomes.
grpc::ServerBidiReactor<v1::ListenRequest, v1::ListenResponse>* FakeFirestoreServer::Listen(
    grpc::CallbackServerContext* ctx) {
  record("Listen", ctx, std::string());
  auto session = std::make_shared<ListenSession>(ctx);
  std::lock_guard lock(mutex_);
  // This reference keeps the raw pointer given to gRPC valid. Sessions are not removed while the
  // server lives, so an index keeps naming the same stream.
  sessions_.push_back(session);
  return session.get();
}

// ---- Listen sessions

FakeFirestoreServer::ListenSession::ListenSession(grpc::CallbackServerContext*) { StartRead(&incoming_); }

std::vector<v1::ListenRequest> FakeFirestoreServer::ListenSession::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Counts from the start of the stream: after one request has been seen, wait for 2 to get the
// next.
bool FakeFirestoreServer::ListenSession::waitForRequests(std::size_t n,
                                                         std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (requests_.size() >= n) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

// gRPC allows one write at a time. If A, B and C are sent quickly, A starts here and OnWriteDone
// starts B and then C. Messages sent after end() are dropped.
void FakeFirestoreServer::ListenSession::send(v1::ListenResponse response) {
  const v1::ListenResponse* next = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (finished_ || pendingEnd_) return;
    outgoing_.push_back(std::move(response));
    if (writing_) return;
    writing_ = true;
    // Later push_back calls don't move a deque's elements, so the pointer holds until OnWriteDone
    // pops the message.
    next = &outgoing_.front();
  }
  StartWrite(next);
}

// While a write is under way the status is only kept, and OnWriteDone finishes the stream when the
// queue is empty. A second end() before then replaces the status.
void FakeFirestoreServer::ListenSession::end(grpc::Status status) {
  std::unique_lock lock(mutex_);
  if (finished_) return;
  if (writing_) {
    pendingEnd_ = std::move(status);
    return;
  }
  finishLocked(lock, std::move(status));
}

// The caller must hold the lock and gets it back released, because reactions take the same mutex.
// Setting finished_ first keeps the other paths from finishing the stream twice.
void FakeFirestoreServer::ListenSession::finishLocked(std::unique_lock<std::mutex>& lock,
                                                      grpc::Status status) {
  finished_ = true;
  lock.unlock();
  Finish(std::move(status));
}

// Turns true in OnDone, which comes some time after end() returns, so a test has to wait for it.
bool FakeFirestoreServer::ListenSession::done() const {
  std::lock_guard lock(mutex_);
  return done_;
}

bool FakeFirestoreServer::ListenSession::cancelledByClient() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

void FakeFirestoreServer::ListenSession::OnReadDone(bool ok) {
  if (!ok) return;
  {
    std::lock_guard lock(mutex_);
    // Stored before the next read starts, because that read overwrites the same buffer.
    requests_.push_back(incoming_);
  }
  StartRead(&incoming_);
}

void FakeFirestoreServer::ListenSession::OnWriteDone(bool ok) {
  std::unique_lock lock(mutex_);
  outgoing_.pop_front();
  // After a failed write the messages still queued are not sent; a waiting end is carried out
  // below.
  if (ok && !outgoing_.empty() && !finished_) {
    const v1::ListenResponse* next = &outgoing_.front();
    lock.unlock();
    StartWrite(next);
    return;
  }
  writing_ = false;
  if (pendingEnd_ && !finished_) finishLocked(lock, *pendingEnd_);
}

void FakeFirestoreServer::ListenSession::OnCancel() {
  std::unique_lock lock(mutex_);
  cancelled_ = true;
  // gRPC calls OnDone only after Finish, so a cancelled stream must be finished too.
  if (!finished_) finishLocked(lock, grpc::Status::CANCELLED);
}

// Unlike Reply it does not delete itself, as the server and the test share the session.
void FakeFirestoreServer::ListenSession::OnDone() {
  std::lock_guard lock(mutex_);
  done_ = true;
}

v1::ListenResponse FakeFirestoreServer::ListenSession::targetChange(v1::TargetChange::TargetChangeType type,
                                                                    std::vector<int> targets,
                                                                    const std::string& resumeToken) {
  v1::ListenResponse r;
  auto* tc = r.mutable_target_change();
  tc->set_target_change_type(type);
  for (int t : targets) tc->add_target_ids(t);
  if (!resumeToken.empty()) tc->set_resume_token(resumeToken);
  return r;
}

v1::ListenResponse FakeFirestoreServer::ListenSession::consistent(const std::string& resumeToken) {
  // Shared by all sessions and raised before use, so each consistent point has a later read time
  // than the one before.
  static std::int64_t second = 1'767'225'600;
  v1::ListenResponse r = targetChange(v1::TargetChange::NO_CHANGE, {}, resumeToken);
  r.mutable_target_change()->mutable_read_time()->set_seconds(++second);
  return r;
}

// The document carries one integer field, "n", and no update time. The removed targets are those
// it no longer matches.
v1::ListenResponse FakeFirestoreServer::ListenSession::documentChange(const std::string& name, std::int64_t n,
                                                                      std::vector<int> targets,
                                                                      std::vector<int> removedTargets) {
  v1::ListenResponse r;
  auto* c = r.mutable_document_change();
  c->mutable_document()->set_name(name);
  (*c->mutable_document()->mutable_fields())["n"].set_integer_value(n);
  for (int t : targets) c->add_target_ids(t);
  for (int t : removedTargets) c->add_removed_target_ids(t);
  return r;
}

}  // namespace firestoretest
