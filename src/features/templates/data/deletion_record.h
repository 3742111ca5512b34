#pragma once

#include <functional>

#include <QString>
#include <QCoroTask>

#include "platform/firebase/firestore.h"

namespace templates {

// Marks `target` deleted by `uid`, at the server's time, once: deleting again, or after someone else, keeps
// the first record of who deleted it and when. In a transaction, so that a deletion made meanwhile by someone
// else is seen on the rerun. `throwNotFound` throws the caller's own error for a document that does not exist.
QCoro::Task<void> markDeletedOnce(firestore::Firestore& store, firestore::DocumentReference target, QString uid,
                                  std::function<void()> throwNotFound);

}  // namespace templates
