// Live queries of the cloud store over Firestore's Listen stream, one stream per query.
//
// The server's view of a query (its "target") arrives as changes: documents entering or changing
// (DocumentChange), leaving (DocumentDelete, DocumentRemove, or DocumentChange with the target among its
// removed ids), RESET (forget the target's documents; the server sends the ones that still match before its
// next consistent point), CURRENT (the target has caught up), and NO_CHANGE without target ids, the global
// consistent point. A snapshot is published only at a consistent point, only once the target is current and
// only when the ordered result differs from the last one published (ListenResult keeps that result at the
// cost of what changed). ExistenceFilter with another count than
// ours means we missed a removal: the target is listened to afresh.
//
// A stream that ends without the listener asking (network lost, server restarted, idle close) is opened
// again after a growing, jittered pause, with the last resume token; meanwhile the listener keeps its last
// result. Errors that will not pass by waiting (permission denied, a query the server refuses, a target
// removed with a cause) end the listener with an error event.
#include <algorithm>
#include <deque>
#include <map>
#include <optional>

#include <QLoggingCategory>

#include "platform/firebase/cloud/listen_result.h"
#include "platform/firebase/cloud/rpc.h"

namespace firestore::cloud {

namespace {

// QT_LOGGING_RULES="marvilo.firestore.listen.debug=true" traces every stream event.
Q_LOGGING_CATEGORY(lcListen, "marvilo.firestore.listen", QtWarningMsg)

constexpr int kTarget = 1;  // the listener's own target; sync targets count up from 2

class ListenStream final : public grpc::ClientBidiReactor<v1::ListenRequest, wire::ListenResponse> {
 public:
  using OnMessage = std::function<void(wire::ListenResponse)>;  // called on a gRPC thread
  using OnEnd = std::function<void(grpc::Status)>;              // called on a gRPC thread, once

  static std::shared_ptr<ListenStream> open(const Shared& s, const QString& token, v1::ListenRequest first,
                                            OnMessage onMessage, OnEnd onEnd) {
    std::shared_ptr<ListenStream> stream(new ListenStream(s, std::move(onMessage), std::move(onEnd)));
    stream->self_ = stream;  // kept until OnDone
    s.prepare(stream->ctx_, token, false);
    if (!stream->hub_->track(&stream->ctx_)) stream->ctx_.TryCancel();
    // No reference to the channel outlives this call (see Collector).
    grpc::TemplatedGenericStub<v1::ListenRequest, wire::ListenResponse> stub(s.channel);
    stub.PrepareBidiStreamingCall(&stream->ctx_, std::string(kMethodPrefix) + "Listen", grpc::StubOptions(),
                                  stream.get());
    stream->AddHold();  // writes come from outside the reactions, until stop() or the end of reading
    stream->send(std::move(first));
    stream->StartRead(&stream->message_);
    stream->StartCall();
    return stream;
  }

  void send(v1::ListenRequest request) {
    const v1::ListenRequest* next = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      queue_.push_back(std::move(request));  // a deque keeps the element being written where it is
      if (writing_) return;
      writing_ = true;
      next = &queue_.front();
    }
    StartWrite(next);  // outside the lock: gRPC may run the reaction on this thread
  }

  // Ends the stream; no callback comes after OnDone, and OnEnd gets CANCELLED.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ctx_.TryCancel();
    releaseHold();
  }

  void OnWriteDone(bool ok) override {
    const v1::ListenRequest* next = nullptr;
    {
      std::lock_guard lock(mutex_);
      queue_.pop_front();
      if (!ok || closed_ || queue_.empty()) {
        writing_ = false;
        return;
      }
      next = &queue_.front();
    }
    StartWrite(next);
  }

  void OnReadDone(bool ok) override {
    if (ok) {
      onMessage_(std::move(message_));
      message_.Clear();
      StartRead(&message_);
      return;
    }
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    releaseHold();
  }

  void OnDone(const grpc::Status& status) override {
    hub_->untrack(&ctx_);
    onEnd_(status);
    std::shared_ptr<ListenStream> keep = std::move(self_);  // may be the last reference
  }

