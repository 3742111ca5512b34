#pragma once

// gRPC plumbing of the cloud store, shared by its two gRPC translation units (cloud_firestore.cpp and
// cloud_listen.cpp) and by nothing else: gRPC's headers are heavy, so they stay behind the store's contract.
//
// gRPC runs calls and streams on its own threads. `Hub` carries their outcomes back to the thread that owns
// the store (a queued call on a QObject of that thread) and keeps the calls in flight, so that closing the
// store cancels them. A coroutine waits for a call with `co_await Rpc{...}` and resumes on the owner's
// thread, on a later turn of its event loop.
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/codegen/proto_utils.h>  // protobuf messages as gRPC payloads

#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QCoroTask>
#include <QObject>

#include "google/firestore/v1/firestore.pb.h"
#include "marvilo/firestore_wire.pb.h"
#include "platform/firebase/cloud/cloud_firestore.h"
#include "platform/firebase/cloud/wire_codec.h"

namespace firestore::cloud {

namespace v1 = google::firestore::v1;
namespace wire = marvilo::wire;

inline constexpr char kMethodPrefix[] = "/google.firestore.v1.Firestore/";

// The store's error for a gRPC status code and message (codes as Firestore names them).
FirestoreException toException(int grpcCode, const std::string& message);
inline FirestoreException toException(const grpc::Status& s) {
  return toException(s.error_code(), s.error_message());
}

class Hub {
 public:
  explicit Hub(QObject* owner) : owner_(owner) {}

  // Runs `fn` on the owner's thread, on a later turn; dropped once the owner is gone.
  void post(std::function<void()> fn);
  void detach();

  // Calls in flight; `track` gives false once the store is closed (the caller then cancels the call).
  bool track(grpc::ClientContext* ctx);
  void untrack(grpc::ClientContext* ctx);
  // Cancels every call in flight and every later one.
  void close();
  bool closed() const;

 private:
  mutable std::mutex mutex_;
  QObject* owner_;
  std::set<grpc::ClientContext*> calls_;
  bool closed_ = false;
};

// The coroutine side of one call: `start(done)` begins the call; gRPC calls `done` once with the final
// status.
class Rpc {
 public:
  using Done = std::function<void(grpc::Status)>;
  Rpc(std::shared_ptr<Hub> hub, std::function<void(Done)> start)
      : hub_(std::move(hub)), start_(std::move(start)), slot_(std::make_shared<Slot>()) {}

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiter) {
    slot_->waiter = waiter;
    std::shared_ptr<Slot> slot = slot_;
    std::shared_ptr<Hub> hub = hub_;
    start_([slot, hub](grpc::Status status) {
      slot->status = std::move(status);
      hub->post([slot] { slot->waiter.resume(); });
    });
  }
  grpc::Status await_resume() { return std::move(slot_->status); }

 private:
  struct Slot {
    std::coroutine_handle<> waiter;
    grpc::Status status;
  };
  std::shared_ptr<Hub> hub_;
  std::function<void(Done)> start_;
  std::shared_ptr<Slot> slot_;
};

// A call whose answer is a stream of messages, collected until the end (BatchGetDocuments, RunQuery). It runs
// as a generic bidirectional call, which on the wire is the same as a server-streaming one.
template <typename Request, typename Response>
class Collector final : public grpc::ClientBidiReactor<Request, Response> {
 public:
  using Done = std::function<void(grpc::Status)>;

  // Starts the call; `done` gets the status once the stream ended, with `*out` holding every message.
  static void start(const std::shared_ptr<grpc::Channel>& channel, const std::string& method,
                    grpc::ClientContext* ctx, const Request* request, std::vector<Response>* out, Done done) {
    auto* c = new Collector(out, std::move(done));  // deletes itself when the call is done
    // The stub lives only here: a reactor must not hold the channel, whose last release on one of gRPC's
    // own threads would tear down the machinery that thread belongs to.
    grpc::TemplatedGenericStub<Request, Response> stub(channel);
    stub.PrepareBidiStreamingCall(ctx, method, grpc::StubOptions(), c);
    c->StartWriteLast(request, grpc::WriteOptions());
    c->StartRead(&c->message_);
    c->StartCall();
  }

  void OnReadDone(bool ok) override {
    if (!ok) return;
    out_->push_back(std::move(message_));
    message_.Clear();
    this->StartRead(&message_);
  }
  void OnDone(const grpc::Status& status) override {
    done_(status);
    delete this;
  }

 private:
  Collector(std::vector<Response>* out, Done done) : out_(out), done_(std::move(done)) {}

  std::vector<Response>* out_;
  Response message_;
  Done done_;
};

// Writes of this process to one database that wait for their answer. Live queries on that database hold
// their snapshots back meanwhile and deliver them once the last such write's caller has resumed, so that a
// writer sees its write complete before the lists move (as with the embedded store), even when the server
// tells the listeners first. Owner's thread only.
class WriteGate {
 public:
  static std::shared_ptr<WriteGate> forDatabase(const std::string& key);

  class Pass {
   public:
    explicit Pass(std::shared_ptr<WriteGate> gate) : gate_(std::move(gate)) { ++gate_->writing_; }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    ~Pass() { gate_->leave(); }

   private:
    std::shared_ptr<WriteGate> gate_;
  };

  bool open() const { return writing_ == 0; }
  // Runs `fn` once no write is waiting any more (call only while the gate is closed).
  void whenOpen(std::function<void()> fn) { waiting_.push_back(std::move(fn)); }

 private:
  void leave();
  int writing_ = 0;
  std::vector<std::function<void()>> waiting_;
};

// What the calls and the live queries of one store share. Lives on the owner's thread (coroutines and
// listeners hold it; gRPC's threads only hold the hub and the calls, never the channel).
struct Shared {
  CloudOptions options;
  ResourceNames names;
  std::unique_ptr<QObject> owner;  // the thread that results are delivered on
  std::shared_ptr<Hub> hub;
  std::shared_ptr<grpc::Channel> channel;
  std::shared_ptr<WriteGate> gate;

  explicit Shared(CloudOptions o);
  ~Shared();

  // The ID token for the next call (empty: nobody signed in, or no token source).
  QCoro::Task<QString> token(bool forceRefresh) const;
  // The headers of every call, and its deadline.
  void prepare(grpc::ClientContext& ctx, const QString& token, bool withDeadline) const;
};

// A growing pause with jitter: base * 2^(attempt-1) * [0.5, 1.5), at most `max`.
std::chrono::milliseconds backoff(int attempt, std::chrono::milliseconds base, std::chrono::milliseconds max);

// The live queries of one store (cloud_listen.cpp). Owner's thread only.
class ListenerSet {
 public:
  explicit ListenerSet(std::shared_ptr<Shared> shared);
  ~ListenerSet();
  ListenerRegistration add(QuerySpec querySpec, SnapshotCallback onNext, ErrorCallback onError);
  QCoro::Task<void> sync();
  void closeAll();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace firestore::cloud

namespace firestore {

struct CloudFirestore::State : cloud::Shared {
  using Shared::Shared;
  std::unique_ptr<cloud::ListenerSet> listeners;
};

}  // namespace firestore
