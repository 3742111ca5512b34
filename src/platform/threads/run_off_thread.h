#pragma once

// Work that would block the UI thread (password hashing, checking a whole database file) runs on the global
// thread pool; the coroutine that awaits the returned future resumes on its own thread (QCoro).
#include <exception>
#include <memory>
#include <utility>

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

namespace threads {

// Runs `work` on the global thread pool and gives its result back through the future. What `work` throws is
// rethrown where the future is awaited: escaping a pool thread, it would end the process.
template <typename T, typename F>
QFuture<T> runOffThread(F work) {
  auto promise = std::make_shared<QPromise<T>>();
  QFuture<T> future = promise->future();
  promise->start();
  QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
    try {
      promise->addResult(work());
    } catch (...) {
      promise->setException(std::current_exception());
    }
    promise->finish();
  });
  return future;
}

}  // namespace threads
