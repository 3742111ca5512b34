#pragma once

// Runs a coroutine to completion and rethrows its failure. QCoro 0.8's waitFor never ends its nested
// loop when the awaited task throws, so failures are caught inside a wrapper task first.
#include <exception>
#include <optional>
#include <ostream>

#include <QCoroTask>
#include <QString>

namespace usbtest {

namespace detail {

template <typename T>
QCoro::Task<std::optional<T>> catching(QCoro::Task<T> task, std::exception_ptr* error) {
  try {
    co_return co_await std::move(task);
  } catch (...) {
    *error = std::current_exception();
  }
  co_return std::nullopt;
}

inline QCoro::Task<bool> catchingVoid(QCoro::Task<void> task, std::exception_ptr* error) {
  try {
    co_await std::move(task);
  } catch (...) {
    *error = std::current_exception();
  }
  co_return true;
}

}  // namespace detail

template <typename T>
T run(QCoro::Task<T>&& task) {
  std::exception_ptr error;
  if constexpr (std::is_void_v<T>) {
    QCoro::waitFor(detail::catchingVoid(std::move(task), &error));
    if (error) std::rethrow_exception(error);
  } else {
    auto value = QCoro::waitFor(detail::catching<T>(std::move(task), &error));
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
}

}  // namespace usbtest

// Readable QString values in assertion messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
