#pragma once

// A front-to-back reader that turns any byte string into structured input (texts, numbers, stored values),
// so that every mutation of the fuzzer is a valid input and the targets spend their time in the code under
// test, not in rejecting malformed framing. Reads past the end give zeros. fuzz/seeds.py writes inputs in
// this form for the seed corpora; keep the two in step.
//
//   byte        u8
//   text        length byte L; L < 0x80: L bytes of UTF-8; otherwise (L & 0x7f) UTF-16 units, little-endian
//               (lone surrogates and NUL included)
//   word        byte k; k < 0xC0: vocabulary[k % size]; otherwise a text
//   value       kind byte % 10: 0 null, 1 bool (byte & 1), 2 whole (8 bytes LE), 3 small whole (1 signed
//               byte), 4 double (8 bytes LE, raw bits), 5 timestamp (8 bytes LE seconds, 4 bytes LE
//               nanoseconds mod 10^9), 6 word, 7 list (count byte, values), 8 map, 9 server-timestamp
//               placeholder
//   map         count byte, then count pairs of word (the key) and value
// Lists and maps nest at most maxDepth levels (Cloud Firestore's 20 unless told); deeper ones read as null.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include <QString>
#include <QStringList>

#include "platform/firebase/value.h"

namespace fuzzing {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size, QStringList vocabulary = {}, int maxDepth = 20)
      : data_(data), size_(size), vocabulary_(std::move(vocabulary)), maxDepth_(maxDepth) {}

  bool atEnd() const { return pos_ >= size_; }

  std::uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }

  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{u8()} << (8 * i);
    return v;
  }

  std::uint64_t u64() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= std::uint64_t{u8()} << (8 * i);
    return v;
  }

  QString text() {
    const std::uint8_t length = u8();
    if (length < 0x80) {
      const std::size_t n = std::min<std::size_t>(length, size_ - std::min(pos_, size_));
      const QString s =
          QString::fromUtf8(reinterpret_cast<const char*>(data_ + pos_), static_cast<qsizetype>(n));
      pos_ += n;
      return s;
    }
    QString s;
    for (int i = 0; i < (length & 0x7f) && !atEnd(); ++i) {
      const std::uint16_t lo = u8();
      const std::uint16_t hi = u8();
      s.append(QChar(static_cast<char16_t>(lo | (hi << 8))));
    }
    return s;
  }

  // The rest of the input as UTF-8 text.
  QString restAsUtf8() {
    const std::size_t from = std::min(pos_, size_);
    pos_ = size_;
    return QString::fromUtf8(reinterpret_cast<const char*>(data_ + from),
                             static_cast<qsizetype>(size_ - from));
  }

  // The rest of the input as UTF-16 units, little-endian; an odd last byte is dropped.
  QString restAsUtf16() {
    QString s;
    while (size_ - std::min(pos_, size_) >= 2) {
      const std::uint16_t lo = u8();
      const std::uint16_t hi = u8();
      s.append(QChar(static_cast<char16_t>(lo | (hi << 8))));
    }
    pos_ = size_;
    return s;
  }

  QString word() {
    const std::uint8_t k = u8();
    if (k < 0xC0 && !vocabulary_.isEmpty()) return vocabulary_[k % vocabulary_.size()];
    return text();
  }

  firestore::Value value(int depth = 0) {
    using firestore::Value;
    switch (u8() % 10) {
      case 0:
        return Value();
      case 1:
        return Value((u8() & 1) != 0);
      case 2:
        return Value(static_cast<std::int64_t>(u64()));
      case 3:
        return Value(static_cast<std::int64_t>(static_cast<std::int8_t>(u8())));
      case 4: {
        const std::uint64_t bits = u64();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return Value(d);
      }
      case 5: {
        firestore::Timestamp t;
        t.seconds = static_cast<std::int64_t>(u64());
        t.nanoseconds = static_cast<std::int32_t>(u32() % 1'000'000'000u);
        return Value(t);
      }
      case 6:
        return Value(word());
      case 7: {
        if (depth >= maxDepth_) return Value();
        firestore::List list;
        const int count = u8();
        for (int i = 0; i < count && !atEnd(); ++i) list.push_back(value(depth + 1));
        return Value(std::move(list));
      }
      case 8:
        if (depth >= maxDepth_) return Value();
        return Value(map(depth + 1));
      default:
        return Value::serverTimestamp();
    }
  }

  firestore::Map map(int depth = 0) {
    firestore::Map m;
    const int count = u8();
    for (int i = 0; i < count && !atEnd(); ++i) {
      const QString key = word();
      m.set(key, value(depth));
    }
    return m;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  QStringList vocabulary_;
  int maxDepth_;
};

}  // namespace fuzzing