 private:
  ListenStream(const Shared& s, OnMessage onMessage, OnEnd onEnd)
      : hub_(s.hub), onMessage_(std::move(onMessage)), onEnd_(std::move(onEnd)) {}

  void releaseHold() {
    bool release = false;
    {
      std::lock_guard lock(mutex_);
      release = !holdReleased_;
      holdReleased_ = true;
    }
    if (release) RemoveHold();  // outside the lock: it may lead to OnDone at once
  }

  std::shared_ptr<Hub> hub_;
  grpc::ClientContext ctx_;
  OnMessage onMessage_;
  OnEnd onEnd_;
  wire::ListenResponse message_;
  std::shared_ptr<ListenStream> self_;

  std::mutex mutex_;
  std::deque<v1::ListenRequest> queue_;
  bool writing_ = false;
  bool closed_ = false;
  bool holdReleased_ = false;
};

bool permanent(int grpcCode) {
  switch (grpcCode) {
    case grpc::StatusCode::PERMISSION_DENIED:
    case grpc::StatusCode::INVALID_ARGUMENT:
    case grpc::StatusCode::NOT_FOUND:
    case grpc::StatusCode::ALREADY_EXISTS:
    case grpc::StatusCode::FAILED_PRECONDITION:
    case grpc::StatusCode::OUT_OF_RANGE:
    case grpc::StatusCode::UNIMPLEMENTED:
    case grpc::StatusCode::DATA_LOSS:
    case grpc::StatusCode::UNAUTHENTICATED:
      return true;
    default:
      return false;  // UNAVAILABLE, DEADLINE_EXCEEDED, INTERNAL, UNKNOWN, RESOURCE_EXHAUSTED, ABORTED, ...
  }
}

// Messages of a stream waiting for the owner's thread.
struct Inbox {
  std::mutex mutex;
  std::vector<wire::ListenResponse> messages;
  bool posted = false;  // a delivery is queued on the owner's thread
};
constexpr std::size_t kInboxBatch = 512;

bool hasTarget(const google::protobuf::RepeatedField<google::protobuf::int32>& ids, int target) {
  return std::find(ids.begin(), ids.end(), target) != ids.end();
}

}  // namespace

struct ListenerSet::Impl {
  struct Listener : std::enable_shared_from_this<Listener> {
    std::shared_ptr<Shared> s;
    std::weak_ptr<Impl> set;
    std::uint64_t id = 0;
    v1::Target::QueryTarget query;
    SnapshotCallback onNext;
    ErrorCallback onError;

    std::shared_ptr<ListenStream> stream;
    std::uint64_t generation = 0;      // of the current stream; messages of older ones are ignored
    std::optional<ListenResult> docs;  // made once the query is known
    bool current = false;
    std::string resumeToken;
    int failures = 0;
    bool tokenRefreshed = false;
    std::optional<timekit::Scheduler::TimerId> retryTimer;
    bool ended = false;

    // Requests of snapshotsInSync: an extra target on the same stream, whose CURRENT followed by a consistent
    // point proves that everything committed before it has reached this stream.
    struct Sync {
      bool current = false;
      std::vector<std::function<void()>> done;
    };
    std::map<int, Sync> syncs;
    int nextSyncTarget = 2;

    Shared& shared() const { return *s; }

    v1::ListenRequest addTarget(int targetId, bool resume) const {
      v1::ListenRequest r;
      r.set_database(shared().names.database());
      v1::Target* t = r.mutable_add_target();
      t->set_target_id(targetId);
      *t->mutable_query() = query;
      if (resume && !resumeToken.empty()) t->set_resume_token(resumeToken);
      return r;
    }

    v1::ListenRequest removeTarget(int targetId) const {
      v1::ListenRequest r;
      r.set_database(shared().names.database());
      r.set_remove_target(targetId);
      return r;
    }

    // ---- the stream's life

    void connect(bool forceRefresh) { connectTask(shared_from_this(), forceRefresh); }

