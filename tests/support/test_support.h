#pragma once

#include <chrono>
#include <functional>

#include <QCoroTask>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>

namespace testsupport {

// Runs a coroutine to completion in a nested event loop and returns its value (or rethrows).
template <typename T>
T run(QCoro::Task<T>&& task) {
  return QCoro::waitFor(std::move(task));
}
inline void run(QCoro::Task<void>&& task) { QCoro::waitFor(std::move(task)); }

// Processes events until `done` holds or `timeout` runs out; returns whether it held.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Lets queued events (deferred deliveries, posted calls) run.
void drainEvents();

// Writes a capture of `widget` to <build>/test-output/screenshots/<name>.png; returns the path.
QString saveScreenshot(QWidget* widget, const QString& name);

// Folder of test fixtures: tests/<relative>.
QString fixturePath(const QString& relative);

}  // namespace testsupport
