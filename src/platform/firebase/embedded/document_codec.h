#pragma once

// The file encoding of stored documents: CBOR (RFC 8949), chosen because it keeps what JSON loses.
//   map        -> CBOR map, keys as text strings, in the map's insertion order
//   whole      -> CBOR integer (major type 0/1)
//   floating   -> CBOR double (0xfb, always 8 bytes, so 8.0 stays a floating-point number)
//   text       -> CBOR text string (UTF-8)
//   bool, null -> CBOR simple values
//   list       -> CBOR array
//   timestamp  -> tag 1001 (extended time, RFC 9581) over the map {1: seconds, -9: nanoseconds}
// A server-timestamp placeholder is never stored: the store resolves it before encoding.
#include <QByteArray>

#include "platform/firebase/value.h"

namespace firestore::embedded {

// Throws FirestoreException("invalid-argument") for a server-timestamp placeholder and for maps and lists
// nested deeper than kMaxNestingDepth.
QByteArray encodeDocument(const Map& data);
QByteArray encodeValue(const Value& v);
// Throws FirestoreException("data-loss"), naming `path` when given, for bytes that are not a document in this
// encoding: malformed or truncated data, a key that appears twice, nesting deeper than kMaxNestingDepth (so a
// damaged file never makes the reader run out of stack).
Map decodeDocument(const QByteArray& bytes, const QString& path = {});

}  // namespace firestore::embedded
