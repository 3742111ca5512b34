#pragma once

#include <concepts>
#include <exception>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

#include <QString>

namespace cells {

// Thrown by AsyncValue::value() while the value is still loading.
class ValueNotReady : public std::logic_error {
 public:
  ValueNotReady() : std::logic_error("the value is still loading") {}
};

// The text of an error: what() of a std::exception (our exceptions carry their finished sentence there),
// otherwise a fixed fallback.
QString errorText(const std::exception_ptr& error);

// The state of a future, stream or asynchronous notifier cell: loading, data or error.
//
// Two states are equal when both are loading, both hold equal data (T's operator==), or both hold the very
// same error object (identity of the exception_ptr): a new failure is a change even when its text repeats.
// T without operator== never compares equal, so every set of such data notifies.
// AsyncValue<void> carries no payload (for a notifier whose state is just idle / loading / failed).
template <typename T>
class AsyncValue {
 public:
  using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

  struct Error {
    std::exception_ptr exception;
    QString message;
  };

  // Loading.
  AsyncValue() = default;

  static AsyncValue loading() { return AsyncValue(); }
  template <typename... A>
  static AsyncValue data(A&&... value) {
    AsyncValue v;
    v.state_.template emplace<1>(std::forward<A>(value)...);
    return v;
  }
  static AsyncValue error(std::exception_ptr e) {
    AsyncValue v;
    QString message = errorText(e);
    v.state_.template emplace<2>(Error{std::move(e), std::move(message)});
    return v;
  }
  template <typename E>
  requires std::derived_from<E, std::exception>
  static AsyncValue error(E e) { return error(std::make_exception_ptr(std::move(e))); }

  bool isLoading() const { return state_.index() == 0; }
  bool hasValue() const { return state_.index() == 1; }
  bool hasError() const { return state_.index() == 2; }

  // The data; rethrows the error of an error state; throws ValueNotReady while loading.
  const Value& value() const {
    if (hasError()) std::rethrow_exception(std::get<2>(state_).exception);
    if (isLoading()) throw ValueNotReady();
    return std::get<1>(state_);
  }
  // The data, or null while loading or failed.
  const Value* valueOrNull() const { return hasValue() ? &std::get<1>(state_) : nullptr; }
  Value valueOr(Value fallback) const { return hasValue() ? std::get<1>(state_) : std::move(fallback); }

  std::exception_ptr error() const { return hasError() ? std::get<2>(state_).exception : nullptr; }
  QString errorMessage() const { return hasError() ? std::get<2>(state_).message : QString(); }

  friend bool operator==(const AsyncValue& a, const AsyncValue& b) {
    if (a.state_.index() != b.state_.index()) return false;
    switch (a.state_.index()) {
      case 1:
        if constexpr (std::equality_comparable<Value>) {
          return std::get<1>(a.state_) == std::get<1>(b.state_);
        } else {
          return false;
        }
      case 2:
        return std::get<2>(a.state_).exception == std::get<2>(b.state_).exception;
      default:
        return true;
    }
  }

 private:
  std::variant<std::monostate, Value, Error> state_;
};

}  // namespace cells
