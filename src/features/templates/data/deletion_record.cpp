#include "features/templates/data/deletion_record.h"

#include "platform/firebase/partial_read.h"

namespace templates {

QCoro::Task<void> markDeletedOnce(firestore::Firestore& store, firestore::DocumentReference target, QString uid,
                                  std::function<void()> throwNotFound) {
  auto markDeleted = [&](firestore::Transaction& tx) -> QCoro::Task<void> {
    const firestore::DocumentSnapshot doc = co_await tx.get(target);
    if (!doc.exists) throwNotFound();
    // A flag of another kind (a document another client damaged) does not keep the record from going.
    if (firestore::isTrue(doc.data, QStringLiteral("deletado"))) co_return;
    tx.update(target, firestore::Map{{"deletado", true},
                                     {"deletado_em", firestore::Value::serverTimestamp()},
                                     {"deletado_por", uid}});
  };
  co_await store.runTransaction(markDeleted);
}

}  // namespace templates
