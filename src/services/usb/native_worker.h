#pragma once

// Runs blocking native calls (spooler, CUPS, libusb) off the UI thread. Jobs with the same key (the
// device's canonical identifier) run one at a time in the order given; each result or error is handed
// back to the thread that created the worker, where the awaiting coroutine resumes.
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <type_traits>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QThreadPool>

namespace usb {

class NativeWorker {
 public:
  NativeWorker();
  // Waits for jobs already running; callers must not destroy the worker while a print awaits it.
  ~NativeWorker();
  NativeWorker(const NativeWorker&) = delete;
  NativeWorker& operator=(const NativeWorker&) = delete;

  template <typename T>
  QCoro::Task<T> run(QString key, std::function<T()> job) {
    JobAwaiter<T> awaiter{this, std::move(key), std::move(job)};
    if constexpr (std::is_void_v<T>) {
      co_await awaiter;
    } else {
      co_return co_await awaiter;
    }
  }

 private:
  template <typename T>
  struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    T take() {
      if (error) std::rethrow_exception(error);
      return std::move(*value);
    }
  };

  template <typename T>
  struct JobAwaiter {
    NativeWorker* worker;
    QString key;
    std::function<T()> job;
    std::conditional_t<std::is_void_v<T>, std::exception_ptr, Outcome<T>> outcome{};

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
      worker->post(key, [this, h] {
        try {
          if constexpr (std::is_void_v<T>) {
            job();
          } else {
            outcome.value.emplace(job());
          }
        } catch (...) {
          if constexpr (std::is_void_v<T>) {
            outcome = std::current_exception();
          } else {
            outcome.error = std::current_exception();
          }
        }
        worker->resumeOnOwnerThread(h);
      });
    }
    T await_resume() {
      if constexpr (std::is_void_v<T>) {
        if (outcome) std::rethrow_exception(outcome);
      } else {
        return outcome.take();
      }
    }
  };

  void post(const QString& key, std::function<void()> job);
  void drain(const QString& key);
  void resumeOnOwnerThread(std::coroutine_handle<> h);

  QThreadPool pool_;
  QObject context_;  // lives on the creating thread
  std::mutex mutex_;
  std::map<QString, std::deque<std::function<void()>>> queues_;  // a key present = its jobs are running
};

}  // namespace usb
