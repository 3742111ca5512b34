#pragma once

// Reactive state cells. How to declare each kind (copy these):
//
//   // Plain cell: computed once, recomputed when a watched cell changes.
//   inline const cells::Cell<std::shared_ptr<AuthService>> authServiceProvider(
//       [](cells::Ref& ref) { return std::make_shared<AuthService>(ref.watch(firebaseProvider)); });
//
//   // Future cell: a coroutine; the state is AsyncValue<T> (loading, then data or error).
//   inline const cells::FutureCell<PreferencesStore*> preferencesStoreProvider(
//       [](cells::Ref& ref) -> QCoro::Task<PreferencesStore*> { co_return co_await openStore(); });
//
//   // Stream cell: subscribes when built, anew after every recomputation or invalidate.
//   inline const cells::StreamCell<std::optional<User>> authStateProvider(
//       [](cells::Ref& ref) { return ref.watch(authServiceProvider)->authStateChanges(); });
//
//   // Families: one cell per argument (compared by value: the argument needs operator< and operator==).
//   inline const cells::FutureFamily<std::optional<LabelTemplate>, QString> templateProvider(
//       [](cells::Ref& ref, const QString& id) -> QCoro::Task<std::optional<LabelTemplate>> {
//         auto repository = ref.watch(templateRepositoryProvider);
//         co_return co_await repository->getTemplate(id);
//       });
//   ... ref.watch(templateProvider(id)) ...          (also StreamFamily, CellFamily)
//
//   // Notifier: state set from its own operations; build() gives the first state (and runs again after
//   // a watched cell changes or invalidateSelf()).
//   class CounterNotifier : public cells::Notifier<int> {
//    public:
//     int build() override { return 0; }
//     void increment() { setState(state() + 1); }
//   };
//   inline const cells::NotifierCell<CounterNotifier> counterProvider;
//   ... ref.notifier(counterProvider).increment(); ref.watch(counterProvider) -> int
//
//   // Asynchronous notifier: build() is a coroutine; the state is AsyncValue<T>, loading while build runs.
//   class ActiveNotifier : public cells::AsyncNotifier<std::optional<Workspace>> {
//    public:
//     QCoro::Task<std::optional<Workspace>> build() override {
//       auto user = ref().watch(currentUserProvider);
//       auto list = co_await ref().watchFuture(userWorkspacesProvider);
//       co_return list.empty() ? std::nullopt : std::optional(list.front());
//     }
//     void clear() { setData(std::nullopt); }
//   };
//   inline const cells::AsyncNotifierCell<ActiveNotifier> activeProvider;
//
//   // A cell that only matters while something watches it (a live query): disposed when nothing has
//   // watched it for the container's keep-alive. Stream cells and stream families are so by default; a
//   // plain cell derived from them opts in, a stream cell that must run for the whole session opts out.
//   inline const cells::Cell<Items> itemsProvider([](cells::Ref& ref) { ... },
//   cells::Disposal::WhenUnwatched); inline const cells::StreamCell<Devices> devicesProvider([](cells::Ref&
//   ref) { ... }, cells::Disposal::Never);
//
// Rules (the application relies on them):
// - A cell is created on its first watch/read/listen and lives until its Container is destroyed, except a
// cell
//   disposed when unwatched (Disposal::WhenUnwatched): once no listener, no watching cell and no awaiting
//   coroutine has held it for the keep-alive (on the container's scheduler), its subscription is cancelled,
//   its onDispose callbacks run and it is forgotten; the next use builds it anew. Disposing it may leave a
//   cell it watched unwatched: such a cell, when also disposed when unwatched, goes with it.
// - When a cell's state changes, every cell that watches it is recomputed before control returns to the event
//   loop (synchronously, cells nearer the source first), and its listeners are told in registration order
//   with the previous and the new state. Reading a cell that is due for recomputation recomputes it first.
// - Only a change by value notifies: setting an equal state again tells nobody (see AsyncValue for errors).
// - onDispose callbacks and listen() registrations of a build end when the cell is recomputed or invalidated
//   (before the new build) and when the container goes away.
// - Future cells and asynchronous notifiers are loading from the start of each (re)computation until it ends;
//   a late result of a superseded computation is dropped. A failure becomes the error state.
// - A stream cell cancels its subscription on recomputation, goes back to loading and subscribes anew; each
// data
//   event becomes data, each error event an error state, and the stream goes on.
// - future()/watchFuture() give the current value when there is one, otherwise the first value or error.
// - Everything runs on the UI thread. Stream events arrive as queued events.

#include <QCoroTask>
#include <QObject>
#include <QtGlobal>

#include <algorithm>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/cells/async_value.h"
#include "platform/cells/stream.h"
#include "platform/time/scheduler.h"

// The parts, each including those it stands on: the node and its state, the container and Ref, the notifier
// bases, the node of each kind, the kinds themselves, and the template definitions that need them all.
#include "platform/cells/cell_kinds.h"
#include "platform/cells/cell_node.h"
#include "platform/cells/cells_templates.h"
#include "platform/cells/container.h"
#include "platform/cells/kind_nodes.h"
#include "platform/cells/notifier.h"
