/*
 * Writes a value tree to CBOR in one recursive walk and rebuilds it in another. The decoding side
 * keeps a single stream reader whose position all its methods share, so each read must leave it
 * just past the item it consumed. Both walks count the document's own map as level 0 and apply the
 * same depth limit, so whatever is encoded as a document passes the depth check when read.
 * Failures leave as exceptions, and no partial result is returned.
 */
#include "platform/firebase/embedded/document_codec.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <QCborStreamReader>
#include <QCborStreamWriter>

#include "platform/firebase/firestore.h"

namespace firestore::embedded {

namespace {

// Written before every timestamp and the only tag the reader accepts: with another number,
// timestamps already stored could no longer be read.
constexpr quint64 kExtendedTimeTag = 1001;

// `level` is the nesting level of the container holding `v` (0 for the document).
void write(QCborStreamWriter& w, const Value& v, int level) {
  // Only containers add a level, so a plain value inside a list at the limit is still accepted.
  if ((v.isList() || v.isMap()) && level + 1 > kMaxNestingDepth)
    throw FirestoreException(
        code::kInvalidArgument,
        QStringLiteral("Maps and lists are nested deeper than %1 levels.").arg(kMaxNestingDepth));
  switch (v.kind()) {
    case Value::Kind::Null:
      w.append(nullptr);
      return;
    case Value::Kind::Bool:
      w.append(v.asBool());
      return;
    case Value::Kind::Integer:
      // std::int64_t is `long` on some platforms; the cast selects the writer's qint64 overload
      // without ambiguity.
      w.append(static_cast<qint64>(v.asInteger()));
      return;
    case Value::Kind::Double:
      w.append(v.asDouble());
      return;
    case Value::Kind::String:
      w.append(v.asString());
      return;
    case Value::Kind::Timestamp: {
      const Timestamp t = v.asTimestamp();
      // A tag applies to the item that follows it, so it must come right before the map. Seconds 1
      // and nanoseconds 500000000 become tag 1001 over {1: 1, -9: 500000000}.
      w.append(QCborTag(kExtendedTimeTag));
      w.startMap(2);
      w.append(1);
      w.append(static_cast<qint64>(t.seconds));
      w.append(-9);
      w.append(static_cast<qint64>(t.nanoseconds));
      w.endMap();
      return;
    }
    case Value::Kind::List:
      // The count is declared up front, so exactly that many entries must be written before the
      // end call.
      w.startArray(static_cast<quint64>(v.asList().size()));
      for (const auto& e : v.asList()) write(w, e, level + 1);
      w.endArray();
      return;
    case Value::Kind::Map:
      w.startMap(static_cast<quint64>(v.asMap().size()));
      for (const auto& [k, e] : v.asMap()) {
        w.append(k);
        write(w, e, level + 1);
      }
      w.endMap();
      return;
    case Value::Kind::ServerTimestamp:
      throw FirestoreException(code::kInvalidArgument,
                               QStringLiteral("A server-timestamp placeholder cannot be stored as a value."));
  }
}

// Holds references to the bytes and the path, so both must outlive it. `size` caps what a damaged
// length can claim.
struct Decoder {
  Decoder(const QByteArray& bytes, const QString& path)
      : bytes(bytes), r(bytes), size(static_cast<quint64>(bytes.size())), path(path) {}
  const QByteArray& bytes;
  QCborStreamReader r;
  quint64 size;
  const QString& path;

  [[noreturn]] void fail(const QString& what) {
    if (path.isEmpty())
      throw FirestoreException(code::kDataLoss,
                               QStringLiteral("A stored document cannot be read: %1.").arg(what));
    throw FirestoreException(code::kDataLoss,
                             QStringLiteral("The stored document %1 cannot be read: %2.").arg(path, what));
  }

  void advance() {
    if (!r.next()) fail(QStringLiteral("truncated or malformed data"));
  }

  QString readText() {
    // Must be asked before the first readString(), which moves the reader off the item's header.
    const bool markFirst = textStartsWithByteOrderMark();
    QString s;
    auto part = r.readString();
    // Text arrives in parts. The call that reports the end also moves the reader to the next item,
    // so no advance() follows.
    while (part.status == QCborStreamReader::Ok) {
      s += part.data;
      part = r.readString();
    }
    if (part.status == QCborStreamReader::Error) fail(QStringLiteral("malformed text"));
    // The reader's UTF-8 decoding drops one leading byte-order mark; a text that began with U+FEFF keeps it.
    if (markFirst) s.prepend(QChar(0xFEFF));
    return s;
  }

  // Whether the current text item (of known length: the writer never splits texts) begins with the bytes
  // of U+FEFF.
  bool textStartsWithByteOrderMark() const {
    if (!r.isLengthKnown()) return false;
    const qint64 at = r.currentOffset();
    if (at < 0 || at >= bytes.size()) return false;
    // The low five bits of the first byte hold the length when below 24, otherwise they tell how
    // many length bytes follow. A 30-byte text starts 0x78 0x1e: extra is 24, the header takes 2
    // bytes and the text begins at `at` + 2.
    const int extra = static_cast<quint8>(bytes[at]) & 0x1f;
    const qint64 header = extra < 24 ? 1 : extra == 24 ? 2 : extra == 25 ? 3 : extra == 26 ? 5 : 9;
    return at + header + 3 <= bytes.size() &&
           std::memcmp(bytes.constData() + at + header, "\xef\xbb\xbf", 3) == 0;
  }

