/*
 * Checks the template providers in a cell container against a test backend. The tests change data
 * directly through `repo` and then read the container, so whatever shows up there was noticed by
 * the provider itself. Two behaviours are told apart: the workspace list and the version list
 * follow the store live, while the reads of one template and of its current version keep their
 * first result, even an error, until they are invalidated. Live values arrive later than the
 * write, so they are polled with `waitUntil`.
 */
#include <gtest/gtest.h>

#include "features/accounts_backend.h"
#include "features/templates/application/template_providers.h"
#include "features/workspace/application/workspace_providers.h"
#include "features/workspace/data/workspace_repository.h"

using accountstest::Backend;
using accountstest::kPassword;
using Op = firestore::FaultInjectingFirestore::Operation;

namespace {

// Its one placeholder matches the single variable `produto` that `create` and `rename` declare.
const QString kZpl = QStringLiteral("^XA^FD{{produto}}^FS^XZ");

class TemplateCells : public ::testing::Test {
 protected:
  void SetUp() override { ana = backend.createAccount("ana@example.com", "Ana"); }

  workspace::UserWorkspace workspace(const QString& nome) {
    return testsupport::run(workspace::WorkspaceRepository(backend.store).createWorkspace(nome, ana));
  }
  templates::LabelTemplate create(const QString& nome, const QString& workspaceId) {
    const templates::TemplateVariables variables = {templates::TemplateVariable::create("produto")};
    return testsupport::run(repo.createTemplate(workspaceId, ana, nome, kZpl, variables, {}));
  }
  // An edit keeps the template's id but adds a version, even though the ZPL and the variables are
  // the same as before.
  templates::LabelTemplate rename(const QString& id, const QString& nome) {
    const templates::TemplateVariables variables = {templates::TemplateVariable::create("produto")};
    return testsupport::run(repo.editTemplate(id, ana, nome, kZpl, variables, {}));
  }
  // The names of the list once it holds `count` entries.
  QStringList namesWhen(int count) {
    // Stays empty if the list never reaches `count` entries, so a timeout shows up as a failed
    // comparison in the calling test.
    QStringList names;
    testsupport::waitUntil([&] {
      const auto state = container.read(templates::workspaceTemplatesProvider);
      if (!state.hasValue() || state.value().size() != count) return false;
      names.clear();
      for (const templates::TemplateListItem& item : state.value()) names << item.template_.nome;
      return true;
    });
    return names;
  }

  // Members are destroyed in reverse order, so the container with its providers goes before the
  // backend. `repo` must also come after `backend`, whose store it is built on.
  Backend backend;
  cells::Container container;
  templates::TemplateRepository repo{*backend.store};
  QString ana;
};

TEST_F(TemplateCells, WithoutAnActiveWorkspaceTheListIsEmptyNotLoading) {
  create("Caixa", "w-sem-dono");
  testsupport::run(backend.auth->signOut());
  // A provider stuck in loading has no value and would run into the timeout here; an empty list
  // counts as a value.
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return container.read(templates::workspaceTemplatesProvider).hasValue(); }));
  EXPECT_TRUE(container.read(templates::workspaceTemplatesProvider).value().isEmpty());
}

TEST_F(TemplateCells, TheListFollowsTheActiveWorkspace) {
  const auto alpha = workspace("Alpha");
  const auto beta = workspace("Beta");
  create("Bolsa", alpha.workspace.id);
  const templates::LabelTemplate amostra = create("Amostra", alpha.workspace.id);
  create("Etiqueta beta", beta.workspace.id);

  // `Bolsa` was created first, so this order shows sorting by name. No workspace has been selected
  // yet, and the list is that of `Alpha`, the first one created.
  EXPECT_EQ(namesWhen(2), (QStringList{"Amostra", "Bolsa"}));
  testsupport::run(repo.deleteTemplate(amostra.id, ana));
  EXPECT_EQ(namesWhen(1), (QStringList{"Bolsa"}));

  testsupport::run(container.notifier(workspace::activeWorkspaceProvider).selectWorkspace(beta));
  // `namesWhen(1)` would not do here: the old list of `Alpha` also has one entry, so the name has
  // to be checked to know that the switch has arrived.
  ASSERT_TRUE(testsupport::waitUntil([&] {
    const auto state = container.read(templates::workspaceTemplatesProvider);
    return state.hasValue() && state.value().size() == 1 &&
           state.value()[0].template_.nome == "Etiqueta beta";
  }));
}

