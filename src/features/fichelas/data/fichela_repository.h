#pragma once

#include <memory>
#include <optional>

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include "features/fichelas/domain/fichela_records.h"
#include "features/fichelas/domain/valores_map.h"
#include "features/print/domain/print_data_sources.h"
#include "features/templates/data/template_repository.h"
#include "platform/cells/stream.h"
#include "platform/firebase/firestore.h"

namespace fichelas {

// The live fichela list as the fichelas screen takes it. While `partial`, it holds only the first fichelas by
// name (a long list shows its first screenful while the rest is read); the whole list follows.
struct FichelaList {
  QList<FichelaListItem> items;
  bool partial = false;

  friend bool operator==(const FichelaList&, const FichelaList&) = default;
};

// Whether a number variable's value (already trimmed) reads as a number once every "," is replaced by ".":
// an optional sign, then NaN, Infinity, or ASCII digits with an optional fraction and an optional exponent.
bool parsesAsFichelaNumber(const QString& value);

// Owns the collection "fichelas" and its "versions" subcollections. A fichela is created with its first
// version bound to its template's current version; every edit adds a new immutable version bound to the same
// template version, with the values checked against it; deletion only marks the fichela. Expected failures
// are FichelaException sentences, thrown before anything is written; store errors and parse errors
// (firestore::TypeError) pass through unchanged. All operations run on the UI thread. The store must outlive
// the repository and its streams.
class FichelaRepository : public print::PrintFichelaDataSource {
 public:
  // Reads templates through `templates`, or through a repository of its own over the same store.
  explicit FichelaRepository(firestore::Firestore& firestore,
                             std::shared_ptr<templates::TemplateRepository> templates = nullptr);

  // Without `valores`, every variable of the template's current version that is not `codigo` or `dataHora`
  // gets "". Number variables are checked; empty values are allowed.
  QCoro::Task<LabelFichela> createFichela(QString workspaceId, QString uid, QString nome, QString templateId,
                                          QStringList tags, std::optional<ValoresMap> valores = std::nullopt);
  // Adds version n + 1 with the given values, every variable of the bound template version filled; the name
  // changes only when the new one is not blank, the tags are always replaced.
  QCoro::Task<LabelFichela> editFichela(QString fichelaId, QString uid, QString nome, QStringList tags,
                                        ValoresMap valores);
  // Marks the fichela deleted (time and author); its versions stay readable.
  QCoro::Task<void> deleteFichela(QString fichelaId, QString uid);

  // None when the document does not exist; deleted fichelas are returned like any other.
  QCoro::Task<std::optional<LabelFichela>> getFichela(QString fichelaId) override;
  QCoro::Task<std::optional<FichelaVersion>> getFichelaVersion(QString fichelaId, QString versionId) override;

  // The workspace's fichelas that are not deleted, ordered by name, with only `fichela` filled; each list
  // whole.
  cells::Stream<QList<FichelaListItem>> watchFichelas(QString workspaceId);
  // The same list, a long one first as its first fichelas by name (marked `partial`), then whole. A long
  // result is decoded on a worker thread; the lists come in the order of the store's results, and a result
  // that a later one replaced before its turn is skipped.
  cells::Stream<FichelaList> watchFichelaList(QString workspaceId);
  // The fichela's versions, newest first.
  cells::Stream<QList<FichelaVersion>> watchFichelaVersions(QString fichelaId);
  // One fichela of the workspace, live, without its workspace's list: as read by id at the start, then again
  // after every rename, edit or deletion (none when the document is gone). A failed read is an error event
  // and ends the stream; a follow that the store refuses only stops following, the last state standing.
  cells::Stream<std::optional<LabelFichela>> watchFichela(QString fichelaId, QString workspaceId);

  const std::shared_ptr<templates::TemplateRepository>& templateRepository() const { return templates_; }

 private:
  // Goes through the version's variables in order, skipping `codigo` and `dataHora`; the first failure
  // throws its sentence. `strict`: every checked variable needs a value.
  static void validateValores(const templates::TemplateVersion& version, const ValoresMap& valores,
                              bool strict);
  QCoro::Task<LabelFichela> readBack(firestore::DocumentReference ref);

  firestore::Firestore& firestore_;
  std::shared_ptr<templates::TemplateRepository> templates_;
};

}  // namespace fichelas
