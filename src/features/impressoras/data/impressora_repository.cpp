/*
 * Validates, stores, reads and deletes printers in a Firestore collection shared by all
 * workspaces. Creation cleans its input, writes a document and parses what the store returns. The
 * list is a live query narrowed to one workspace and tolerates malformed documents, while single
 * reads parse strictly. Deletion works by id alone.
 */
#include "features/impressoras/data/impressora_repository.h"

#include "platform/firebase/streams.h"
#include "platform/text/text.h"

namespace impressoras {

namespace {

const QString kImpressoras = QStringLiteral("impressoras");

// Turns the exception of the path check into a yes or no, so getImpressora can answer "none"
// before it builds a document reference from a bad id.
bool canNameDocument(const QString& id) {
  try {
    firestore::paths::checkId(id, "printer");
    return true;
  } catch (const firestore::FirestoreException&) {
    return false;
  }
}

}  // namespace

ImpressoraRepository::ImpressoraRepository(std::shared_ptr<firestore::Firestore> firestore)
    : firestore_(std::move(firestore)) {}

firestore::CollectionReference ImpressoraRepository::impressoras() const {
  return firestore_->collection(kImpressoras);
}

QCoro::Task<LabelImpressora> ImpressoraRepository::createImpressora(QString nome, QString modelo,
                                                                    QString usbIdentifier,
                                                                    QString workspaceId) {
  // Trimming comes before the checks, so a name of spaces counts as blank, and 500 letters with
  // spaces around them still fit the limit. A character outside the basic plane takes two units:
  // 250 such characters pass, 251 do not.
  const QString trimmedNome = text::trim(nome);
  const QString trimmedModelo = text::trim(modelo);
  if (trimmedNome.isEmpty()) throw ImpressoraException(QStringLiteral("Informe o nome da impressora"));
  if (trimmedModelo.isEmpty()) throw ImpressoraException(QStringLiteral("Informe o modelo da impressora"));
  // The server's rules refuse longer texts (UTF-16 code units, as it counts them).
  if (trimmedNome.size() > 500)
    throw ImpressoraException(QStringLiteral("O nome pode ter no máximo 500 caracteres"));
  if (trimmedModelo.size() > 500)
    throw ImpressoraException(QStringLiteral("O modelo pode ter no máximo 500 caracteres"));
  const std::optional<QString> canonical = usb::normalizeUsbIdentifier(usbIdentifier);
  if (!canonical)
    throw ImpressoraException(QStringLiteral("Identificador USB inválido. Use o formato 0x0A5F:0x0120"));

  firestore::Map data{{"workspace_id", workspaceId},
                      {"nome", trimmedNome},
                      {"modelo", trimmedModelo},
                      {"usb_identifier", *canonical},
                      {"criado_em", firestore::Value::serverTimestamp()}};
  // The creation time is filled in by the server, so the document is fetched again instead of
  // being built from the local map. By then it is already written: an exception from the read or
  // the parse does not mean that nothing was created.
  const firestore::DocumentReference ref = co_await impressoras().add(std::move(data));
  const firestore::DocumentSnapshot doc = co_await ref.get();
  co_return LabelImpressora::fromFirestore(doc);
}

cells::Stream<QList<LabelImpressora>> ImpressoraRepository::watchImpressoras(QString workspaceId) const {
  // Filtering on one field and ordering by another needs a composite index in Firestore. Ordering
  // also drops documents that lack "nome" altogether, so those never reach the parser below.
  const firestore::Query query =
      impressoras().where(QStringLiteral("workspace_id"), workspaceId).orderBy(QStringLiteral("nome"));
  return firestore::snapshots(query).map([](const firestore::QuerySnapshot& snapshot) {
    QList<LabelImpressora> list;
    list.reserve(static_cast<qsizetype>(snapshot.docs.size()));
    for (const firestore::DocumentSnapshot& doc : snapshot.docs)
      list.append(LabelImpressora::fromFirestoreOrUnreadable(doc));
    return list;
  });
}

QCoro::Task<std::optional<LabelImpressora>> ImpressoraRepository::getImpressora(QString id) {
  if (!canNameDocument(id)) co_return std::nullopt;
  // A removed printer's id may since name another workspace's printer, which the server does not let this
  // user read: to this workspace that printer is gone, exactly as when no document has the id.
  std::optional<firestore::DocumentSnapshot> doc;
  try {
    doc = co_await impressoras().doc(id).get();
  } catch (const firestore::FirestoreException& e) {
    // Only a refused permission is swallowed, leaving `doc` empty for the check below. Network and
    // other failures must keep propagating, or a printer would look deleted while the store is
    // merely unreachable.
    if (e.code() != QLatin1String(firestore::code::kPermissionDenied)) throw;
  }
  if (!doc || !doc->exists) co_return std::nullopt;
  co_return LabelImpressora::fromFirestore(*doc);
}

// Nothing is caught here, unlike in getImpressora: a refusal by the store reaches the caller.
QCoro::Task<void> ImpressoraRepository::deleteImpressora(QString id) {
  co_await impressoras().doc(id).remove();
}

}  // namespace impressoras
