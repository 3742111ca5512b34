#include "features/log/application/print_log_providers.h"

#include "features/workspace/application/workspace_providers.h"
#include "services/firebase/default_clients.h"

PrintLogFilters PrintLogFiltersNotifier::clear() {
  setState(PrintLogFilters::empty());
  return state();
}

const cells::Cell<std::shared_ptr<PrintLogRepository>> printLogRepositoryProvider(
    [](cells::Ref&) { return std::make_shared<PrintLogRepository>(accounts::defaults::firestore()); });

const cells::NotifierCell<PrintLogFiltersNotifier> printLogFiltersProvider;

const cells::StreamCell<QList<PrintLogRecord>> workspacePrintLogsProvider([](cells::Ref& ref) {
  (void)ref.watch(workspaces::workspaceSessionVersionProvider);
  const auto active = workspaces::activeWorkspaceOf(ref.watch(workspaces::activeWorkspaceProvider));
  if (!active) return cells::Stream<QList<PrintLogRecord>>::value({});
  const PrintLogFilters filters = ref.watch(printLogFiltersProvider);
  return ref.watch(printLogRepositoryProvider)->watchLogs(filters, active->workspace.id);
});
