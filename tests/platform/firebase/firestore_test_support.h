#pragma once

// Helpers for tests of store clients: outcomes of failing tasks, a live-query recorder, and the environment a
// backend gives the conformance suite.
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "platform/firebase/embedded/embedded_firestore.h"
#include "platform/firebase/firestore.h"
#include "platform/time/scheduler.h"
#include "support/test_support.h"

namespace firestore {
// Readable values in test failures.
inline void PrintTo(const Value& v, std::ostream* os) { *os << debugString(v).toStdString(); }
inline void PrintTo(const Map& m, std::ostream* os) { *os << debugString(Value(m)).toStdString(); }
}  // namespace firestore

namespace firestoretest {

// How a task ended: its Firestore code and message, or the text of another exception.
struct Outcome {
  bool ok = false;
  bool firestoreError = false;
  QString code;
  QString message;
  std::string what;
};

template <typename T>
QCoro::Task<Outcome> catchOutcome(QCoro::Task<T> task) {
  Outcome out;
  try {
    co_await std::move(task);
    out.ok = true;
  } catch (const firestore::FirestoreException& e) {
    out.firestoreError = true;
    out.code = e.code();
    out.message = e.message();
    out.what = e.what();
  } catch (const std::exception& e) {
    out.what = e.what();
  }
  co_return out;
}

// Runs `task` to its end and tells how it ended (an exception from a task nobody awaits would be lost).
template <typename T>
Outcome outcome(QCoro::Task<T>&& task) {
  return testsupport::run(catchOutcome(std::move(task)));
}

// Records what a live query delivers.
struct Recorder {
  std::vector<firestore::QuerySnapshot> events;
  std::vector<firestore::FirestoreException> errors;
  firestore::ListenerRegistration registration;

  void listen(const firestore::Query& q) {
    registration =
        q.addSnapshotListener([this](const firestore::QuerySnapshot& s) { events.push_back(s); },
                              [this](const firestore::FirestoreException& e) { errors.push_back(e); });
  }
  // Ids of the last event's documents, in order.
  QStringList lastIds() const {
    QStringList ids;
    if (!events.empty())
      for (const auto& d : events.back().docs) ids << d.id;
    return ids;
  }
};

inline QStringList idsOf(const firestore::QuerySnapshot& s) {
  QStringList ids;
  for (const auto& d : s.docs) ids << d.id;
  return ids;
}

// What a backend gives the conformance suite: two clients on one database (standing for two users on two
// machines; the same client twice where the backend has only one) and a way to let a write of one reach the
// other's live queries.
class StoreEnvironment {
 public:
  virtual ~StoreEnvironment() = default;
  virtual firestore::Firestore& first() = 0;
  virtual firestore::Firestore& second() = 0;
  // Lets pending changes reach live queries and their events be delivered.
  virtual void propagate() = 0;
  // Lets some time pass for waits on the backend's clock (a transaction's pause before it runs again).
  virtual void letTimePass() { testsupport::drainEvents(); }
};

namespace detail {
template <typename T>
QCoro::Task<void> settle(QCoro::Task<T> task, std::optional<T>& out, std::exception_ptr& error, bool& done) {
  try {
    out.emplace(co_await std::move(task));
  } catch (...) {
    error = std::current_exception();
  }
  done = true;
}
}  // namespace detail

// Runs `task` to its end, letting the environment's time pass while it waits.
template <typename T>
T runLettingTimePass(StoreEnvironment& env, QCoro::Task<T>&& task) {
  std::optional<T> out;
  std::exception_ptr error;
  bool done = false;
  QCoro::Task<void> waiting = detail::settle(std::move(task), out, error, done);
  while (!done) env.letTimePass();
  if (error) std::rethrow_exception(error);
  return std::move(*out);
}

template <typename T>
Outcome outcomeLettingTimePass(StoreEnvironment& env, QCoro::Task<T>&& task) {
  return runLettingTimePass(env, catchOutcome(std::move(task)));
}

struct BackendCase {
  std::string name;
  std::function<std::unique_ptr<StoreEnvironment>()> make;
  // Cases the backend cannot meet, by test name, each with the reason: they are skipped with it, so the
  // report names them instead of hiding them. A backend lists here only what its engine cannot do.
  std::map<std::string, std::string> unmet = {};
};
inline void PrintTo(const BackendCase& c, std::ostream* os) { *os << c.name; }

// The embedded backend on a fresh file, with a fake clock and scheduler driving its polling.
class EmbeddedEnvironment final : public StoreEnvironment {
 public:
  static constexpr std::chrono::milliseconds kPoll{100};

  // `watchWrites` on (as the application runs it): other connections' writes wake the store through a watch
  // of its file, and the steady poll runs only after such a notice (otherwise every kIdlePoll); off: the
  // steady poll alone.
  static constexpr std::chrono::milliseconds kIdlePoll{6'000};
  explicit EmbeddedEnvironment(bool twoConnections, bool watchWrites = true) : watchWrites_(watchWrites) {
    a_ = openClient();
    if (twoConnections) b_ = openClient();
  }

  std::unique_ptr<firestore::EmbeddedFirestore> openClient() {
    firestore::EmbeddedOptions o;
    o.databasePath = path();
    o.clock = &clock;
    o.scheduler = &scheduler;
    o.pollInterval = kPoll;
    o.watchWrites = watchWrites_;
    o.idlePollInterval = kIdlePoll;
    // The check of the file that opening starts may hold it for a moment; the busy retries wait on the fake
    // scheduler, so time must pass for them.
    auto store = runLettingTimePass(*this, firestore::EmbeddedFirestore::open(o));
    testsupport::run(store->checked());  // so that no write waits for the check of the file
    return store;
  }

  QString path() const { return dir_.filePath(QStringLiteral("store.db")); }
  firestore::Firestore& first() override { return *a_; }
  firestore::Firestore& second() override { return b_ ? *b_ : *a_; }
  firestore::EmbeddedFirestore& embeddedFirst() { return *a_; }
  void propagate() override {
    testsupport::drainEvents();
    scheduler.advance(kPoll);
    testsupport::drainEvents();
  }
  void letTimePass() override {
    testsupport::drainEvents();
    scheduler.advance(std::chrono::milliseconds(1));
  }
  void closeAll() {
    b_.reset();
    a_.reset();
  }

  timekit::FakeClock clock;
  timekit::FakeScheduler scheduler{clock};

 private:
  bool watchWrites_ = true;
  QTemporaryDir dir_;
  std::unique_ptr<firestore::EmbeddedFirestore> a_;
  std::unique_ptr<firestore::EmbeddedFirestore> b_;
};

}  // namespace firestoretest
