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

const cells::StreamCell<QList<PrintLogRecord>> workspacePrintLogsProvider([](cells::Ref& ref) {
  (void)ref.watch(workspace::workspaceSessionVersionProvider);
  const auto active = workspace::activeWorkspaceOf(ref.watch(workspace::activeWorkspaceProvider));
  if (!active) return cells::Stream<QList<PrintLogRecord>>::value({});
  const PrintLogFilters filters = ref.watch(printLogFiltersProvider);
  return ref.watch(printLogRepositoryProvider)->watchLogs(filters, active->workspace.id);
});

namespace {

// The fichela names of the records in view, read by id as new ids appear; what was read is kept while the
// log is watched. A fichela read as deleted or missing has no name; a read that failed is tried again with
// the next records.
struct FichelaNameLookup {
  cells::StreamController<PrintLogNames> out{cells::StreamController<PrintLogNames>::Replay::Latest};
  PrintLogNames names;
  QSet<QString> known;  // ids read, with or without a name
  QSet<QString> reading;
  std::shared_ptr<fichelas::FichelaRepository> repository;
};

QCoro::Task<void> lookUpNames(std::weak_ptr<FichelaNameLookup> weak, QStringList ids) {
  std::shared_ptr<fichelas::FichelaRepository> repository;
  {
    const auto lookup = weak.lock();
    if (!lookup) co_return;
    repository = lookup->repository;
  }
  // Started together, awaited in turn: on a remote store the reads overlap.
  std::vector<QCoro::Task<std::optional<fichelas::LabelFichela>>> reads;
  reads.reserve(static_cast<std::size_t>(ids.size()));
  for (const QString& id : ids) reads.push_back(repository->getFichela(id));
  std::vector<std::pair<QString, std::optional<std::optional<fichelas::LabelFichela>>>> results;
  for (qsizetype i = 0; i < ids.size(); ++i) {
    try {
      std::optional<fichelas::LabelFichela> read = co_await reads[static_cast<std::size_t>(i)];
      results.emplace_back(
          ids[i], std::optional<std::optional<fichelas::LabelFichela>>(std::in_place, std::move(read)));
    } catch (...) {
      results.emplace_back(ids[i], std::nullopt);
    }
  }
  const auto lookup = weak.lock();
  if (!lookup) co_return;
  for (const auto& [id, read] : results) {
    lookup->reading.remove(id);
    if (!read) continue;  // failed: not known, read again later
    lookup->known.insert(id);
    if (*read && !(*read)->deletado) lookup->names.insert(id, (*read)->nome);
  }
  lookup->out.add(lookup->names);
}

void lookUpMissing(const std::shared_ptr<FichelaNameLookup>& lookup,
                   const cells::AsyncValue<QList<PrintLogRecord>>& records) {
  const QList<PrintLogRecord>* list = records.valueOrNull();
  if (!list) return;
  QStringList missing;
  for (const PrintLogRecord& record : *list) {
    if (lookup->known.contains(record.fichelaId) || lookup->reading.contains(record.fichelaId)) continue;
    lookup->reading.insert(record.fichelaId);
    missing << record.fichelaId;
  }
  if (missing.isEmpty()) {
    lookup->out.add(lookup->names);
    return;
  }
  (void)lookUpNames(lookup, std::move(missing));
}

// The names of the listed records' fichelas, without the workspace's whole fichela list (which a log of a
// large workspace would otherwise load and decode just for up to 200 names).
const cells::StreamCell<PrintLogNames> printLogFichelaNamesProvider(
    [](cells::Ref& ref) {
      (void)ref.watch(workspace::workspaceSessionVersionProvider);
      auto lookup = std::make_shared<FichelaNameLookup>();
      lookup->repository = ref.watch(fichelas::fichelaRepositoryProvider);
      // Listened to, not watched: new records add names instead of starting over.
      ref.listen(workspacePrintLogsProvider,
                 [lookup](const cells::AsyncValue<QList<PrintLogRecord>>&,
                          const cells::AsyncValue<QList<PrintLogRecord>>& next) { lookUpMissing(lookup, next); });
      lookUpMissing(lookup, ref.read(workspacePrintLogsProvider));
      cells::Stream<PrintLogNames> names = lookup->out.stream();
      // The lookup lives as long as the cell's subscription.
      return cells::Stream<PrintLogNames>([names, lookup](cells::Sink<PrintLogNames> sink) {
        auto sub = std::make_shared<cells::Subscription>(
            names.listen([sink](const PrintLogNames& n) { sink.add(n); }));
        return std::function<void()>([sub, lookup] { sub->cancel(); });
      });
    },
    cells::Disposal::WhenUnwatched);

}  // namespace

const cells::Cell<cells::AsyncValue<QList<PrintLogListItem>>> printLogListItemsProvider(
    [](cells::Ref& ref) {
      using Items = cells::AsyncValue<QList<PrintLogListItem>>;
      const cells::AsyncValue<QList<PrintLogRecord>> records = ref.watch(workspacePrintLogsProvider);
      const PrintLogNames fichelaNames = ref.watch(printLogFichelaNamesProvider).valueOr({});
      const QList<templates::TemplateListItem> templates =
          ref.watch(templates::workspaceTemplatesProvider).valueOr({});
      const QList<impressoras::LabelImpressora> impressoras =
          ref.watch(impressoras::workspaceImpressorasProvider).valueOr({});
      const QList<workspace::WorkspaceMemberProfile> members =
          ref.watch(workspace::workspaceMembersProvider).valueOr({});
      if (records.isLoading()) return Items::loading();
      if (records.hasError()) return Items::error(records.error());

      PrintLogNames templateNames, impressoraNames, userNames;
      for (const templates::TemplateListItem& item : templates)
        templateNames.insert(item.template_.id, item.template_.nome);
      for (const impressoras::LabelImpressora& impressora : impressoras)
        impressoraNames.insert(impressora.id, impressora.nome);
      for (const workspace::WorkspaceMemberProfile& member : members)
        userNames.insert(member.userId, member.nome);
      return Items::data(
          buildPrintLogListItems(fichelaNames, impressoraNames, records.value(), templateNames, userNames));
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
