#include "features/printlog/application/print_log_providers.h"

#include "features/auth/data/default_clients.h"
#include "features/fichelas/application/fichela_providers.h"
#include "features/impressoras/application/impressora_providers.h"
#include "features/templates/application/template_providers.h"
#include "features/workspace/application/members_providers.h"
#include "features/workspace/application/workspace_providers.h"

#include <QCoreApplication>
#include <QSet>

namespace printlog {

PrintLogFilters PrintLogFiltersNotifier::clear() {
  setState(PrintLogFilters::empty());
  return state();
}

const cells::Cell<std::shared_ptr<PrintLogRepository>> printLogRepositoryProvider([](cells::Ref&) {
  return std::make_shared<PrintLogRepository>(auth::defaults::firestore());
});

const cells::NotifierCell<PrintLogFiltersNotifier> printLogFiltersProvider;

namespace {

// The active workspace's records that pass the filters; nothing to query without an active workspace.
cells::Stream<QList<PrintLogRecord>> watchedLogs(cells::Ref& ref) {
  (void)ref.watch(workspace::workspaceSessionVersionProvider);
  const auto active = workspace::activeWorkspaceOf(ref.watch(workspace::activeWorkspaceProvider));
  if (!active) return cells::Stream<QList<PrintLogRecord>>::value({});
  const PrintLogFilters filters = ref.watch(printLogFiltersProvider);
  return ref.watch(printLogRepositoryProvider)->watchLogs(filters, active->workspace.id);
}

struct Naming;

// The fichelas the log names, by id, kept while the log is watched (a change of filters keeps them). Each is
// read by id and then followed live, so a rename or a deletion by a teammate reaches the rows at once,
// without the workspace's whole fichela list. An id whose read failed is read again with the next records.
struct FichelaNameCache {
  std::shared_ptr<fichelas::FichelaRepository> repository;
  PrintLogNames names;
  QSet<QString> reading;  // first read on its way: the rows show a neutral mark
  QSet<QString> failed;   // read failed: no name, tried again with the next records
  QHash<QString, std::shared_ptr<cells::Subscription>> follows;
  // The log's current subscriptions, told of every change of a name.
  std::vector<std::weak_ptr<Naming>> namings;
  bool notifyQueued = false;

  // Names that arrive on one turn of the event loop (the reads of one snapshot's new fichelas) reach the
  // rows together, on the next turn.
  static void notify(const std::shared_ptr<FichelaNameCache>& cache);
};

const cells::Cell<std::shared_ptr<FichelaNameCache>> fichelaNameCacheProvider(
    [](cells::Ref& ref) {
      (void)ref.watch(workspace::workspaceSessionVersionProvider);
      auto cache = std::make_shared<FichelaNameCache>();
      cache->repository = ref.watch(fichelas::fichelaRepositoryProvider);
      return cache;
    },
    cells::Disposal::WhenUnwatched);

struct NamedRecords {
  QList<PrintLogRecord> records;
  PrintLogNames fichelaNames;
  QSet<QString> pendingFichelas;
};

// One subscription's records, handed on at once with the names known so far, and again whenever a name
// arrives or changes: a slow name read never holds back a row, and a row whose name is on its way is marked
// so (never shown with the stand-in name).
struct Naming {
  Naming(std::shared_ptr<FichelaNameCache> c, cells::Sink<NamedRecords> s)
      : cache(std::move(c)), out(std::move(s)) {}

  std::shared_ptr<FichelaNameCache> cache;
  cells::Sink<NamedRecords> out;
  std::optional<QList<PrintLogRecord>> latest;

