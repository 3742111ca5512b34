// The file encoding of stored documents, both ways. The first byte picks the road:
//   even: the rest is a stored blob; decoding it gives a document or FirestoreException("data-loss"), and a
//         document that decodes encodes to bytes that decode to the same document;
//   odd:  the rest builds a document (fuzz_input.h), nested a little deeper than a write may go; a document
//         that the write check lets through encodes (or is refused with "invalid-argument" for a
//         server-timestamp placeholder), and the bytes decode to the same document.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "platform/firebase/embedded/document_codec.h"
#include "platform/firebase/firestore.h"

namespace {

using fuzzing::check;

void expectCode(const firestore::FirestoreException& e, const char* code) {
  if (e.code() == QLatin1String(code)) return;
  std::fprintf(stderr, "unexpected error %s: %s\n", qPrintable(e.code()), qPrintable(e.message()));
  std::abort();
}

void roundTrip(const firestore::Map& doc) {
  const QByteArray bytes = firestore::embedded::encodeDocument(doc);
  firestore::Map back;
  try {
    back = firestore::embedded::decodeDocument(bytes);
  } catch (const firestore::FirestoreException& e) {
    std::fprintf(stderr, "an encoded document does not decode: %s\n", qPrintable(e.message()));
    std::abort();
  }
  if (!(back == doc)) {
    std::fprintf(stderr, "written: %s\nread:    %s\n", qPrintable(firestore::debugString(doc)),
                 qPrintable(firestore::debugString(back)));
    check(false, "an encoded document decodes to itself");
  }
  check(firestore::embedded::encodeDocument(back) == bytes, "encoding is stable");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if ((data[0] & 1) == 0) {
    const QByteArray blob(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    firestore::Map doc;
    try {
      doc = firestore::embedded::decodeDocument(blob);
    } catch (const firestore::FirestoreException& e) {
      expectCode(e, firestore::code::kDataLoss);
      return 0;
    }
    roundTrip(doc);
    return 0;
  }

  fuzzing::FuzzInput in(data + 1, size - 1, {QStringLiteral("nome"), QStringLiteral("a")},
                        firestore::kMaxNestingDepth + 3);
  const firestore::Map doc = in.map();
  try {
    firestore::checkWriteData(doc);
  } catch (const firestore::FirestoreException& e) {
    expectCode(e, firestore::code::kInvalidArgument);
    return 0;
  }
  try {
    (void)firestore::embedded::encodeDocument(doc);
  } catch (const firestore::FirestoreException& e) {
    expectCode(e, firestore::code::kInvalidArgument);
    return 0;
  }
  roundTrip(doc);
  return 0;
}
