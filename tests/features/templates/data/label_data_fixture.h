#pragma once

// Shared by the template and fichela data tests: an embedded store on a temporary SQLite file, a fault
// injector in front of it, and recorders for tasks and streams.
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "features/templates/domain/label_dimensions.h"
#include "features/templates/domain/template_variable.h"
#include "platform/cells/stream.h"
#include "platform/firebase/fault_injecting_firestore.h"
#include "platform/firebase/firebase_app.h"
#include "support/test_support.h"

namespace labeltest {

// The text of the exception a task ends with, with its type: "TemplateException: ...". Empty on success.
template <typename Task>
std::string failureOf(Task&& task) {
  try {
    testsupport::run(std::forward<Task>(task));
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

// Runs the task and gives the exception of type E it ended with (none when it ended otherwise).
template <typename E, typename Task>
std::optional<E> thrown(Task&& task) {
  try {
    testsupport::run(std::forward<Task>(task));
  } catch (const E& e) {
    return e;
  } catch (...) {
  }
  return std::nullopt;
}

// Everything a stream delivered: values and error texts, in order.
template <typename T>
class StreamRecorder {
 public:
  using Event = std::variant<T, std::string>;

  explicit StreamRecorder(const cells::Stream<T>& stream) {
    subscription_ = stream.listen([this](const T& v) { events.push_back(v); },
                                  [this](const std::exception_ptr& e) {
                                    try {
                                      std::rethrow_exception(e);
                                    } catch (const std::exception& ex) {
                                      events.push_back(std::string(ex.what()));
                                    }
                                  });
  }

  bool waitFor(std::size_t count) {
    return testsupport::waitUntil([&] { return events.size() >= count; });
  }
  const T& valueAt(std::size_t i) const { return std::get<T>(events.at(i)); }
  bool isError(std::size_t i) const { return std::holds_alternative<std::string>(events.at(i)); }
  const std::string& errorAt(std::size_t i) const { return std::get<std::string>(events.at(i)); }
  void cancel() { subscription_.cancel(); }

  std::vector<Event> events;

 private:
  cells::Subscription subscription_;
};

class LabelDataTest : public ::testing::Test {
 protected:
  // Opened in the constructor, so that fixtures can build repositories as members.
  LabelDataTest()
      : app(open(dir)), faults(std::make_unique<firestore::FaultInjectingFirestore>(app->firestore())) {}
  void TearDown() override { testsupport::drainEvents(); }

  firestore::Firestore& store() { return app->firestore(); }

  firestore::DocumentSnapshot doc(const QString& path) { return testsupport::run(store().doc(path).get()); }
  std::size_t count(const QString& collectionPath) {
    return testsupport::run(store().collection(collectionPath).get()).size();
  }
  void put(const QString& path, firestore::Map data) {
    testsupport::run(store().doc(path).set(std::move(data)));
  }

  static std::shared_ptr<firebase::FirebaseApp> open(const QTemporaryDir& dir) {
    firebase::EmbeddedSettings s;
    s.databasePath = dir.filePath(QStringLiteral("marvilo.db"));
    s.hashLimits = firebaseauth::PasswordHashLimits::minimum();
    return testsupport::run(firebase::FirebaseApp::openEmbedded(s));
  }

  QTemporaryDir dir;
  std::shared_ptr<firebase::FirebaseApp> app;
  std::unique_ptr<firestore::FaultInjectingFirestore> faults;
};

inline templates::LabelDimensions mmDimensions(double widthMm, double heightMm, int dpmm = 8) {
  return templates::LabelDimensions{widthMm / templates::LabelDimensions::kMmPerInch,
                                    heightMm / templates::LabelDimensions::kMmPerInch, dpmm};
}

}  // namespace labeltest
