#pragma once

// The first definition of a query shape's index, built on a worker thread on a connection of its own: filling
// it reads and decodes every document of the collection group (seconds for a hundred thousand), which on the
// UI thread froze the window the first time a file met that query (a restored or upgraded file, a screen
// never opened in it). The documents are read and their entries computed in a read transaction, without
// blocking anyone's writes; then, under the write lock, the documents written meanwhile are read again and
// the definition and its entries are committed in one transaction, as the store's own commits would see it.
#include <atomic>
#include <memory>

#include <QByteArray>

#include "platform/firebase/embedded/index_keys.h"

namespace firestore::embedded {

struct IndexBuild {
  QByteArray file;  // the database file, encoded for the system
  IndexShape shape;
  // Set when the store closes: the build stops without writing anything.
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
};

// True once the index of `b.shape` is defined in the file (by this build or by another client meanwhile).
// False for any failure, or when cancelled: the store then defines it itself, reporting what it meets the way
// every other reading does. Never throws.
bool buildIndex(const IndexBuild& b);

// A key that tells shapes apart, for the store's map of builds under way.
QByteArray shapeKey(const IndexShape& shape);

}  // namespace firestore::embedded
