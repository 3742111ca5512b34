#include "features/fichelas/data/fichela_repository.h"

#include <exception>
#include <functional>

#include <QCoroFuture>
#include <QFuture>
#include <QHash>
#include <QRegularExpression>

#include "features/fichelas/domain/fichela_exception.h"
#include "features/fichelas/domain/fichela_tags.h"
#include "features/templates/data/deletion_record.h"
#include "features/templates/data/document_ids.h"
#include "platform/firebase/streams.h"
#include "platform/text/text.h"
#include "platform/threads/run_off_thread.h"

namespace fichelas {

namespace {

constexpr qsizetype kMaxNameLength = 500;  // UTF-16 code units: the server's rules refuse longer names
// More rows than a tall window shows at once.
constexpr int kFirstScreenful = 120;
const QString kNameTooLong = QStringLiteral("O nome pode ter no máximo 500 caracteres");

const QString kFichelas = QStringLiteral("fichelas");
const QString kVersions = QStringLiteral("versions");
const QString kFichelaNotFound = QStringLiteral("Fichela não encontrada");
// A teammate may delete the fichela while it is open here: a save must not bring it back unseen.
const QString kFichelaDeleted =
    QStringLiteral("Esta fichela foi excluída e não pode mais ser salva. As alterações não foram gravadas.");
const QString kTemplateVersionNotFound = QStringLiteral("Versão do template não encontrada");

bool skipsValueCheck(templates::VariableType type) {
  return type == templates::VariableType::codigo || type == templates::VariableType::dataHora;
}

firestore::List storedTags(const QStringList& tags) {
  firestore::List list;
  list.reserve(static_cast<std::size_t>(tags.size()));
  for (const QString& tag : tags) list.emplace_back(tag);
  return list;
}

}  // namespace

bool parsesAsFichelaNumber(const QString& value) {
  static const QRegularExpression pattern(
      QStringLiteral(R"(^[+-]?(?:NaN|Infinity|(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?)$)"));
  QString normalised = value;
  normalised.replace(QLatin1Char(','), QLatin1Char('.'));
  return pattern.match(normalised).hasMatch();
}

FichelaRepository::FichelaRepository(firestore::Firestore& firestore,
                                     std::shared_ptr<templates::TemplateRepository> templates)
    : firestore_(firestore),
      templates_(templates ? std::move(templates)
                           : std::make_shared<templates::TemplateRepository>(firestore)) {}

void FichelaRepository::validateValores(const templates::TemplateVersion& version, const ValoresMap& valores,
                                        bool strict) {
  for (const templates::TemplateVariable& variable : version.variaveis) {
    if (skipsValueCheck(variable.type)) continue;
    const QString value = text::trim(valores.value(variable.nome));
    if (strict && value.isEmpty()) throw FichelaException(QStringLiteral("Preencha ") + variable.placeholder);
    if (!value.isEmpty() && variable.type == templates::VariableType::numero &&
        !parsesAsFichelaNumber(value)) {
      throw FichelaException(variable.placeholder + QStringLiteral(" deve ser numérico"));
    }
  }
}

QCoro::Task<LabelFichela> FichelaRepository::readBack(firestore::DocumentReference ref) {
  const firestore::DocumentSnapshot doc = co_await ref.get();
  co_return LabelFichela::fromFirestore(doc);
}

QCoro::Task<LabelFichela> FichelaRepository::createFichela(QString workspaceId, QString uid, QString nome,
                                                           QString templateId, QStringList tags,
                                                           std::optional<ValoresMap> valores) {
  const QString trimmedName = text::trim(nome);
  if (trimmedName.isEmpty()) throw FichelaException(QStringLiteral("Informe o nome da fichela"));
  if (trimmedName.size() > kMaxNameLength) throw FichelaException(kNameTooLong);

  const std::optional<templates::LabelTemplate> labelTemplate = co_await templates_->getTemplate(templateId);
  if (!labelTemplate) throw FichelaException(QStringLiteral("Template não encontrado"));
  if (labelTemplate->workspaceId != workspaceId) {
    throw FichelaException(QStringLiteral("Template não pertence a este workspace"));
  }
  const std::optional<templates::TemplateVersion> templateVersion =
      co_await templates_->getCurrentVersion(templateId);
  if (!templateVersion) throw FichelaException(kTemplateVersionNotFound);

  ValoresMap values;
  if (valores) {
    values = std::move(*valores);
  } else {
    for (const templates::TemplateVariable& variable : templateVersion->variaveis) {
      if (!skipsValueCheck(variable.type)) values.set(variable.nome, QString());
    }
  }
  validateValores(*templateVersion, values, false);
  const QStringList normalisedTags = normalizeFichelaTags(tags);

  const firestore::DocumentReference fichelaRef = firestore_.collection(kFichelas).doc();
  const firestore::DocumentReference versionRef = fichelaRef.collection(kVersions).doc();
  const firestore::Map fichelaData{{"workspace_id", workspaceId},
                                   {"nome", trimmedName},
                                   {"template_id", templateId},
                                   {"versao_atual", versionRef.id()},
                                   {"numero_versao_atual", 1},
                                   {"tags", storedTags(normalisedTags)},
                                   {"criado_em", firestore::Value::serverTimestamp()},
                                   {"criado_por", uid}};
  const firestore::Map versionData{{"workspace_id", workspaceId},
                                   {"template_version_id", templateVersion->id},
                                   {"valores", values.toFirestoreMap()},
                                   {"numero_versao", 1},
                                   {"criado_em", firestore::Value::serverTimestamp()},
                                   {"criado_por", uid}};
  auto writeBoth = [&](firestore::Transaction& tx) -> QCoro::Task<void> {
    tx.set(fichelaRef, fichelaData);
    tx.set(versionRef, versionData);
    co_return;
  };
  co_await firestore_.runTransaction(writeBoth);
  co_return co_await readBack(fichelaRef);
}

QCoro::Task<LabelFichela> FichelaRepository::editFichela(QString fichelaId, QString uid, QString nome,
                                                         QStringList tags, ValoresMap valores) {
  const std::optional<firestore::DocumentReference> fichelaRef =
      templates::documentIn(firestore_.collection(kFichelas), fichelaId);
  if (!fichelaRef) throw FichelaException(kFichelaNotFound);
  // Chosen once: a rerun of the transaction writes the same version document.
  const firestore::DocumentReference versionRef = fichelaRef->collection(kVersions).doc();
  const QString trimmedName = text::trim(nome);
  if (trimmedName.size() > kMaxNameLength) throw FichelaException(kNameTooLong);
  const QStringList normalisedTags = normalizeFichelaTags(tags);

  auto addVersion = [&](firestore::Transaction& tx) -> QCoro::Task<void> {
    const firestore::DocumentSnapshot fichelaDoc = co_await tx.get(*fichelaRef);
    if (!fichelaDoc.exists) throw FichelaException(kFichelaNotFound);
    if (fichelaDoc.data.optionalBool(QStringLiteral("deletado")).value_or(false))
      throw FichelaException(kFichelaDeleted);
    const QString templateId = fichelaDoc.data.requireString(QStringLiteral("template_id"));
    const QString currentVersionId = fichelaDoc.data.requireString(QStringLiteral("versao_atual"));

    const std::optional<firestore::DocumentReference> currentRef =
        templates::documentIn(fichelaRef->collection(kVersions), currentVersionId);
    if (!currentRef) throw FichelaException(QStringLiteral("Versão atual não encontrada"));
    const firestore::DocumentSnapshot currentDoc = co_await tx.get(*currentRef);
    if (!currentDoc.exists) throw FichelaException(QStringLiteral("Versão atual não encontrada"));
    const QString templateVersionId = currentDoc.data.requireString(QStringLiteral("template_version_id"));

    // An ordinary read: template versions never change, so they stay out of the transaction's read set.
    const std::optional<templates::TemplateVersion> templateVersion =
        co_await templates_->getTemplateVersion(templateId, templateVersionId);
    if (!templateVersion) throw FichelaException(kTemplateVersionNotFound);
    validateValores(*templateVersion, valores, true);

    const QString workspaceId = fichelaDoc.data.requireString(QStringLiteral("workspace_id"));
    const std::int64_t n = fichelaDoc.data.optionalInteger(QStringLiteral("numero_versao_atual")).value_or(0);
    const firestore::Map versionData{{"workspace_id", workspaceId},
                                     {"template_version_id", templateVersionId},
                                     {"valores", valores.toFirestoreMap()},
                                     {"numero_versao", n + 1},
                                     {"criado_em", firestore::Value::serverTimestamp()},
                                     {"criado_por", uid}};
    tx.set(versionRef, versionData);
    firestore::Map update{{"versao_atual", versionRef.id()}, {"numero_versao_atual", n + 1}};
    if (!trimmedName.isEmpty()) update.set(QStringLiteral("nome"), trimmedName);
    update.set(QStringLiteral("tags"), storedTags(normalisedTags));
    tx.update(*fichelaRef, std::move(update));
  };
  co_await firestore_.runTransaction(addVersion);
  co_return co_await readBack(*fichelaRef);
}

QCoro::Task<void> FichelaRepository::deleteFichela(QString fichelaId, QString uid) {
  const std::optional<firestore::DocumentReference> ref =
      templates::documentIn(firestore_.collection(kFichelas), fichelaId);
  if (!ref) throw FichelaException(kFichelaNotFound);
  co_await templates::markDeletedOnce(firestore_, *ref, uid, [] { throw FichelaException(kFichelaNotFound); });
}

QCoro::Task<std::optional<LabelFichela>> FichelaRepository::getFichela(QString fichelaId) {
  const std::optional<firestore::DocumentReference> ref =
      templates::documentIn(firestore_.collection(kFichelas), fichelaId);
  if (!ref) co_return std::nullopt;
  const firestore::DocumentSnapshot doc = co_await ref->get();
  if (!doc.exists) co_return std::nullopt;
  co_return LabelFichela::fromFirestore(doc);
}

QCoro::Task<std::optional<FichelaVersion>> FichelaRepository::getFichelaVersion(QString fichelaId,
                                                                                QString versionId) {
  const std::optional<firestore::DocumentReference> fichelaRef =
      templates::documentIn(firestore_.collection(kFichelas), fichelaId);
  if (!fichelaRef) co_return std::nullopt;
  const std::optional<firestore::DocumentReference> ref =
      templates::documentIn(fichelaRef->collection(kVersions), versionId);
  if (!ref) co_return std::nullopt;
  const firestore::DocumentSnapshot doc = co_await ref->get();
  if (!doc.exists) co_return std::nullopt;
  co_return FichelaVersion::fromFirestore(doc);
}

namespace {

// Each result is decoded against the one before: a document whose data is the same keeps the fichela
// read from it, so a change costs the documents it touched, not the whole list. When the result holds the
// same documents in the same places (a save that keeps the order), the list delivered before is taken
// and only the changed items are replaced in it: no document is looked at twice and no item is rebuilt.
struct Decoded {
  QString id;
  firestore::Map data;
  int item = -1;  // position in the delivered list; -1 when deleted
};
struct Previous {
  std::vector<Decoded> docs;
  QList<FichelaListItem> items;
  // The list delivered before `items`, with the positions where it differs from it: once no one else holds
  // it, the next change is written into it instead of into a new copy of the whole list.
  QList<FichelaListItem> spare;
  std::vector<int> spareBehind;
};

// The next list from `snapshot`, reusing what `previous` decoded (and updating it).
QList<FichelaListItem> decodeList(Previous& previous, const firestore::QuerySnapshot& snapshot) {
  auto itemOf = [](const firestore::DocumentSnapshot& doc) -> std::optional<FichelaListItem> {
    // A document that cannot be read keeps its place, marked, so the rest of the list stays.
    LabelFichela fichela = LabelFichela::fromFirestoreOrUnreadable(doc);
    if (fichela.deletado) return std::nullopt;
    return FichelaListItem{std::move(fichela), std::nullopt, std::nullopt, std::nullopt};
  };
  std::vector<Decoded>& docs = previous.docs;
  if (!docs.empty() && docs.size() == snapshot.docs.size()) {
    // In place: the changed documents, decoded, each keeping its place in the list.
    std::vector<std::pair<int, FichelaListItem>> replaced;
    bool inPlace = true;
    for (std::size_t i = 0; inPlace && i < docs.size(); ++i) {
      const firestore::DocumentSnapshot& doc = snapshot.docs[i];
      const Decoded& was = docs[i];
      if (was.id != doc.id) {
        inPlace = false;
      } else if (!(was.data == doc.data)) {
        std::optional<FichelaListItem> item = itemOf(doc);
        // Deleted or restored: the list gets shorter or longer.
        if (!item || was.item < 0) inPlace = false;
        else replaced.emplace_back(was.item, std::move(*item));
      }
    }
    if (inPlace) {
      for (std::size_t i = 0; i < docs.size(); ++i) docs[i].data = snapshot.docs[i].data;
      if (replaced.empty()) return previous.items;
      QList<FichelaListItem> items;
      if (previous.spare.size() == previous.items.size() && previous.spare.isDetached()) {
        items = std::move(previous.spare);
        for (const int at : previous.spareBehind) items[at] = previous.items.at(at);
      } else {
        items = previous.items;  // copied whole at the first replacement
      }
      previous.spareBehind.clear();
      for (auto& [at, item] : replaced) {
        items[at] = std::move(item);
        previous.spareBehind.push_back(at);
      }
      previous.spare = std::move(previous.items);
      previous.items = items;
      return items;
    }
  }
  std::vector<Decoded> next;
  next.reserve(snapshot.size());
  QHash<QString, std::size_t> before;  // filled once a document is not where it was
  QList<FichelaListItem> items;
  items.reserve(static_cast<qsizetype>(snapshot.size()));
  for (std::size_t i = 0; i < snapshot.docs.size(); ++i) {
    const firestore::DocumentSnapshot& doc = snapshot.docs[i];
    const Decoded* known = nullptr;
    if (i < docs.size() && docs[i].id == doc.id) {
      known = &docs[i];
    } else if (!docs.empty()) {
      if (before.isEmpty()) {
        before.reserve(static_cast<qsizetype>(docs.size()));
        for (std::size_t k = 0; k < docs.size(); ++k) before.insert(docs[k].id, k);
      }
      if (const auto it = before.constFind(doc.id); it != before.constEnd()) known = &docs[*it];
    }
    int at = -1;
    if (known && known->data == doc.data) {
      if (known->item >= 0) {
        at = static_cast<int>(items.size());
        items.append(previous.items.at(known->item));
      }
    } else if (std::optional<FichelaListItem> item = itemOf(doc)) {
      at = static_cast<int>(items.size());
      items.append(std::move(*item));
    }
    next.push_back(Decoded{doc.id, doc.data, at});
  }
  docs = std::move(next);
  previous.spare.clear();
  previous.spareBehind.clear();
  previous.items = items;
  return items;
}

}  // namespace

namespace {

// From this many documents a result is decoded on a worker thread; a shorter one costs less than the hop.
constexpr std::size_t kDecodeOnWorkerFrom = 1000;

FichelaList decodeFichelaList(Previous& previous, const firestore::QuerySnapshot& snapshot) {
  return FichelaList{decodeList(previous, snapshot), snapshot.partial};
}

// One subscriber's next list. The stream maps one result at a time, so while a worker decodes it alone
// touches `previous`.
QCoro::Task<FichelaList> decodeNextList(std::shared_ptr<Previous> previous,
                                        firestore::QuerySnapshot snapshot) {
  if (snapshot.size() < kDecodeOnWorkerFrom) co_return decodeFichelaList(*previous, snapshot);
  // The worker owns the result, so a long one is also freed there, not on the UI thread.
  auto decode = [previous, snapshot = std::move(snapshot)] { return decodeFichelaList(*previous, snapshot); };
  QFuture<FichelaList> decoded = threads::runOffThread<FichelaList>(std::move(decode));
  FichelaList list = co_await decoded;
  co_return list;
}

}  // namespace

cells::Stream<FichelaList> FichelaRepository::watchFichelaList(QString workspaceId) {
  const firestore::Query query = firestore_.collection(kFichelas)
                                     .where(QStringLiteral("workspace_id"), workspaceId)
                                     .orderBy(QStringLiteral("nome"))
                                     // the list can show its first screenful while the rest is read
                                     .earlyPage(kFirstScreenful);
  // Every subscriber decodes against the lists it was given before, so each gets a `Previous` of its own.
  return cells::Stream<FichelaList>([query](cells::Sink<FichelaList> sink) {
    std::function<QCoro::Task<FichelaList>(firestore::QuerySnapshot)> decode =
        [previous = std::make_shared<Previous>()](firestore::QuerySnapshot snapshot) {
          return decodeNextList(previous, std::move(snapshot));
        };
    auto lists = std::make_shared<cells::Subscription>(
        firestore::mapSnapshotsInOrder<FichelaList>(query, std::move(decode))
            .listen([sink](const FichelaList& list) { sink.add(list); },
                    [sink](const std::exception_ptr& error) { sink.addError(error); }));
    return std::function<void()>([lists] { lists->cancel(); });
  });
}

cells::Stream<QList<FichelaListItem>> FichelaRepository::watchFichelas(QString workspaceId) {
  const cells::Stream<FichelaList> lists = watchFichelaList(std::move(workspaceId));
  return cells::Stream<QList<FichelaListItem>>([lists](cells::Sink<QList<FichelaListItem>> out) {
    auto sub = std::make_shared<cells::Subscription>(lists.listen(
        [out](const FichelaList& list) {
          if (!list.partial) out.add(list.items);
        },
        [out](const std::exception_ptr& e) { out.addError(e); }, [out] { out.close(); }));
    return std::function<void()>([sub] { sub->cancel(); });
  });
}

cells::Stream<QList<FichelaVersion>> FichelaRepository::watchFichelaVersions(QString fichelaId) {
  const std::optional<firestore::DocumentReference> fichelaRef =
      templates::documentIn(firestore_.collection(kFichelas), fichelaId);
  if (!fichelaRef) return cells::Stream<QList<FichelaVersion>>::value({});
  const firestore::Query query = fichelaRef->collection(kVersions).orderBy(QStringLiteral("numero_versao"),
                                                                           firestore::Direction::Descending);
  return firestore::snapshots(query).map([](const firestore::QuerySnapshot& snapshot) {
    QList<FichelaVersion> versions;
    versions.reserve(static_cast<qsizetype>(snapshot.size()));
    for (const firestore::DocumentSnapshot& doc : snapshot.docs)
      versions.append(FichelaVersion::fromFirestoreOrUnreadable(doc));
    return versions;
  });
}

}  // namespace fichelas
