/*
 * Turns the store's printers and the polled USB devices into one list for display. The session and
 * the active workspace choose the query, and its results are then joined with the latest devices,
 * so a change at either end flows through without the reader asking again.
 */
#include "features/impressoras/application/impressora_providers.h"

#include "features/auth/data/default_clients.h"
#include "features/impressoras/application/usb_device_providers.h"
#include "features/workspace/application/workspace_providers.h"

namespace impressoras {

const cells::Cell<std::shared_ptr<ImpressoraRepository>> impressoraRepositoryProvider([](cells::Ref&) {
  return std::make_shared<ImpressoraRepository>(auth::defaults::firestore());
});

// The discarded watch still registers a dependency: a new session version rebuilds this cell and
// reopens the query even when the workspace id is unchanged.
const cells::StreamCell<QList<LabelImpressora>> workspaceImpressorasProvider([](cells::Ref& ref) {
  (void)ref.watch(workspace::workspaceSessionVersionProvider);
  const auto active = workspace::activeWorkspaceOf(ref.watch(workspace::activeWorkspaceProvider));
  if (!active) return cells::Stream<QList<LabelImpressora>>::value({});
  return ref.watch(impressoraRepositoryProvider)->watchImpressoras(active->workspace.id);
});

const cells::Cell<cells::AsyncValue<QList<ImpressoraListItem>>> impressoraListItemsProvider(
    [](cells::Ref& ref) {
      using Items = cells::AsyncValue<QList<ImpressoraListItem>>;
      const cells::AsyncValue<QList<LabelImpressora>> impressoras = ref.watch(workspaceImpressorasProvider);
      // Watched before the early returns so that the dependency exists while printers still load.
      // A failed device query also becomes an empty list, leaving printers offline instead of
      // hiding them.
      const usb::UsbDeviceList devices = ref.watch(connectedUsbDevicesProvider).valueOr({});
      if (impressoras.isLoading()) return Items::loading();
      if (impressoras.hasError()) return Items::error(impressoras.error());
      return Items::data(buildImpressoraListItems(impressoras.value(), devices));
    });

}  // namespace impressoras