TEST_F(TemplateCells, PerTemplateReadsKeepTheirFirstResultUntilRefreshed) {
  const auto alpha = workspace("Alpha");
  const templates::LabelTemplate t = create("Caixa", alpha.workspace.id);

  EXPECT_EQ(testsupport::run(container.future(templates::templateProvider(t.id)))->nome, "Caixa");
  EXPECT_EQ(testsupport::run(container.future(templates::templateCurrentVersionProvider(t.id)))->numeroVersao,
            1);
  const templates::LabelTemplate renamed = rename(t.id, "Caixa nova");
  // The store already holds the new name; the old one comes from the kept result.
  EXPECT_EQ(testsupport::run(container.future(templates::templateProvider(t.id)))->nome, "Caixa");
  EXPECT_EQ(testsupport::run(container.future(templates::templateCurrentVersionProvider(t.id)))->numeroVersao,
            1);

  // The two providers are cached separately, so refreshing a template after an edit takes both
  // calls.
  container.invalidate(templates::templateProvider(t.id));
  container.invalidate(templates::templateCurrentVersionProvider(t.id));
  EXPECT_EQ(testsupport::run(container.future(templates::templateProvider(t.id)))->nome, "Caixa nova");
  EXPECT_EQ(testsupport::run(container.future(templates::templateCurrentVersionProvider(t.id)))->id,
            renamed.versaoAtual);
  // An unknown id completes with no value instead of an error.
  EXPECT_FALSE(testsupport::run(container.future(templates::templateProvider("naoExiste"))));
}

TEST_F(TemplateCells, AFailedReadIsKeptUntilRefreshed) {
  const templates::LabelTemplate t = create("Caixa", "w1");
  // The fault lasts for one call. If the second read reached the store it would succeed, so its
  // exception proves that the error was kept.
  backend.faults->fail(Op::Get, "templates", "unavailable", 1, "offline");
  EXPECT_THROW(testsupport::run(container.future(templates::templateProvider(t.id))),
               firestore::FirestoreException);
  EXPECT_TRUE(container.read(templates::templateProvider(t.id)).hasError());
  EXPECT_THROW(testsupport::run(container.future(templates::templateProvider(t.id))),
               firestore::FirestoreException);
  container.invalidate(templates::templateProvider(t.id));
  EXPECT_TRUE(testsupport::run(container.future(templates::templateProvider(t.id))));
}

TEST_F(TemplateCells, VersionListIsLive) {
  const templates::LabelTemplate t = create("Caixa", "w1");
  // Gives -1 while there is no value, so that loading is not mistaken for an empty list.
  auto versions = [&] {
    const auto state = container.read(templates::templateVersionsProvider(t.id));
    return state.hasValue() ? state.value().size() : -1;
  };
  ASSERT_TRUE(testsupport::waitUntil([&] { return versions() == 1; }));
  rename(t.id, "");
  ASSERT_TRUE(testsupport::waitUntil([&] { return versions() == 2; }));
  // The newest version comes first, and it arrived without an invalidate.
  EXPECT_EQ(container.read(templates::templateVersionsProvider(t.id)).value().front().numeroVersao, 2);
}

TEST_F(TemplateCells, TheRepositoryServesThePrintRoad) {
  // The assignment compiles only if the provider's repository can be used as a
  // `PrintTemplateDataSource`, the interface that the calls below go through.
  const std::shared_ptr<print::PrintTemplateDataSource> source =
      container.read(templates::templateRepositoryProvider);
  const templates::LabelTemplate t = create("Caixa", "w1");
  EXPECT_TRUE(testsupport::run(source->getTemplateVersion(t.id, t.versaoAtual)));
  EXPECT_FALSE(testsupport::run(source->getTemplateVersion(t.id, "naoExiste")));
}

}  // namespace
