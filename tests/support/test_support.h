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
// QCoro 0.8's waitFor never returns when the awaited task throws (its loop is left running), so the
// failure is caught inside the awaited coroutine and rethrown outside.
template <typename T>
QCoro::Task<std::optional<T>> capture(QCoro::Task<T> task, std::exception_ptr& error) {
  try {
    co_return co_await std::move(task);
  } catch (...) {
    error = std::current_exception();
  }
  co_return std::nullopt;
}
inline QCoro::Task<bool> capture(QCoro::Task<void> task, std::exception_ptr& error) {
  try {
    co_await std::move(task);
  } catch (...) {
    error = std::current_exception();
  }
  co_return true;
}
}  // namespace detail

// Runs a coroutine to completion in a nested event loop and returns its value (or rethrows).
template <typename T>
T run(QCoro::Task<T>&& task) {
  std::exception_ptr error;
  std::optional<T> result = QCoro::waitFor(detail::capture(std::move(task), error));
  if (error) std::rethrow_exception(error);
  return std::move(*result);
}
inline void run(QCoro::Task<void>&& task) {
  std::exception_ptr error;
  QCoro::waitFor(detail::capture(std::move(task), error));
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
