/*
 * Stores templates as a parent document that names its current version, with the ZPL, variables
 * and size kept in version documents below it. Saves run the checks first, then write parent and
 * version in one transaction, and finally read the parent back. Reads turn missing documents and
 * unusable ids into an empty result, while saves and deletions turn them into a TemplateException.
 * The live lists are more lenient than the single reads: a document that cannot be parsed is
 * marked there instead of failing the whole result.
 */
#include "features/templates/data/template_repository.h"

#include <cmath>

#include "features/templates/data/deletion_record.h"
#include "features/templates/data/document_ids.h"
#include "features/templates/domain/template_exception.h"
#include "features/templates/domain/template_validator.h"
#include "platform/firebase/streams.h"
#include "platform/text/text.h"

namespace templates {

namespace {

constexpr qsizetype kMaxNameLength = 500;  // UTF-16 code units, as the server counts them

const QString kTemplates = QStringLiteral("templates");
const QString kVersions = QStringLiteral("versions");
const QString kNotFound = QStringLiteral("Template não encontrado");
const QString kTooLarge = QStringLiteral(
    "O template passa do limite de 1 MiB por versão. Remova variáveis ou encurte o ZPL e salve de novo.");
// A teammate may delete the template while it is open here: a save must not add a version to it unseen.
const QString kDeleted =
    QStringLiteral("Este template foi excluído e não pode mais ser salvo. As alterações não foram gravadas.");

// The finiteness test is needed for infinity, which would pass "greater than zero"; NaN fails both
// tests.
bool isPositiveSize(double v) { return std::isfinite(v) && v > 0; }

// Shared by the single read and the live list. An id that cannot name a document ends like a
// missing document, so an empty current version id gives none. A parse error leaves as a
// TypeError, which mapTemplates relies on to mark the entry.
QCoro::Task<std::optional<TemplateVersion>> readVersionAt(firestore::Firestore& fs, QString templateId,
                                                          QString versionId) {
  const auto templateRef = templates::documentIn(fs.collection(kTemplates), templateId);
  if (!templateRef) co_return std::nullopt;
  const auto versionRef = templates::documentIn(templateRef->collection(kVersions), versionId);
  if (!versionRef) co_return std::nullopt;
  const firestore::DocumentSnapshot doc = co_await versionRef->get();
  if (!doc.exists) co_return std::nullopt;
  co_return TemplateVersion::fromFirestore(doc);
}

// One live-list result: deleted templates dropped, then the current versions read one after another. A
// document that cannot be read stays in its place, marked, and so does a current version that cannot be read:
// one member's bad document never takes the others' list away.
QCoro::Task<QList<TemplateListItem>> mapTemplates(firestore::Firestore& fs,
                                                  firestore::QuerySnapshot snapshot) {
  QList<TemplateListItem> items;
  items.reserve(static_cast<qsizetype>(snapshot.size()));
  for (const firestore::DocumentSnapshot& doc : snapshot.docs) {
    LabelTemplate t = LabelTemplate::fromFirestoreOrUnreadable(doc);
    // Deleted templates are dropped here and not in the query: createTemplate writes no "deletado"
    // field, and a Firestore filter on that field would leave out documents that lack it.
    if (!t.deletado) items.append(TemplateListItem{std::move(t), std::nullopt});
  }
  // A second pass, so no version is read for a deleted template. The list must not grow or shrink
  // in this loop, because `item` refers into it across each wait.
  for (TemplateListItem& item : items) {
    // The version id of a record that could not be parsed is not followed; the entry keeps an
    // empty current version.
    if (item.template_.unreadable) continue;
    try {
      item.currentVersion = co_await readVersionAt(fs, item.template_.id, item.template_.versaoAtual);
    } catch (const firestore::TypeError&) {
      item.currentVersionUnreadable = true;
    }
  }
  co_return items;
}

}  // namespace

TemplateRepository::TemplateRepository(firestore::Firestore& firestore) : firestore_(firestore) {}

void TemplateRepository::validateOrThrow(bool checkName, const QString& nome, const QString& zpl,
                                         const TemplateVariables& variables,
                                         const LabelDimensions& dimensions) {
  // Edits skip this check because a blank name means "keep the stored one" there. The length limit
  // further down applies to both kinds of save.
  if (checkName && text::trim(nome).isEmpty())
    throw TemplateException(QStringLiteral("Informe o nome do template"));
  if (text::trim(zpl).isEmpty()) throw TemplateException(QStringLiteral("Informe o ZPL do template"));
  const TemplateValidationResult result = TemplateValidator::validate(variables, zpl);
  // The validator may collect several errors; the user sees the first and meets the next one on
  // the following attempt.
  if (!result.isValid()) throw TemplateException(result.errors.front());
  // A size that is not a finite positive number (NaN included) cannot be printed or previewed.
  if (!isPositiveSize(dimensions.widthInches) || !isPositiveSize(dimensions.heightInches)) {
    throw TemplateException(QStringLiteral("Informe dimensões válidas da fichela"));
  }
  if (dimensions.dpmm != 6 && dimensions.dpmm != 8 && dimensions.dpmm != 12) {
    throw TemplateException(QStringLiteral("Densidade deve ser 6, 8 ou 12 dpmm"));
  }
  // The server's rules refuse longer names.
  if (text::trim(nome).size() > kMaxNameLength)
    throw TemplateException(QStringLiteral("O nome pode ter no máximo 500 caracteres"));
  // Variables and ZPL are bounded only by what one stored document may hold, on either backend.
  if (versionSize(zpl, variables) > firestore::kMaxDocumentSize) throw TemplateException(kTooLarge);
}

std::int64_t TemplateRepository::versionSize(const QString& zpl, const TemplateVariables& variables) {
  // Ids and the author as long as the stores make them (20 and 28 characters): the size of what a save
  // would store, give or take a few bytes of a longer uid.
  static const QString kPath = QStringLiteral("templates/%1/versions/%1").arg(QString(20, QLatin1Char('x')));
  const firestore::Map payload =
      versionPayload(QString(20, QLatin1Char('x')), zpl, variables, 1, QString(28, QLatin1Char('x')), {});
  return firestore::documentSize(kPath, payload);
}

// The one place that lays out a version document, used by create, edit and the size check.
// Variables keep their list order.
firestore::Map TemplateRepository::versionPayload(const QString& workspaceId, const QString& zpl,
                                                  const TemplateVariables& variables, std::int64_t numero,
                                                  const QString& uid, const LabelDimensions& dimensions) {
  firestore::List stored;
  stored.reserve(variables.size());
  for (const TemplateVariable& v : variables) stored.emplace_back(v.toMap());
  firestore::Map payload{{"workspace_id", workspaceId},
                         {"zpl_raw", zpl},
                         {"variaveis", std::move(stored)},
                         {"numero_versao", numero},
                         {"criado_em", firestore::Value::serverTimestamp()},
                         {"criado_por", uid}};
  // The size fields are written flat beside the others, not as a nested map. They are set last, so
  // a key in dimensions.toMap() that matched one above would replace it.
  for (const auto& [key, value] : dimensions.toMap()) payload.set(key, value);
  return payload;
}

// The creation time is only a placeholder in the written map and gets its value on the server,
// hence the extra read. It runs after the commit: an error thrown here does not mean that the save
// failed.
QCoro::Task<LabelTemplate> TemplateRepository::readBack(firestore::DocumentReference ref) {
  const firestore::DocumentSnapshot doc = co_await ref.get();
  co_return LabelTemplate::fromFirestore(doc);
}

QCoro::Task<LabelTemplate> TemplateRepository::createTemplate(QString workspaceId, QString uid, QString nome,
                                                              QString zpl, TemplateVariables variables,
                                                              LabelDimensions dimensions) {
  validateOrThrow(true, nome, zpl, variables, dimensions);

  // Calling doc() without an id picks a new random id locally, so both ids are known before
  // anything is written and the template can name its first version.
  const firestore::DocumentReference templateRef = firestore_.collection(kTemplates).doc();
  const firestore::DocumentReference versionRef = templateRef.collection(kVersions).doc();
  const firestore::Map templateData{{"workspace_id", workspaceId},
                                    {"nome", text::trim(nome)},
                                    {"versao_atual", versionRef.id()},
                                    {"numero_versao_atual", 1},
                                    {"criado_em", firestore::Value::serverTimestamp()},
                                    {"criado_por", uid}};
  const firestore::Map versionData = versionPayload(workspaceId, zpl, variables, 1, uid, dimensions);
  // Captures by reference are sound because the transaction is awaited in this same frame. A rerun
  // writes the same two documents again, as ids and data were fixed outside.
  auto writeBoth = [&](firestore::Transaction& tx) -> QCoro::Task<void> {
    tx.set(templateRef, templateData);
    tx.set(versionRef, versionData);
    co_return;
  };
  // Both documents land or neither does, so no reader finds a template whose first version was not
  // written yet.
  co_await firestore_.runTransaction(writeBoth);
  co_return co_await readBack(templateRef);
}

QCoro::Task<LabelTemplate> TemplateRepository::editTemplate(QString templateId, QString uid, QString nome,
                                                            QString zpl, TemplateVariables variables,
                                                            LabelDimensions dimensions) {
  // The dimensions, ZPL and variables are checked in full on an edit too, since each edit stores a
  // complete new version and not a difference.
  validateOrThrow(false, nome, zpl, variables, dimensions);

  const std::optional<firestore::DocumentReference> templateRef =
      templates::documentIn(firestore_.collection(kTemplates), templateId);
  if (!templateRef) throw TemplateException(kNotFound);
  // Chosen once: a rerun of the transaction writes the same version document.
  const firestore::DocumentReference versionRef = templateRef->collection(kVersions).doc();
  const QString trimmedName = text::trim(nome);

  auto addVersion = [&](firestore::Transaction& tx) -> QCoro::Task<void> {
    // Reading the template inside the transaction ties the write to that state. If two people edit
    // version 7 at once, one save becomes 8; the other is rerun, reads 8 and becomes 9.
    const firestore::DocumentSnapshot doc = co_await tx.get(*templateRef);
    if (!doc.exists) throw TemplateException(kNotFound);
    // Also checked inside the transaction, so a deletion that lands while the save is under way is
    // seen on the rerun. A missing flag counts as not deleted.
    if (doc.data.optionalBool(QStringLiteral("deletado")).value_or(false)) throw TemplateException(kDeleted);
    // A template without a counter counts as 0, so its next version gets number 1.
    const std::int64_t n = doc.data.optionalInteger(QStringLiteral("numero_versao_atual")).value_or(0);
    // The workspace comes from the stored template, not from the caller, so a version carries the
    // same workspace as its parent.
    const QString workspaceId = doc.data.requireString(QStringLiteral("workspace_id"));
    tx.set(versionRef, versionPayload(workspaceId, zpl, variables, n + 1, uid, dimensions));
    firestore::Map update{{"versao_atual", versionRef.id()}, {"numero_versao_atual", n + 1}};
    if (!trimmedName.isEmpty()) update.set(QStringLiteral("nome"), trimmedName);
    // An update changes only the named fields, so the template's creator and creation time survive
    // each edit. It shares the transaction with the new version, which keeps pointer and counter
    // in step with it.
    tx.update(*templateRef, std::move(update));
  };
  co_await firestore_.runTransaction(addVersion);
  co_return co_await readBack(*templateRef);
}

QCoro::Task<void> TemplateRepository::deleteTemplate(QString templateId, QString uid) {
  const std::optional<firestore::DocumentReference> ref =
      templates::documentIn(firestore_.collection(kTemplates), templateId);
  if (!ref) throw TemplateException(kNotFound);
  // The callback throws inside the transaction, which then ends without writing. A missing
  // document thus gives the same message as an id that cannot name one.
  co_await templates::markDeletedOnce(firestore_, *ref, uid, [] { throw TemplateException(kNotFound); });
}

QCoro::Task<std::optional<LabelTemplate>> TemplateRepository::getTemplate(QString templateId) {
  const std::optional<firestore::DocumentReference> ref =
      templates::documentIn(firestore_.collection(kTemplates), templateId);
  if (!ref) co_return std::nullopt;
  const firestore::DocumentSnapshot doc = co_await ref->get();
  if (!doc.exists) co_return std::nullopt;
  co_return LabelTemplate::fromFirestore(doc);
}

QCoro::Task<std::optional<TemplateVersion>> TemplateRepository::getTemplateVersion(QString templateId,
                                                                                   QString versionId) {
  // Hands over the store itself and not the repository, so the returned task does not use `this`.
  return readVersionAt(firestore_, std::move(templateId), std::move(versionId));
}

QCoro::Task<std::optional<TemplateVersion>> TemplateRepository::getCurrentVersion(QString templateId) {
  // Two separate reads, without a transaction. An edit between them does no harm beyond age:
  // versions stay in place, so the id just read still leads to a complete, if no longer newest,
  // version.
  const std::optional<LabelTemplate> t = co_await getTemplate(templateId);
  if (!t) co_return std::nullopt;
  co_return co_await getTemplateVersion(t->id, t->versaoAtual);
}

cells::Stream<QList<TemplateListItem>> TemplateRepository::watchTemplates(QString workspaceId) {
  // The stream's callback captures this pointer instead of `this`, so it depends on the store's
  // lifetime and not on the repository's.
  firestore::Firestore* fs = &firestore_;
  // Firestore needs a composite index for an equality filter combined with ordering by another
  // field, and it leaves out documents that have no "nome".
  const firestore::Query query = firestore_.collection(kTemplates)
                                     .where(QStringLiteral("workspace_id"), workspaceId)
                                     .orderBy(QStringLiteral("nome"));
  // Mapping a snapshot waits for version reads, so the order has to be enforced: otherwise a slow
  // older snapshot could finish after a newer one and put stale entries back on screen.
  return firestore::mapSnapshotsInOrder<QList<TemplateListItem>>(
      query, [fs](firestore::QuerySnapshot snapshot) { return mapTemplates(*fs, std::move(snapshot)); });
}

cells::Stream<QList<TemplateVersion>> TemplateRepository::watchTemplateVersions(QString templateId) {
  const std::optional<firestore::DocumentReference> templateRef =
      templates::documentIn(firestore_.collection(kTemplates), templateId);
  // An unusable id gives one empty list, the same as a template without versions, so the screen
  // needs no separate case.
  if (!templateRef) return cells::Stream<QList<TemplateVersion>>::value({});
  const firestore::Query query = templateRef->collection(kVersions).orderBy(QStringLiteral("numero_versao"),
                                                                            firestore::Direction::Descending);
  // Each snapshot already holds the full version documents, so a plain synchronous map is enough
  // and results cannot overtake each other.
  return firestore::snapshots(query).map([](const firestore::QuerySnapshot& snapshot) {
    QList<TemplateVersion> versions;
    versions.reserve(static_cast<qsizetype>(snapshot.size()));
    for (const firestore::DocumentSnapshot& doc : snapshot.docs)
      versions.append(TemplateVersion::fromFirestoreOrUnreadable(doc));
    return versions;
  });
}

}  // namespace templates
