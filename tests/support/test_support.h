#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

#include <QCoroTask>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>

namespace testsupport {

namespace detail {
// QCoro 0.8's waitFor never returns when the task throws (its helper coroutine swallows the exception before
// quitting the loop), so the outcome is caught here and rethrown after the loop.
template <typename T>
QCoro::Task<void> captureOutcome(QCoro::Task<T> task, std::optional<T>& value, std::exception_ptr& error) {
  try {
    value.emplace(co_await task);
  } catch (...) {
    error = std::current_exception();
  }
}
inline QCoro::Task<void> captureOutcome(QCoro::Task<void> task, std::exception_ptr& error) {
  try {
    co_await task;
  } catch (...) {
    error = std::current_exception();
  }
}
}  // namespace detail

// Runs a coroutine to completion in a nested event loop and returns its value (or rethrows).
template <typename T>
T run(QCoro::Task<T>&& task) {
  std::optional<T> value;
  std::exception_ptr error;
  QCoro::waitFor(detail::captureOutcome(std::move(task), value, error));
  if (error) std::rethrow_exception(error);
  return std::move(*value);
}
inline void run(QCoro::Task<void>&& task) {
  std::exception_ptr error;
  QCoro::waitFor(detail::captureOutcome(std::move(task), error));
  if (error) std::rethrow_exception(error);
}

// Processes events until `done` holds or `timeout` runs out; returns whether it held.
bool waitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Lets queued events (deferred deliveries, posted calls) run.
void drainEvents();

// Writes a capture of `widget` to <build>/test-output/screenshots/<name>.png; returns the path.
QString saveScreenshot(QWidget* widget, const QString& name);

// Folder of test fixtures: tests/<relative>.
QString fixturePath(const QString& relative);

}  // namespace testsupport
