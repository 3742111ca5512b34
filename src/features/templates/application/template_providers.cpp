/*
 * Wires the template repository into the cell graph. One cell builds the repository, and the list,
 * record and version cells watch it and forward to it, so a rebuilt repository makes them run
 * again. The list also follows the active workspace, while the others depend only on the template
 * id they are keyed by.
 */
#include "features/templates/application/template_providers.h"

#include "features/auth/data/default_clients.h"
#include "features/workspace/application/workspace_providers.h"

namespace templates {

// TemplateRepository holds a bare reference to the store, so the deleter's captured pointer is
// what owns it: the repository is deleted first and the store is released after it.
const cells::Cell<std::shared_ptr<TemplateRepository>> templateRepositoryProvider([](cells::Ref&) {
  std::shared_ptr<firestore::Firestore> store = auth::defaults::firestore();
  // The repository keeps the store it works on alive.
  return std::shared_ptr<TemplateRepository>(new TemplateRepository(*store),
                                             [store](TemplateRepository* r) { delete r; });
});

const cells::StreamCell<QList<TemplateListItem>> workspaceTemplatesProvider([](cells::Ref& ref) {
  (void)ref.watch(workspace::workspaceSessionVersionProvider);
  const std::optional<workspace::UserWorkspace> active =
      workspace::activeWorkspaceOf(ref.watch(workspace::activeWorkspaceProvider));
  // Watched before the early return, so the dependency is registered even while no workspace is
  // active.
  const std::shared_ptr<TemplateRepository> repository = ref.watch(templateRepositoryProvider);
  if (!active) return cells::Stream<QList<TemplateListItem>>::value({});
  return repository->watchTemplates(active->workspace.id);
});

const cells::FutureFamily<std::optional<LabelTemplate>, QString> templateProvider(
    [](cells::Ref& ref, const QString& templateId) -> QCoro::Task<std::optional<LabelTemplate>> {
      // The local pointer lives in the coroutine's frame and keeps the repository, and through it
      // the store, alive until the read ends.
      const std::shared_ptr<TemplateRepository> repository = ref.watch(templateRepositoryProvider);
      co_return co_await repository->getTemplate(templateId);
    });

const cells::FutureFamily<std::optional<TemplateVersion>, QString> templateCurrentVersionProvider(
    [](cells::Ref& ref, const QString& templateId) -> QCoro::Task<std::optional<TemplateVersion>> {
      const std::shared_ptr<TemplateRepository> repository = ref.watch(templateRepositoryProvider);
      co_return co_await repository->getCurrentVersion(templateId);
    });

const cells::StreamFamily<QList<TemplateVersion>, QString> templateVersionsProvider(
    [](cells::Ref& ref, const QString& templateId) {
      return ref.watch(templateRepositoryProvider)->watchTemplateVersions(templateId);
    });

}  // namespace templates
