#pragma once

// Work that would block the UI thread (password hashing, checking a whole database file) runs on the global
// thread pool; the coroutine that awaits the returned future resumes on its own thread (QCoro).
#include <memory>
#include <utility>

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

namespace threads {

// Runs `work` on the global thread pool and gives its result back through the future.
template <typename T, typename F>
QFuture<T> runOffThread(F work) {
  auto promise = std::make_shared<QPromise<T>>();
  QFuture<T> future = promise->future();
  promise->start();
  QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
    promise->addResult(work());
    promise->finish();
  });
  return future;
}

}  // namespace threads
