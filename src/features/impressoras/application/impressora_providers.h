#pragma once

#include <memory>

#include <QList>

#include "features/impressoras/data/impressora_repository.h"
#include "features/impressoras/domain/impressora_records.h"
#include "platform/cells/cells.h"

namespace impressoras {

// The one printer repository, over the default application's store.
extern const cells::Cell<std::shared_ptr<ImpressoraRepository>> impressoraRepositoryProvider;
// The active workspace's printers by name; one empty list without an active workspace (no query). A new
// query at every change of the active workspace or of the session counter.
extern const cells::StreamCell<QList<LabelImpressora>> workspaceImpressorasProvider;
// The printers with their online flags: loading while the printers load, their error when they failed,
// otherwise the list against the latest connected devices (none yet counts as no device). Recomputed at
// every new printer list and every published device list.
extern const cells::Cell<cells::AsyncValue<QList<ImpressoraListItem>>> impressoraListItemsProvider;

}  // namespace impressoras
