#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

#include <QCoroTask>
#include <QString>
#include <QStringList>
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

// Turns the mouse wheel by `notches` (positive: away from the user) over `widget` at `pos` (its centre when
// not given), delivered as the window system delivers it: to the window, which finds the widget under the
// pointer, then to Qt's wheel handling (focus by wheel, propagation to the parents, filters).
void wheel(QWidget* widget, int notches, std::optional<QPoint> pos = std::nullopt);

// The visible controls under `root` (buttons, fields, drop-downs) that a parent or the window cuts on the
// left or the right: pushed aside by a long text, or not fitting a small window. Each is named by its
// object name or text. Controls scrolled out of sight vertically do not count.
QStringList controlsCutSideways(QWidget* root);

// Writes a capture of `widget` to <build>/test-output/screenshots/<name>.png; returns the path.
QString saveScreenshot(QWidget* widget, const QString& name);

// Folder of test fixtures: tests/<relative>.
QString fixturePath(const QString& relative);

}  // namespace testsupport
