#pragma once

#include <cstdint>
#include <variant>

#include <QByteArray>

namespace sqlite {

// Text as SQL holds it: UTF-8 bytes.
struct Text {
  QByteArray utf8;
  friend bool operator==(const Text&, const Text&) = default;
};

// A value bound to or read from SQL.
using Value = std::variant<std::monostate, std::int64_t, double, Text, QByteArray>;

}  // namespace sqlite
