#pragma once

#include <optional>

#include <QCoroTask>
#include <QList>
#include <QString>

#include "features/print/domain/print_data_sources.h"
#include "features/templates/domain/label_dimensions.h"
#include "features/templates/domain/template_records.h"
#include "features/templates/domain/template_variable.h"
#include "platform/cells/stream.h"
#include "platform/firebase/firestore.h"

namespace templates {

// Owns the collection "templates" and its "versions" subcollections: a template and its first version are
// created together, every edit adds a new immutable version, deletion only marks the template. Every save
// is checked before anything is read or written; the checks fail with a TemplateException carrying the
// sentence the screens show. Store errors and parse errors (firestore::TypeError) pass through unchanged.
// All operations run on the UI thread. The store must outlive the repository and its streams.
class TemplateRepository : public print::PrintTemplateDataSource {
 public:
  explicit TemplateRepository(firestore::Firestore& firestore);

  // Writes the template ("numero_versao_atual" 1) and its version 1 in one transaction, then reads the
  // template back.
  QCoro::Task<LabelTemplate> createTemplate(QString workspaceId, QString uid, QString nome, QString zpl,
                                            TemplateVariables variables, LabelDimensions dimensions);
  // Adds version n + 1 (n read inside the transaction) and points the template at it; the name changes only
  // when the new one is not blank. Then reads the template back.
  QCoro::Task<LabelTemplate> editTemplate(QString templateId, QString uid, QString nome, QString zpl,
                                          TemplateVariables variables, LabelDimensions dimensions);
  // Marks the template deleted (time and author); its versions stay readable.
  QCoro::Task<void> deleteTemplate(QString templateId, QString uid);

  // None when the document does not exist; deleted templates are returned like any other.
  QCoro::Task<std::optional<LabelTemplate>> getTemplate(QString templateId);
  QCoro::Task<std::optional<TemplateVersion>> getTemplateVersion(QString templateId,
                                                                 QString versionId) override;
  // The version named by the template's `versaoAtual`; none when the template or that version is missing.
  QCoro::Task<std::optional<TemplateVersion>> getCurrentVersion(QString templateId);

  // The bytes a version with this ZPL and these variables takes in the store, as the stores count them;
  // a save over firestore::kMaxDocumentSize is refused before anything is written.
  static std::int64_t versionSize(const QString& zpl, const TemplateVariables& variables);

  // The workspace's templates that are not deleted, ordered by name, each with its current version (none
  // when missing). Snapshots are mapped one at a time, in order; a failed read is an error event. A template
  // or current version that cannot be parsed is listed in its place, marked (see TemplateListItem).
  cells::Stream<QList<TemplateListItem>> watchTemplates(QString workspaceId);
  // The template's versions, newest first; one that cannot be parsed is listed marked unreadable.
  cells::Stream<QList<TemplateVersion>> watchTemplateVersions(QString templateId);

 private:
  // The save checks, in order; the first that fails throws its sentence. `checkName` on create only.
  static void validateOrThrow(bool checkName, const QString& nome, const QString& zpl,
                              const TemplateVariables& variables, const LabelDimensions& dimensions);
  static firestore::Map versionPayload(const QString& workspaceId, const QString& zpl,
                                       const TemplateVariables& variables, std::int64_t numero,
                                       const QString& uid, const LabelDimensions& dimensions);
  QCoro::Task<LabelTemplate> readBack(firestore::DocumentReference ref);

  firestore::Firestore& firestore_;
};

}  // namespace templates
