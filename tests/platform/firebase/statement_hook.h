#pragma once

// A hook into every SQLite connection opened while it lives, for tests that need another connection's commit
// (or a pause) at one exact moment of the store's work.
#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <functional>

#include <QCoreApplication>
#include <QThread>

namespace firestoretest {

// Runs `action` once, on the connection's own thread, just before a statement whose text holds `marker`
// starts on a connection opened while this lives (on the UI thread, or on a worker). A statement's trace
// comes before it takes its snapshot of the file, so the action stands for another connection's commit
// landing at that moment.
class BeforeStatement {
 public:
  BeforeStatement() {
    instance_ = this;
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&install));
  }
  ~BeforeStatement() {
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&install));
    instance_ = nullptr;
  }
  void arm(const char* marker, bool onWorker, std::function<void()> action) {
    marker_ = marker;
    onWorker_ = onWorker;
    action_ = std::move(action);
    armed_ = true;
  }
  bool fired() const { return fired_; }

 private:
  static int install(sqlite3* db, const char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &trace, nullptr);
    return SQLITE_OK;
  }
  static int trace(unsigned, void*, void* statement, void*) {
    BeforeStatement* self = instance_;
    if (!self || !self->armed_) return 0;
    const bool onWorker = QThread::currentThread() != QCoreApplication::instance()->thread();
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    if (onWorker != self->onWorker_ || !sql || !std::strstr(sql, self->marker_)) return 0;
    if (self->fired_.exchange(true)) return 0;
    self->action_();
    return 0;
  }

  static inline std::atomic<BeforeStatement*> instance_{nullptr};
  std::atomic<bool> armed_{false};
  std::atomic<bool> fired_{false};
  const char* marker_ = "";
  bool onWorker_ = false;
  std::function<void()> action_;
};

}  // namespace firestoretest
