#include "features/fichelas/application/fichela_providers.h"

#include "features/auth/data/auth_providers.h"
#include "features/auth/data/default_clients.h"
#include "features/templates/application/template_providers.h"
#include "features/workspace/application/workspace_providers.h"

namespace fichelas {

const cells::Cell<std::shared_ptr<FichelaRepository>> fichelaRepositoryProvider([](cells::Ref& ref) {
  std::shared_ptr<templates::TemplateRepository> templates = ref.watch(templates::templateRepositoryProvider);
  std::shared_ptr<firestore::Firestore> store = auth::defaults::firestore();
  // The repository keeps the store it works on alive.
  return std::shared_ptr<FichelaRepository>(new FichelaRepository(*store, std::move(templates)),
                                            [store](FichelaRepository* r) { delete r; });
});

namespace {

// The active workspace's id alone: the list is read again for another workspace, not when the active one is
// renamed or the member's role changes. `choosing` while the active workspace is still being worked out:
// the list then is loading, since an empty list would read as a workspace without fichelas.
struct ActiveWorkspaceId {
  bool choosing = false;
  std::optional<QString> id;
  friend bool operator==(const ActiveWorkspaceId&, const ActiveWorkspaceId&) = default;
};

const cells::Cell<ActiveWorkspaceId> activeWorkspaceIdProvider([](cells::Ref& ref) {
  // At start the sign-in state itself is still being read; until then there is no user and so no workspace.
  if (ref.watch(auth::authStateProvider).isLoading()) return ActiveWorkspaceId{true, std::nullopt};
  const auto state = ref.watch(workspace::activeWorkspaceProvider);
  if (state.isLoading()) return ActiveWorkspaceId{true, std::nullopt};
  const std::optional<workspace::UserWorkspace> active = workspace::activeWorkspaceOf(state);
  return ActiveWorkspaceId{false, active ? std::optional<QString>(active->workspace.id) : std::nullopt};
});

}  // namespace

const cells::StreamCell<FichelaList> workspaceFichelasProvider([](cells::Ref& ref) {
  (void)ref.watch(workspace::workspaceSessionVersionProvider);
  const ActiveWorkspaceId active = ref.watch(activeWorkspaceIdProvider);
  const std::shared_ptr<FichelaRepository> repository = ref.watch(fichelaRepositoryProvider);
  if (active.choosing) return cells::Stream<FichelaList>::never();
  if (!active.id) return cells::Stream<FichelaList>::value({});
  return repository->watchFichelaList(*active.id);
});

const cells::FutureFamily<std::optional<LabelFichela>, QString> fichelaProvider(
    [](cells::Ref& ref, const QString& fichelaId) -> QCoro::Task<std::optional<LabelFichela>> {
      const std::shared_ptr<FichelaRepository> repository = ref.watch(fichelaRepositoryProvider);
      co_return co_await repository->getFichela(fichelaId);
    });

const cells::FutureFamily<std::optional<FichelaVersion>, FichelaVersionKey> fichelaCurrentVersionProvider(
    [](cells::Ref& ref, const FichelaVersionKey& key) -> QCoro::Task<std::optional<FichelaVersion>> {
      const std::shared_ptr<FichelaRepository> repository = ref.watch(fichelaRepositoryProvider);
      co_return co_await repository->getFichelaVersion(key.fichelaId, key.versionId);
    });

const cells::FutureFamily<std::optional<templates::TemplateVersion>, FichelaTemplateKey>
    fichelaTemplateVersionProvider([](cells::Ref& ref, const FichelaTemplateKey& key)
                                       -> QCoro::Task<std::optional<templates::TemplateVersion>> {
      const std::shared_ptr<templates::TemplateRepository> templates =
          ref.watch(templates::templateRepositoryProvider);
      const FichelaVersionKey versionKey{key.fichelaId, key.versionId};
      const auto versionCell = fichelaCurrentVersionProvider(versionKey);
      const std::optional<FichelaVersion> version = co_await ref.watchFuture(versionCell);
      if (!version) co_return std::nullopt;
      co_return co_await templates->getTemplateVersion(key.templateId, version->templateVersionId);
    });

const cells::StreamFamily<QList<FichelaVersion>, QString> fichelaVersionsProvider(
    [](cells::Ref& ref, const QString& fichelaId) {
      return ref.watch(fichelaRepositoryProvider)->watchFichelaVersions(fichelaId);
    });

}  // namespace fichelas
