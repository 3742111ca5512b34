/*
 * Lets a test hold a coroutine at a co_await and release it with a value or an exception. Awaiting
 * stores the coroutine's handle unless a result is already there; complete and fail store the
 * result first, then resume the coroutine inside the call.
 */
#pragma once

#include <coroutine>
#include <exception>
#include <optional>
#include <utility>

// A value a coroutine awaits until the test hands it over.
template <typename T>
class Pending {
 public:
  struct Awaiter {
    Pending* p;
    bool await_ready() const noexcept { return p->value_ || p->error_; }
    // There is room for one waiting coroutine: a second one suspending here would replace the
    // first, which would then not be resumed.
    void await_suspend(std::coroutine_handle<> h) { p->waiter_ = h; }
    T await_resume() {
      if (p->error_) std::rethrow_exception(p->error_);
      return *p->value_;
    }
  };
  Awaiter operator co_await() { return Awaiter{this}; }

  void complete(T v) {
    value_ = std::move(v);
    // The handle is cleared before resuming, so that a second call cannot resume the same
    // suspension again.
    if (auto h = std::exchange(waiter_, nullptr)) h.resume();
  }
  void fail(std::exception_ptr e) {
    error_ = std::move(e);
    if (auto h = std::exchange(waiter_, nullptr)) h.resume();
  }
  bool awaited() const { return static_cast<bool>(waiter_); }

 private:
  std::optional<T> value_;
  std::exception_ptr error_;
  std::coroutine_handle<> waiter_;
};
