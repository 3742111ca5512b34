#include "features/templates/data/deletion_record.h"

namespace templates {

QCoro::Task<void> markDeletedOnce(firestore::Firestore& store, firestore::DocumentReference target, QString uid,
                                  std::function<void()> throwNotFound) {
  auto markDeleted = [&](firestore::Transaction& tx) -> QCoro::Task<void> {
    const firestore::DocumentSnapshot doc = co_await tx.get(target);
    if (!doc.exists) throwNotFound();
    if (doc.data.optionalBool(QStringLiteral("deletado")).value_or(false)) co_return;
    tx.update(target, firestore::Map{{"deletado", true},
                                     {"deletado_em", firestore::Value::serverTimestamp()},
                                     {"deletado_por", uid}});
  };
  co_await store.runTransaction(markDeleted);
}

}  // namespace templates
