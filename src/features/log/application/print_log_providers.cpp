/*
 * Builds the print log as a chain of reactive cells. The filters and the active workspace choose a
 * stream of records, the records are joined with the names of what they refer to, and the totals
 * are summed from the joined items. Each step watches the one before it, so a changed filter runs
 * through to the totals. Loading and error states of the records pass down the chain unchanged.
 */
#include "features/log/application/print_log_providers.h"

#include "features/fichelas/application/fichela_providers.h"
#include "features/impressoras/application/impressora_providers.h"
#include "features/templates/application/template_providers.h"
#include "features/workspace/application/members_providers.h"
#include "features/workspace/application/workspace_providers.h"
#include "services/firebase/default_clients.h"

PrintLogFilters PrintLogFiltersNotifier::clear() {
  setState(PrintLogFilters::empty());
  return state();
}

const cells::Cell<std::shared_ptr<PrintLogRepository>> printLogRepositoryProvider([](cells::Ref&) {
  return std::make_shared<PrintLogRepository>(accounts::defaults::firestore());
});

const cells::NotifierCell<PrintLogFiltersNotifier> printLogFiltersProvider;

// The session version is watched only for its changes: the value is dropped, but a new version
// runs this body again and opens a new stream.
const cells::StreamCell<QList<PrintLogRecord>> workspacePrintLogsProvider([](cells::Ref& ref) {
  (void)ref.watch(workspaces::workspaceSessionVersionProvider);
  const auto active = workspaces::activeWorkspaceOf(ref.watch(workspaces::activeWorkspaceProvider));
  // Without an active workspace the stream yields an empty list, so the steps after it see data
  // with no rows instead of waiting.
  if (!active) return cells::Stream<QList<PrintLogRecord>>::value({});
  const PrintLogFilters filters = ref.watch(printLogFiltersProvider);
  return ref.watch(printLogRepositoryProvider)->watchLogs(filters, active->workspace.id);
});

const cells::Cell<cells::AsyncValue<QList<PrintLogListItem>>> printLogListItemsProvider(
    [](cells::Ref& ref) {
      using Items = cells::AsyncValue<QList<PrintLogListItem>>;
      const cells::AsyncValue<QList<PrintLogRecord>> records = ref.watch(workspacePrintLogsProvider);
      // The four name lists fall back to empty while they load or after they fail, so only the
      // records can hold back or fail the log. They are watched before the early returns below,
      // which keeps them as dependencies even on a run that ends there.
      const QList<FichelaListItem> fichelas = ref.watch(workspaceFichelasProvider).valueOr({});
      const QList<TemplateListItem> templates = ref.watch(workspaceTemplatesProvider).valueOr({});
      const QList<LabelImpressora> impressoras = ref.watch(workspaceImpressorasProvider).valueOr({});
      const QList<workspaces::WorkspaceMemberProfile> members =
          ref.watch(workspaces::workspaceMembersProvider).valueOr({});
      if (records.isLoading()) return Items::loading();
      if (records.hasError()) return Items::error(records.error());

      PrintLogNames fichelaNames, templateNames, impressoraNames, userNames;
      for (const FichelaListItem& item : fichelas) fichelaNames.insert(item.fichela.id, item.fichela.nome);
      for (const TemplateListItem& item : templates)
        templateNames.insert(item.template_.id, item.template_.nome);
      for (const LabelImpressora& impressora : impressoras)
        impressoraNames.insert(impressora.id, impressora.nome);
      for (const workspaces::WorkspaceMemberProfile& member : members)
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
      // Both sums come from the records of the list items, so the totals cover the same filtered
      // rows that the list shows.
      return Summary::data(PrintLogSummary{sumPrintLogQuantity(records), sumQuantityByTemplate(records)});
    },
    cells::Disposal::WhenUnwatched);