    static QCoro::Task<void> connectTask(std::shared_ptr<Listener> self, bool forceRefresh) {
      QString token;
      try {
        token = co_await self->shared().token(forceRefresh);
      } catch (const FirestoreException& e) {
        self->fail(e);  // nobody to sign the stream: the sign-in state tells why
        co_return;
      } catch (const std::exception& e) {
        self->fail(FirestoreException(code::kUnauthenticated, QString::fromUtf8(e.what())));
        co_return;
      }
      if (self->ended || self->stream) co_return;
      self->open(token);
    }

    void open(const QString& token) {
      qCDebug(lcListen) << "listener" << id << "opens a stream with" << syncs.size() << "sync targets";
      const std::uint64_t gen = ++generation;
      current = false;
      for (auto& [target, sync] : syncs) sync.current = false;
      std::weak_ptr<Listener> weak = weak_from_this();
      std::shared_ptr<Hub> hub = shared().hub;
      // A result is sent as one message per document. Waking the owner's thread for each costs more than
      // handling it, so documents wait in the inbox until a message that may publish or change course
      // (target changes, filters) or until many have gathered; the end of the stream takes the rest along.
      auto inbox = std::make_shared<Inbox>();
      auto onMessage = [weak, hub, gen, inbox](wire::ListenResponse m) {
        const bool urgent = m.response_type_case() != wire::ListenResponse::kDocumentChange;
        {
          std::lock_guard lock(inbox->mutex);
          inbox->messages.push_back(std::move(m));
          if (inbox->posted || (!urgent && inbox->messages.size() < kInboxBatch)) return;
          inbox->posted = true;
        }
        hub->post([weak, gen, inbox] { deliverInbox(weak, gen, *inbox); });
      };
      auto onEnd = [weak, hub, gen, inbox](grpc::Status status) {
        hub->post([weak, gen, inbox, status] {
          deliverInbox(weak, gen, *inbox);
          if (auto l = weak.lock(); l && l->generation == gen) l->streamEnded(status);
        });
      };
      stream = ListenStream::open(shared(), token, addTarget(kTarget, true), std::move(onMessage),
                                  std::move(onEnd));
      for (const auto& [target, sync] : syncs) stream->send(addTarget(target, false));
    }

    // Hands the messages gathered in the inbox to the listener, in order, on the owner's thread.
    static void deliverInbox(const std::weak_ptr<Listener>& weak, std::uint64_t gen, Inbox& inbox) {
      std::vector<wire::ListenResponse> batch;
      {
        std::lock_guard lock(inbox.mutex);
        batch.swap(inbox.messages);
        inbox.posted = false;
      }
      for (const auto& message : batch) {
        auto l = weak.lock();
        if (!l || l->generation != gen || l->ended) return;
        l->handle(message);
      }
    }

    void streamEnded(const grpc::Status& status) {
      qCDebug(lcListen) << "listener" << id << "stream ended" << status.error_code()
                        << QString::fromStdString(status.error_message());
      stream.reset();
      if (ended) return;
      if (status.error_code() == grpc::StatusCode::UNAUTHENTICATED && shared().options.tokens &&
          !tokenRefreshed) {
        tokenRefreshed = true;
        connect(true);
        return;
      }
      if (permanent(status.error_code())) {
        fail(toException(status));
        return;
      }
      scheduleReconnect();
    }

    void scheduleReconnect() {
      if (ended || retryTimer) return;
      const auto pause = backoff(++failures, shared().options.retryBase * 4, shared().options.retryMax);
      std::weak_ptr<Listener> weak = weak_from_this();
      retryTimer = shared().options.scheduler->schedule(pause, [weak] {
        if (auto l = weak.lock()) {
          l->retryTimer.reset();
          if (!l->ended && !l->stream) l->connect(false);
        }
      });
    }

    // Listens afresh, without a resume token, after losing track of the target's documents.
    void restart() {
      resumeToken.clear();
      docs->reset();  // kept at hand until the fresh result is current: unchanged documents cost nothing
      current = false;
      if (stream) {
        ++generation;  // the old stream's last messages and end are ignored
        stream->stop();
        stream.reset();
      }
      connect(false);
    }

