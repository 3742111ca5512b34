#pragma once

// A scripted Cloud Firestore gRPC server on 127.0.0.1, for what the emulator never does: fail a call with a
// chosen status (UNAUTHENTICATED, ABORTED ...), never answer, and play a Listen stream message by message
// (deltas, removals, existence filters, a stream that breaks). It records every call with its headers.
//
// Reads answer every document as missing and queries as empty; commits succeed; unless the test queued
// another behaviour for the method. Handlers run on gRPC's threads; the test thread only talks to the
// server through its thread-safe methods.
#include <grpcpp/grpcpp.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "google/firestore/v1/firestore.grpc.pb.h"

namespace firestoretest {

namespace v1 = google::firestore::v1;

class FakeFirestoreServer final : public v1::Firestore::CallbackService {
 public:
  FakeFirestoreServer();
  ~FakeFirestoreServer() override;

  QString address() const { return address_; }

  struct Call {
    std::string method;  // "Commit", "BatchGetDocuments", "RunQuery", "Listen"
    std::multimap<std::string, std::string> headers;
    std::string request;  // the request as text (the first one, for Listen)
    std::string header(const std::string& name) const;
  };
  std::vector<Call> calls() const;
  int callCount(const std::string& method) const;

  // The next `times` calls of `method` end with `status`; a status of nullopt means they never answer (they
  // end when the client gives up or the server closes).
  void queue(const std::string& method, std::optional<grpc::Status> status, int times = 1);

  class ListenSession;
  // The `index`-th Listen stream (0 first), once it has started; null after `timeout`.
  std::shared_ptr<ListenSession> listen(std::size_t index,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // grpc's reactions
  grpc::ServerWriteReactor<v1::BatchGetDocumentsResponse>* BatchGetDocuments(
      grpc::CallbackServerContext* ctx, const v1::BatchGetDocumentsRequest* request) override;
  grpc::ServerWriteReactor<v1::RunQueryResponse>* RunQuery(grpc::CallbackServerContext* ctx,
                                                           const v1::RunQueryRequest* request) override;
  grpc::ServerUnaryReactor* Commit(grpc::CallbackServerContext* ctx, const v1::CommitRequest* request,
                                   v1::CommitResponse* response) override;
  grpc::ServerBidiReactor<v1::ListenRequest, v1::ListenResponse>* Listen(
      grpc::CallbackServerContext* ctx) override;

 private:
  // What the next call of `method` does: an answer, or silence (nullopt).
  std::optional<grpc::Status> next(const std::string& method);
  void record(const std::string& method, grpc::CallbackServerContext* ctx, const std::string& request);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Call> calls_;
  std::map<std::string, std::deque<std::optional<grpc::Status>>> queued_;
  std::vector<std::shared_ptr<ListenSession>> sessions_;
  std::unique_ptr<grpc::Server> server_;
  QString address_;
};

// One Listen stream, driven by the test.
class FakeFirestoreServer::ListenSession final
    : public grpc::ServerBidiReactor<v1::ListenRequest, v1::ListenResponse> {
 public:
  explicit ListenSession(grpc::CallbackServerContext* ctx);

  // The client's requests so far (add_target, remove_target).
  std::vector<v1::ListenRequest> requests() const;
  bool waitForRequests(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  void send(v1::ListenResponse response);
  // Ends the stream with `status` once what was sent has gone out.
  void end(grpc::Status status);
  // Whether the stream has ended (by end(), or because the client cancelled it).
  bool done() const;
  bool cancelledByClient() const;

  // Messages as the server writes them.
  static v1::ListenResponse targetChange(v1::TargetChange::TargetChangeType type, std::vector<int> targets,
                                         const std::string& resumeToken = {});
  static v1::ListenResponse consistent(const std::string& resumeToken = {});  // global NO_CHANGE
  static v1::ListenResponse documentChange(const std::string& name, std::int64_t n, std::vector<int> targets,
                                           std::vector<int> removedTargets = {});

  void OnReadDone(bool ok) override;
  void OnWriteDone(bool ok) override;
  void OnCancel() override;
  void OnDone() override;

 private:
  void finishLocked(std::unique_lock<std::mutex>& lock, grpc::Status status);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  v1::ListenRequest incoming_;
  std::vector<v1::ListenRequest> requests_;
  std::deque<v1::ListenResponse> outgoing_;
  bool writing_ = false;
  std::optional<grpc::Status> pendingEnd_;
  bool finished_ = false;
  bool done_ = false;
  bool cancelled_ = false;
};

}  // namespace firestoretest