  void handOn() const {
    if (!latest) return;
    QSet<QString> pending;
    for (const PrintLogRecord& record : *latest)
      if (cache->reading.contains(record.fichelaId)) pending.insert(record.fichelaId);
    out.add(NamedRecords{*latest, cache->names, std::move(pending)});
  }
};

void FichelaNameCache::notify(const std::shared_ptr<FichelaNameCache>& cache) {
  if (std::exchange(cache->notifyQueued, true)) return;
  std::weak_ptr<FichelaNameCache> weak = cache;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [weak] {
        const auto c = weak.lock();
        if (!c) return;
        c->notifyQueued = false;
        std::erase_if(c->namings, [](const std::weak_ptr<Naming>& n) { return n.expired(); });
        const auto current = c->namings;
        for (const std::weak_ptr<Naming>& n : current)
          if (const auto naming = n.lock()) naming->handOn();
      },
      Qt::QueuedConnection);
}

void follow(const std::shared_ptr<FichelaNameCache>& cache, const QString& id, const QString& workspaceId) {
  cache->reading.insert(id);
  cache->failed.remove(id);
  std::weak_ptr<FichelaNameCache> weak = cache;
  auto onFichela = [weak, id](const std::optional<fichelas::LabelFichela>& fichela) {
    const auto c = weak.lock();
    if (!c) return;
    c->reading.remove(id);
    // Deleted fichelas leave the live list, and so their names leave the log.
    if (fichela && !fichela->deletado)
      c->names.insert(id, fichela->nome);
    else
      c->names.remove(id);
    FichelaNameCache::notify(c);
  };
  auto onFailure = [weak, id](const std::exception_ptr&) {
    const auto c = weak.lock();
    if (!c) return;
    c->reading.remove(id);
    c->names.remove(id);
    c->failed.insert(id);
    FichelaNameCache::notify(c);
  };
  cache->follows.insert(id, std::make_shared<cells::Subscription>(
                                cache->repository->watchFichela(id, workspaceId).listen(onFichela, onFailure)));
}

void nameRecords(const std::shared_ptr<Naming>& naming, const QList<PrintLogRecord>& records) {
  naming->latest = records;
  const std::shared_ptr<FichelaNameCache>& cache = naming->cache;
  for (const PrintLogRecord& record : records) {
    const QString& id = record.fichelaId;
    if (cache->follows.contains(id) && !cache->failed.contains(id)) continue;
    follow(cache, id, record.workspaceId);  // replaces a failed follow, which is cancelled here
  }
  naming->handOn();
}

// The listed records with their fichelas' names, without the workspace's whole fichela list (which a log of a
// large workspace would otherwise load and decode just for up to 200 names).
const cells::StreamCell<NamedRecords> namedPrintLogsProvider(
    [](cells::Ref& ref) {
      cells::Stream<QList<PrintLogRecord>> records = watchedLogs(ref);
      std::shared_ptr<FichelaNameCache> cache = ref.watch(fichelaNameCacheProvider);
      return cells::Stream<NamedRecords>([records, cache](cells::Sink<NamedRecords> sink) {
        auto naming = std::make_shared<Naming>(cache, sink);
        cache->namings.push_back(naming);
        auto sub = std::make_shared<cells::Subscription>(
            records.listen([naming](const QList<PrintLogRecord>& list) { nameRecords(naming, list); },
                           [sink](const std::exception_ptr& e) { sink.addError(e); }));
        return std::function<void()>([sub, naming] {
          sub->cancel();
          naming->latest.reset();
        });
      });
    },
    cells::Disposal::WhenUnwatched);

}  // namespace

const cells::Cell<cells::AsyncValue<QList<PrintLogListItem>>> printLogListItemsProvider(
    [](cells::Ref& ref) {
      using Items = cells::AsyncValue<QList<PrintLogListItem>>;
      const cells::AsyncValue<NamedRecords> named = ref.watch(namedPrintLogsProvider);
      const QList<templates::TemplateListItem> templates =
          ref.watch(templates::workspaceTemplatesProvider).valueOr({});
      const QList<impressoras::LabelImpressora> impressoras =
          ref.watch(impressoras::workspaceImpressorasProvider).valueOr({});
      const QList<workspace::WorkspaceMemberProfile> members =
          ref.watch(workspace::workspaceMembersProvider).valueOr({});
      if (named.isLoading()) return Items::loading();
      if (named.hasError()) return Items::error(named.error());

      PrintLogNames templateNames, impressoraNames, userNames;
      // A document that cannot be read names its record only when its name could be read.
      for (const templates::TemplateListItem& item : templates)
        if (!item.template_.unreadable || !item.template_.nome.isEmpty())
          templateNames.insert(item.template_.id, item.template_.nome);
      for (const impressoras::LabelImpressora& impressora : impressoras)
        if (!impressora.unreadable || !impressora.nome.isEmpty())
          impressoraNames.insert(impressora.id, impressora.nome);
      for (const workspace::WorkspaceMemberProfile& member : members)
        userNames.insert(member.userId, member.nome);
      return Items::data(buildPrintLogListItems(named.value().fichelaNames, impressoraNames,
                                                named.value().records, templateNames, userNames,
                                                named.value().pendingFichelas));
    },
    cells::Disposal::WhenUnwatched);

const cells::Cell<cells::AsyncValue<PrintLogSummary>> printLogSummaryProvider(
    [](cells::Ref& ref) {
      using Summary = cells::AsyncValue<PrintLogSummary>;
      const cells::AsyncValue<QList<PrintLogListItem>> items = ref.watch(printLogListItemsProvider);
      if (items.isLoading()) return Summary::loading();
      if (items.hasError()) return Summary::error(items.error());
      QList<PrintLogRecord> records;
      records.reserve(items.value().size());
      for (const PrintLogListItem& item : items.value()) records.append(item.record);
      return Summary::data(PrintLogSummary{sumPrintLogQuantity(records), sumQuantityByTemplate(records)});
    },
    cells::Disposal::WhenUnwatched);

}  // namespace printlog