    void stop() {
      ended = true;
      if (stream) stream->stop();
      stream.reset();
      if (retryTimer) shared().options.scheduler->cancel(*retryTimer);
      retryTimer.reset();
      std::vector<std::function<void()>> waiting;
      for (auto& [target, sync] : syncs)
        for (auto& fn : sync.done) waiting.push_back(std::move(fn));
      syncs.clear();
      for (auto& fn : waiting) shared().hub->post(std::move(fn));  // never inside the caller's call
    }

    void fail(const FirestoreException& e) {
      if (ended) return;
      stop();
      std::shared_ptr<Listener> self = shared_from_this();
      if (auto owner = set.lock()) owner->listeners.erase(id);
      shared().hub->post([self, e] {
        if (self->onError) self->onError(e);
      });
    }

    // ---- messages

    void handle(const wire::ListenResponse& m) {
      qCDebug(lcListen).noquote() << "listener" << id
                                  << QString::fromStdString(m.ShortDebugString()).left(300);
      switch (m.response_type_case()) {
        case wire::ListenResponse::kTargetChange:
          targetChange(m.target_change());
          break;
        case wire::ListenResponse::kDocumentChange: {
          const auto& c = m.document_change();
          if (hasTarget(c.target_ids(), kTarget)) {
            try {
              docs->put(c.document());
            } catch (const FirestoreException& e) {
              fail(e);
            }
          } else if (hasTarget(c.removed_target_ids(), kTarget)) {
            docs->remove(c.document().name());
          }
          break;
        }
        case wire::ListenResponse::kDocumentDelete:
          if (hasTarget(m.document_delete().removed_target_ids(), kTarget))
            docs->remove(m.document_delete().document());
          break;
        case wire::ListenResponse::kDocumentRemove:
          if (hasTarget(m.document_remove().removed_target_ids(), kTarget))
            docs->remove(m.document_remove().document());
          break;
        case wire::ListenResponse::kFilter:
          if (m.filter().target_id() == kTarget &&
              static_cast<std::size_t>(m.filter().count()) != docs->size())
            restart();
          break;
        case wire::ListenResponse::RESPONSE_TYPE_NOT_SET:
          break;
      }
    }

    void targetChange(const v1::TargetChange& tc) {
      const auto& ids = tc.target_ids();
      switch (tc.target_change_type()) {
        case v1::TargetChange::NO_CHANGE:
          if (ids.empty() && tc.has_read_time()) {
            if (!tc.resume_token().empty()) resumeToken = tc.resume_token();
            consistentPoint();
            return;
          }
          break;
        case v1::TargetChange::ADD:
          break;
        case v1::TargetChange::CURRENT:
          if (hasTarget(ids, kTarget)) current = true;
          for (int t : ids)
            if (auto it = syncs.find(t); it != syncs.end()) it->second.current = true;
          break;
        case v1::TargetChange::RESET:
          if (hasTarget(ids, kTarget)) docs->reset();  // the documents that still match come again
          break;
        case v1::TargetChange::REMOVE:
          if (tc.has_cause() && tc.cause().code() != 0) {
            if (hasTarget(ids, kTarget) || ids.empty()) {
              fail(toException(tc.cause().code(), tc.cause().message()));
              return;
            }
          }
          if (hasTarget(ids, kTarget)) {
            restart();  // the server dropped the target without a reason: listen again
            return;
          }
          for (int t : ids) {
            // A sync target refused or dropped: its waiters learn nothing more from it.
            if (auto it = syncs.find(t); it != syncs.end()) {
              auto done = std::move(it->second.done);
              syncs.erase(it);
              for (auto& fn : done) shared().hub->post(std::move(fn));
            }
          }
          return;
        default:
          break;
      }
      if (hasTarget(ids, kTarget) && !tc.resume_token().empty()) resumeToken = tc.resume_token();
    }

