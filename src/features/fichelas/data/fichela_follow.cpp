// One fichela followed by id. The store has no live read of a single document, so a fichela is followed
// through the query of its workspace's fichelas at its current version, which holds that fichela alone:
// a deletion changes the document inside the result, and an edit (a rename too) moves it to a new version
// and out of the result. Either way the change shows in the next result; the fichela is then read again by
// id and followed at its new version.
#include <QCoreApplication>

#include "features/fichelas/data/fichela_repository.h"
#include "features/templates/data/document_ids.h"

namespace fichelas {

namespace {

struct Follow {
  Follow(firestore::Firestore& fs, QString fichela, QString workspace, cells::Sink<std::optional<LabelFichela>> s)
      : firestore(fs), id(std::move(fichela)), workspaceId(std::move(workspace)), sink(std::move(s)) {}

  firestore::Firestore& firestore;
  QString id;
  QString workspaceId;
  cells::Sink<std::optional<LabelFichela>> sink;
  bool cancelled = false;
  bool publishedOnce = false;
  std::optional<LabelFichela> published;
  // The version at which the fichela was last missing from its query's result.
  std::optional<QString> missingAt;
  firestore::ListenerRegistration listening;

  void publish(const std::optional<LabelFichela>& fichela) {
    if (publishedOnce && published == fichela) return;
    publishedOnce = true;
    published = fichela;
    sink.add(fichela);
  }
};

QCoro::Task<void> readAndFollow(std::shared_ptr<Follow> follow);

void listenAt(const std::shared_ptr<Follow>& follow, const QString& versaoAtual) {
  const firestore::Query atVersion = follow->firestore.collection(QStringLiteral("fichelas"))
                                         .where(QStringLiteral("workspace_id"), follow->workspaceId)
                                         .where(QStringLiteral("versao_atual"), versaoAtual);
  std::weak_ptr<Follow> weak = follow;
  follow->listening = atVersion.addSnapshotListener(
      [weak, versaoAtual](firestore::QuerySnapshot snapshot) {
        auto f = weak.lock();
        if (!f || f->cancelled) return;
        for (const firestore::DocumentSnapshot& doc : snapshot.docs) {
          if (doc.id != f->id) continue;
          try {
            // Still at this version: the change is in the document itself (a deletion).
            const LabelFichela now = LabelFichela::fromFirestore(doc);
            f->publish(now);
            if (now.deletado) f->listening.remove();
            return;
          } catch (...) {
            break;  // unreadable here: read by id below, which reports it
          }
        }
        // At another version, or gone: read again, on a later turn than this callback.
        f->missingAt = versaoAtual;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak] {
              auto again = weak.lock();
              if (!again || again->cancelled) return;
              again->listening.remove();
              (void)readAndFollow(again);
            },
            Qt::QueuedConnection);
      },
      [weak](const firestore::FirestoreException&) {
        // Refused or failed: the fichela stands as last read; nothing more follows.
        if (auto f = weak.lock()) f->listening.remove();
      });
}

QCoro::Task<std::optional<LabelFichela>> readById(firestore::Firestore& store, QString id) {
  const std::optional<firestore::DocumentReference> ref =
      templates::documentIn(store.collection(QStringLiteral("fichelas")), id);
  if (!ref) co_return std::nullopt;
  const firestore::DocumentSnapshot doc = co_await ref->get();
  if (!doc.exists) co_return std::nullopt;
  co_return LabelFichela::fromFirestore(doc);
}

QCoro::Task<void> readAndFollow(std::shared_ptr<Follow> follow) {
  std::optional<LabelFichela> read;
  try {
    read = co_await readById(follow->firestore, follow->id);
  } catch (...) {
    if (!follow->cancelled) follow->sink.addError(std::current_exception());
    co_return;
  }
  if (follow->cancelled) co_return;
  follow->publish(read);
  if (!read || read->deletado) co_return;
  // Missing from the result at the very version it still has (a document outside the workspace's list):
  // following that query again would only loop.
  if (follow->missingAt == read->versaoAtual) co_return;
  listenAt(follow, read->versaoAtual);
}

}  // namespace

cells::Stream<std::optional<LabelFichela>> FichelaRepository::watchFichela(QString fichelaId,
                                                                          QString workspaceId) {
  firestore::Firestore* store = &firestore_;
  return cells::Stream<std::optional<LabelFichela>>(
      [store, fichelaId, workspaceId](cells::Sink<std::optional<LabelFichela>> sink) {
        auto follow = std::make_shared<Follow>(*store, fichelaId, workspaceId, std::move(sink));
        (void)readAndFollow(follow);
        return std::function<void()>([follow] {
          follow->cancelled = true;
          follow->listening.remove();
        });
      });
}

}  // namespace fichelas
