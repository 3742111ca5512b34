/*
 * Keeps one queue per key and drains each on a pool thread, so one key's jobs run in order while
 * different keys overlap. A drain starts only when post creates the queue and ends by erasing the
 * empty queue; both happen under the mutex, so no posted job is left without a drain.
 */
#include "services/usb/native_worker.h"

#include <QMetaObject>

namespace usb {

NativeWorker::NativeWorker() { pool_.setMaxThreadCount(4); }

// pool_ is declared first and so destroyed last; without this wait a drain could still use mutex_
// and queues_ after they are gone.
NativeWorker::~NativeWorker() { pool_.waitForDone(); }

void NativeWorker::post(const QString& key, std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = queues_.try_emplace(key);
    it->second.push_back(std::move(job));
    if (!inserted) return;  // a drain for this key is running and will take the job
  }
  pool_.start([this, key] { drain(key); });
}

void NativeWorker::drain(const QString& key) {
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(mutex_);
      auto it = queues_.find(key);
      if (it->second.empty()) {
        queues_.erase(it);
        return;
      }
      job = std::move(it->second.front());
      it->second.pop_front();
    }
    // Runs outside the lock, so a slow native call does not hold up post or the drains of other
    // keys.
    job();
  }
}

void NativeWorker::resumeOnOwnerThread(std::coroutine_handle<> h) {
  QMetaObject::invokeMethod(
      &context_, [h] { h.resume(); }, Qt::QueuedConnection);
}

}  // namespace usb
