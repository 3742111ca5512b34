#pragma once

#include <memory>
#include <optional>

#include <QCoroTask>
#include <QList>
#include <QString>

#include "features/impressoras/domain/impressora_records.h"
#include "features/print/domain/print_impressora_data_source.h"
#include "platform/cells/stream.h"
#include "platform/firebase/firestore.h"

namespace impressoras {

// Owns the collection "impressoras": printers of every workspace, created once and deleted outright. Store
// errors and parse errors (firestore::TypeError) pass through unchanged.
class ImpressoraRepository : public print::PrintImpressoraDataSource {
 public:
  explicit ImpressoraRepository(std::shared_ptr<firestore::Firestore> firestore);

  // Checks, in order (each an ImpressoraException, nothing written): a blank name, a blank model, an
  // identifier that does not normalise. Then adds the document (trimmed texts, canonical identifier, server
  // time) and reads it back. Duplicates are not looked for.
  QCoro::Task<LabelImpressora> createImpressora(QString nome, QString modelo, QString usbIdentifier,
                                                QString workspaceId);
  // The workspace's printers ordered by "nome" (code-unit order), one list per result; a document that
  // cannot be read is listed in its place, marked unreadable.
  cells::Stream<QList<LabelImpressora>> watchImpressoras(QString workspaceId) const;
  // None when no document has that id (an id that cannot name a document included), and when the server
  // refuses to let the user read it (the id now names a printer of a workspace the user is not in).
  QCoro::Task<std::optional<LabelImpressora>> getImpressora(QString id) override;
  QCoro::Task<void> deleteImpressora(QString id);

 private:
  firestore::CollectionReference impressoras() const;

  std::shared_ptr<firestore::Firestore> firestore_;
};

}  // namespace impressoras
