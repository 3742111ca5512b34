#pragma once

#include <memory>

#include <QList>

#include "features/printlog/data/print_log_repository.h"
#include "features/printlog/domain/print_log_filters.h"
#include "features/printlog/domain/print_log_items.h"
#include "platform/cells/cells.h"

namespace printlog {

// The filter of the print log screen. Starts empty; the screen sets new values (usually made with copyWith)
// and empties it with clear(). Kept across workspace switches and sign-out, lost when the application ends.
class PrintLogFiltersNotifier : public cells::Notifier<PrintLogFilters> {
 public:
  PrintLogFilters build() override { return PrintLogFilters::empty(); }
  PrintLogFilters clear();
};

// The one repository of "print_log", over the default application's store.
extern const cells::Cell<std::shared_ptr<PrintLogRepository>> printLogRepositoryProvider;
extern const cells::NotifierCell<PrintLogFiltersNotifier> printLogFiltersProvider;
// The active workspace's records that pass the filters, newest first (none without an active workspace, and
// no query), with the names of their fichela, template, printer and member: loading while the records load,
// their error when they failed. A new query at every change of the filters, the workspace or the session
// counter. It and the summary below are disposed a few seconds after the log screen stops watching them, so a
// log opened once does not keep its live query (re-run at every print's log write) for the rest of the run.
// A name source that is loading or failed gives no names. Fichela names are read by id for the records listed
// (never the workspace's whole fichela list) and each named fichela is followed while the log is watched, so
// a rename or a deletion shows at once. Records are listed at once; a row whose fichela name is still being
// read is marked `fichelaNamePending` and gets its name when it comes, so none shows a stand-in meanwhile.
extern const cells::Cell<cells::AsyncValue<QList<PrintLogListItem>>> printLogListItemsProvider;
// The quantities of exactly the listed records, in the same three states.
extern const cells::Cell<cells::AsyncValue<PrintLogSummary>> printLogSummaryProvider;

}  // namespace printlog
