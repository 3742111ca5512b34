#include "features/printlog/application/print_log_providers.h"

#include "features/auth/data/default_clients.h"
#include "features/fichelas/application/fichela_providers.h"
#include "features/impressoras/application/impressora_providers.h"
#include "features/templates/application/template_providers.h"
#include "features/workspace/application/members_providers.h"
#include "features/workspace/application/workspace_providers.h"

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

// The fichela names read so far, by id, kept while the log is watched (a change of filters keeps them). An id
// read as deleted or missing is known, without a name; a read that failed is not, and is tried again.
struct FichelaNameCache {
  std::shared_ptr<fichelas::FichelaRepository> repository;
  PrintLogNames names;
  QSet<QString> known;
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
};

// One subscription's records, handed on only once the names of their fichelas have been read, so that a row
// never shows the stand-in name for a fichela whose name is on its way.
struct Naming {
  Naming(std::shared_ptr<FichelaNameCache> c, cells::Sink<NamedRecords> s)
      : cache(std::move(c)), out(std::move(s)) {}

  std::shared_ptr<FichelaNameCache> cache;
  cells::Sink<NamedRecords> out;
  std::optional<QList<PrintLogRecord>> latest;
  QSet<QString> reading;

  void handOn() const {
    if (!latest) return;
    for (const PrintLogRecord& record : *latest)
      if (reading.contains(record.fichelaId)) return;
    out.add(NamedRecords{*latest, cache->names});
  }
};

QCoro::Task<void> lookUpNames(std::shared_ptr<FichelaNameCache> cache, std::weak_ptr<Naming> weak,
                              QStringList ids) {
  // Started together, awaited in turn: on a remote store the reads overlap.
  std::vector<QCoro::Task<std::optional<fichelas::LabelFichela>>> reads;
  reads.reserve(static_cast<std::size_t>(ids.size()));
  for (const QString& id : ids) reads.push_back(cache->repository->getFichela(id));
  for (qsizetype i = 0; i < ids.size(); ++i) {
    try {
      const std::optional<fichelas::LabelFichela> read = co_await reads[static_cast<std::size_t>(i)];
      cache->known.insert(ids[i]);
      if (read && !read->deletado) cache->names.insert(ids[i], read->nome);
    } catch (...) {
      // Failed: left unknown, so the next records read it again; the row meanwhile has no name.
    }
  }
  const auto naming = weak.lock();
  if (!naming) co_return;
  for (const QString& id : ids) naming->reading.remove(id);
  naming->handOn();
}

void nameRecords(const std::shared_ptr<Naming>& naming, const QList<PrintLogRecord>& records) {
  naming->latest = records;
  QStringList missing;
  for (const PrintLogRecord& record : records) {
    const QString& id = record.fichelaId;
    if (naming->cache->known.contains(id) || naming->reading.contains(id)) continue;
    naming->reading.insert(id);
    missing << id;
  }
  if (missing.isEmpty()) {
    naming->handOn();
    return;
  }
  (void)lookUpNames(naming->cache, naming, std::move(missing));
}

// The listed records with their fichelas' names, without the workspace's whole fichela list (which a log of a
// large workspace would otherwise load and decode just for up to 200 names).
const cells::StreamCell<NamedRecords> namedPrintLogsProvider(
    [](cells::Ref& ref) {
      cells::Stream<QList<PrintLogRecord>> records = watchedLogs(ref);
      std::shared_ptr<FichelaNameCache> cache = ref.watch(fichelaNameCacheProvider);
      return cells::Stream<NamedRecords>([records, cache](cells::Sink<NamedRecords> sink) {
        auto naming = std::make_shared<Naming>(cache, sink);
        auto sub = std::make_shared<cells::Subscription>(
            records.listen([naming](const QList<PrintLogRecord>& list) { nameRecords(naming, list); },
                           [sink](const std::exception_ptr& e) { sink.addError(e); }));
        return std::function<void()>([sub] { sub->cancel(); });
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
                                                named.value().records, templateNames, userNames));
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