  std::int64_t readInteger() {
    if (r.isUnsignedInteger()) {
      if (r.toUnsignedInteger() > static_cast<quint64>(std::numeric_limits<std::int64_t>::max()))
        fail(QStringLiteral("whole number out of range"));
    } else if (r.isNegativeInteger()) {
      // The magnitude is compared, and the negative side reaches one further: 9223372036854775808
      // is accepted as the lowest 64-bit value, 9223372036854775809 is refused.
      if (quint64(r.toNegativeInteger()) > static_cast<quint64>(std::numeric_limits<std::int64_t>::max()) + 1)
        fail(QStringLiteral("whole number out of range"));
    } else {
      fail(QStringLiteral("expected a whole number"));
    }
    const std::int64_t i = r.toInteger();
    advance();
    return i;
  }

  // Reads a map at nesting `level` (0 for the document itself).
  Map readMap(int level) {
    if (!r.isMap()) fail(QStringLiteral("expected a map"));
    // Checked before entering, so recursion stops at the limit however deep the data goes.
    checkLevel(level);
    // A damaged length must not reserve gigabytes: each entry takes at least two bytes.
    const qsizetype expected =
        r.isLengthKnown() ? static_cast<qsizetype>(std::min<quint64>(r.length(), size / 2)) : 0;
    if (!r.enterContainer()) fail(QStringLiteral("malformed map"));
    Map m;
    m.reserve(expected);
    while (r.hasNext()) {
      if (!r.isString()) fail(QStringLiteral("a map key is not text"));
      QString key = readText();
      // Setting a key already present leaves the size as it was, which is how a duplicate is
      // noticed.
      const qsizetype before = m.size();
      m.set(key, readValue(level));
      if (m.size() == before) fail(QStringLiteral("a key appears twice"));
    }
    if (!r.leaveContainer()) fail(QStringLiteral("malformed map"));
    return m;
  }

  void checkLevel(int level) {
    if (level > kMaxNestingDepth)
      fail(QStringLiteral("maps and lists nested deeper than %1 levels").arg(kMaxNestingDepth));
  }

  // Reads a value held by a container at nesting `level`.
  Value readValue(int level) {
    switch (r.type()) {
      case QCborStreamReader::UnsignedInteger:
      case QCborStreamReader::NegativeInteger:
        return Value(readInteger());
      case QCborStreamReader::Double: {
        const double d = r.toDouble();
        advance();
        return Value(d);
      }
      case QCborStreamReader::String:
        return Value(readText());
      // Null keeps the default-constructed value; other simple values, such as undefined, are
      // refused.
      case QCborStreamReader::SimpleType: {
        Value v;
        if (r.isBool())
          v = Value(r.toBool());
        else if (!r.isNull())
          fail(QStringLiteral("unexpected simple value"));
        advance();
        return v;
      }
      case QCborStreamReader::Array: {
        // Lists check their level here, while nested maps leave it to readMap().
        checkLevel(level + 1);
        if (!r.enterContainer()) fail(QStringLiteral("malformed list"));
        List list;
        while (r.hasNext()) {
          // Every entry takes at least one byte: a damaged list that claims more has no end to reach.
          if (static_cast<quint64>(list.size()) >= size) fail(QStringLiteral("malformed list"));
          list.push_back(readValue(level + 1));
        }
        if (!r.leaveContainer()) fail(QStringLiteral("malformed list"));
        return Value(std::move(list));
      }
      case QCborStreamReader::Map:
        return Value(readMap(level + 1));
      case QCborStreamReader::Tag: {
        if (quint64(r.toTag()) != kExtendedTimeTag) fail(QStringLiteral("unknown tag"));
        advance();
        if (!r.isMap() || !r.enterContainer()) fail(QStringLiteral("malformed timestamp"));
        Timestamp t;
        // The two keys may come in either order. Nanoseconds must lie in 0 to 999999999, so the
        // narrowing cast loses nothing; seconds may be negative.
        while (r.hasNext()) {
          const std::int64_t key = readInteger();
          const std::int64_t value = readInteger();
          if (key == 1)
            t.seconds = value;
          else if (key == -9 && value >= 0 && value < 1'000'000'000)
            t.nanoseconds = static_cast<std::int32_t>(value);
          else
            fail(QStringLiteral("malformed timestamp"));
        }
        if (!r.leaveContainer()) fail(QStringLiteral("malformed timestamp"));
        return Value(t);
      }
      // Byte strings and the shorter floating-point forms end here too, since the writer produces
      // neither.
      default:
        fail(QStringLiteral("unexpected item"));
    }
  }
};

}  // namespace

QByteArray encodeValue(const Value& v) {
  QByteArray out;
  QCborStreamWriter w(&out);
  // No container holds the outermost value, hence -1: a map or list passed in gets level 0,
  // matching readMap(0).
  write(w, v, -1);
  return out;
}

QByteArray encodeDocument(const Map& data) { return encodeValue(Value(data)); }

Map decodeDocument(const QByteArray& bytes, const QString& path) {
  Decoder d(bytes, path);
  Map m = d.readMap(0);
  // The reader must stand exactly at the end once the outer map is left: 40 bytes whose map ends
  // at 38 are refused. Empty input fails earlier, as not a map.
  if (d.r.currentOffset() != bytes.size()) d.fail(QStringLiteral("trailing data"));
  return m;
}

}  // namespace firestore::embedded