    void consistentPoint() {
      if (!current) return;
      failures = 0;
      tokenRefreshed = false;
      std::optional<QuerySnapshot> changed = docs->take();
      std::vector<std::function<void()>> synced;
      for (auto it = syncs.begin(); it != syncs.end();) {
        if (!it->second.current) {
          ++it;
          continue;
        }
        if (stream) stream->send(removeTarget(it->first));
        for (auto& fn : it->second.done) synced.push_back(std::move(fn));
        it = syncs.erase(it);
      }
      if (!changed && synced.empty()) return;
      // Delivered on a later turn, and after the writes of this process in flight have returned to their
      // callers (see WriteGate).
      std::weak_ptr<Listener> weak = weak_from_this();
      auto deliver = [weak, changed = std::move(changed), synced = std::move(synced)] {
        if (auto l = weak.lock(); l && changed && !l->ended && l->onNext) l->onNext(*changed);
        for (const auto& fn : synced) fn();
      };
      std::shared_ptr<Hub> hub = shared().hub;
      if (shared().gate->open())
        hub->post(std::move(deliver));
      else
        shared().gate->whenOpen(
            [hub, deliver = std::move(deliver)]() mutable { hub->post(std::move(deliver)); });
    }

    void requestSync(std::function<void()> done) {
      if (ended) {
        shared().hub->post(std::move(done));
        return;
      }
      const int target = nextSyncTarget++;
      qCDebug(lcListen) << "listener" << id << "sync target" << target
                        << (stream ? "sent" : "waits for a stream");
      syncs[target].done.push_back(std::move(done));
      if (stream) stream->send(addTarget(target, false));
    }
  };

  std::weak_ptr<Shared> shared;  // the listeners hold it; the store holds this set
  std::map<std::uint64_t, std::shared_ptr<Listener>> listeners;
  std::uint64_t nextId = 1;
};

ListenerSet::ListenerSet(std::shared_ptr<Shared> shared) : impl_(std::make_shared<Impl>()) {
  impl_->shared = std::move(shared);
}

ListenerSet::~ListenerSet() { closeAll(); }

ListenerRegistration ListenerSet::add(QuerySpec querySpec, SnapshotCallback onNext, ErrorCallback onError) {
  auto l = std::make_shared<Impl::Listener>();
  l->s = impl_->shared.lock();
  if (!l->s) throw FirestoreException(code::kCancelled, QStringLiteral("The store was closed."));
  l->set = impl_;
  l->id = impl_->nextId++;
  std::string parent;
  encodeQuery(querySpec, l->s->names, l->query.mutable_structured_query(), &parent);
  l->query.set_parent(parent);
  l->docs.emplace(std::move(querySpec), l->s->names);
  l->onNext = std::move(onNext);
  l->onError = std::move(onError);
  impl_->listeners.emplace(l->id, l);
  l->connect(false);
  std::weak_ptr<Impl::Listener> weak = l;
  return ListenerRegistration([weak] {
    if (auto l = weak.lock()) {
      l->stop();
      if (auto owner = l->set.lock()) owner->listeners.erase(l->id);
    }
  });
}

namespace {

// Waits until `count` callbacks have been called (on the owner's thread).
class Countdown {
 public:
  explicit Countdown(int count) : state_(std::make_shared<State>()) { state_->left = count; }
  std::function<void()> arrive() {
    std::shared_ptr<State> s = state_;
    return [s] {
      if (--s->left == 0 && s->waiter) std::exchange(s->waiter, nullptr).resume();
    };
  }
  bool await_ready() const noexcept { return state_->left <= 0; }
  void await_suspend(std::coroutine_handle<> h) { state_->waiter = h; }
  void await_resume() const noexcept {}

 private:
  struct State {
    int left = 0;
    std::coroutine_handle<> waiter;
  };
  std::shared_ptr<State> state_;
};

}  // namespace

QCoro::Task<void> ListenerSet::sync() {
  std::shared_ptr<Impl> impl = impl_;
  std::vector<std::shared_ptr<Impl::Listener>> all;
  for (const auto& [id, l] : impl->listeners) all.push_back(l);
  Countdown countdown(static_cast<int>(all.size()));
  for (const auto& l : all) l->requestSync(countdown.arrive());
  co_await countdown;
}

void ListenerSet::closeAll() {
  auto listeners = std::move(impl_->listeners);
  impl_->listeners.clear();
  for (auto& [id, l] : listeners) l->stop();
}

}  // namespace firestore::cloud
