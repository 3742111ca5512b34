/*
 * Checks the cells through which the app reads fichelas: the active workspace's list, single
 * fichelas, their versions and the template version each is bound to. The fixture creates a user,
 * a workspace and a template, then each test writes through a repository and reads back through
 * the container. Some cells follow the store live while others keep their first result until
 * invalidated, and the tests tell the two apart. Live changes arrive through the event loop, hence
 * the waiting.
 */
#include <gtest/gtest.h>

#include "features/accounts_backend.h"
#include "features/fichelas/application/fichela_providers.h"
#include "features/templates/application/template_providers.h"
#include "features/workspace/application/workspace_providers.h"
#include "features/workspace/data/workspace_repository.h"

using accountstest::Backend;

namespace {

// The one placeholder matches the one variable that variables() declares.
const QString kZpl = QStringLiteral("^XA^FD{{produto}}^FS^XZ");

class FichelaCells : public ::testing::Test {
 protected:
  // Each step needs the one before: the workspace takes the new user's id, the template takes the
  // workspace's id.
  void SetUp() override {
    ana = backend.createAccount("ana@example.com", "Ana");
    loja = testsupport::run(workspace::WorkspaceRepository(backend.store).createWorkspace("Loja", ana))
               .workspace;
    templ = testsupport::run(templates->createTemplate(loja.id, ana, "Etiqueta", kZpl, variables(), {}));
  }
  static templates::TemplateVariables variables() { return {templates::TemplateVariable::create("produto")}; }
  fichelas::LabelFichela create(const QString& nome) {
    return testsupport::run(repo.createFichela(loja.id, ana, nome, templ.id, {}));
  }
  // Returns a marker instead of an empty list while there is no value. A wait for an empty list
  // would otherwise pass during loading or after an error.
  QStringList names() {
    const auto state = container.read(fichelas::workspaceFichelasProvider);
    QStringList out;
    if (!state.hasValue()) return {"<not ready>"};
    for (const fichelas::FichelaListItem& item : state.value().items) out << item.fichela.nome;
    return out;
  }

  // Declared first because the repositories below are initialised from its store; it is also
  // destroyed last, after the container.
  Backend backend;
  cells::Container container;
  std::shared_ptr<templates::TemplateRepository> templates =
      std::make_shared<templates::TemplateRepository>(*backend.store);
  fichelas::FichelaRepository repo{*backend.store, templates};
  QString ana;
  workspace::Workspace loja;
  templates::LabelTemplate templ;
};

TEST_F(FichelaCells, TheListIsTheActiveWorkspacesAndEmptyWithoutOne) {
  const fichelas::LabelFichela b = create("Bolsa");
  create("Amostra");
  // Made as Bolsa, then Amostra, yet expected the other way round: the list goes by name, not by
  // creation.
  ASSERT_TRUE(testsupport::waitUntil([&] {
    return names() == QStringList({"Amostra", "Bolsa"});
  })) << names().join(",").toStdString();
  testsupport::run(repo.deleteFichela(b.id, ana));
  ASSERT_TRUE(testsupport::waitUntil([&] { return names() == QStringList({"Amostra"}); }));

  testsupport::run(backend.auth->signOut());
  // Without a signed-in user there is no active workspace, and the list must then be ready and
  // empty rather than stuck in loading.
  ASSERT_TRUE(testsupport::waitUntil([&] { return names().isEmpty(); })) << names().join(",").toStdString();
}

TEST_F(FichelaCells, WhileTheActiveWorkspaceIsWorkedOutTheListIsLoadingNeverEmpty) {
  create("Amostra");
  // A fresh start with a signed-in user: the sign-in state is read, then the active workspace chosen.
  QList<int> sizes;  // of every list delivered
  const cells::Subscription watching = container.listen(
      fichelas::workspaceFichelasProvider,
      [&](const cells::AsyncValue<fichelas::FichelaList>& state) {
        if (state.hasValue()) sizes << static_cast<int>(state.value().items.size());
      },
      cells::ListenOptions{true});
  // Read before the event loop has run, so the sign-in state cannot have arrived yet.
  EXPECT_TRUE(container.read(fichelas::workspaceFichelasProvider).isLoading());
  ASSERT_TRUE(testsupport::waitUntil([&] { return names() == QStringList({"Amostra"}); }));
  // Exactly one delivery with one item. An interim empty list would have left {0, 1}.
  EXPECT_EQ(sizes, QList<int>{1}) << "an empty list was shown while loading";
}

TEST_F(FichelaCells, TheRepositoryReadsTemplatesThroughTheTemplateCell) {
  // Compares pointers, so both cells must hand out the same repository object and not merely two
  // on the same store.
  EXPECT_EQ(container.read(fichelas::fichelaRepositoryProvider)->templateRepository(),
            container.read(templates::templateRepositoryProvider));
  // The conversion compiles only while the fichela repository implements the print data source;
  // the reads below then go through that interface.
  const std::shared_ptr<print::PrintFichelaDataSource> source =
      container.read(fichelas::fichelaRepositoryProvider);
  const fichelas::LabelFichela f = create("Caixa");
  EXPECT_EQ(testsupport::run(source->getFichela(f.id))->nome, "Caixa");
  EXPECT_TRUE(testsupport::run(source->getFichelaVersion(f.id, f.versaoAtual)));
}

TEST_F(FichelaCells, PinnedTemplateVersionAndKeysBuiltAnew) {
  const fichelas::LabelFichela f = create("Caixa");
  // Taken before the template is edited, to compare with what the cell finds afterwards.
  const QString pinned = templ.versaoAtual;
  // The template moves on; the fichela's version stays bound to the version it was made with.
  testsupport::run(templates->editTemplate(templ.id, ana, "", kZpl, variables(), {}));

  // The key's last part is a fichela version, not a template version: the cell reads that version
  // to learn which template version it is bound to.
  const auto pinnedVersion = testsupport::run(container.future(
      fichelas::fichelaTemplateVersionProvider(fichelas::FichelaTemplateKey{f.id, templ.id, f.versaoAtual})));
  ASSERT_TRUE(pinnedVersion);
  EXPECT_EQ(pinnedVersion->id, pinned);

  // The version read is shared and kept: a key built anew finds the cached entry even after the document is
  // gone.
  EXPECT_TRUE(container.contains(
      fichelas::fichelaCurrentVersionProvider(fichelas::FichelaVersionKey{f.id, f.versaoAtual})));
  // Removed directly in the store, without telling the container, so the next read can succeed
  // only from the cached entry.
  testsupport::run(backend.store->doc("fichelas/" + f.id + "/versions/" + f.versaoAtual).remove());
  EXPECT_TRUE(testsupport::run(container.future(
      fichelas::fichelaCurrentVersionProvider(fichelas::FichelaVersionKey{f.id, f.versaoAtual}))));

  // Refreshing the version entry carries through to the pinned template version: none without the version.
  container.invalidate(
      fichelas::fichelaCurrentVersionProvider(fichelas::FichelaVersionKey{f.id, f.versaoAtual}));
  // The fresh read finds no document, which is a value holding nothing and not an error, so the
  // wait asks for both conditions.
  ASSERT_TRUE(testsupport::waitUntil([&] {
    const auto state = container.read(fichelas::fichelaTemplateVersionProvider(
        fichelas::FichelaTemplateKey{f.id, templ.id, f.versaoAtual}));
    return state.hasValue() && !state.value();
  }));
}

TEST_F(FichelaCells, FichelaReadsKeepTheirFirstResultUntilRefreshedAndVersionsAreLive) {
  const fichelas::LabelFichela f = create("Caixa");
  EXPECT_EQ(testsupport::run(container.future(fichelas::fichelaProvider(f.id)))->nome, "Caixa");
  // Gives -1 while there is no value, so loading cannot be taken for a fichela with no versions.
  auto versions = [&] {
    const auto state = container.read(fichelas::fichelaVersionsProvider(f.id));
    return state.hasValue() ? state.value().size() : -1;
  };
  ASSERT_TRUE(testsupport::waitUntil([&] { return versions() == 1; }));

  const fichelas::ValoresMap values{{"produto", "Sabão"}};
  testsupport::run(repo.editFichela(f.id, ana, "Caixa 2", {}, values));
  // Once the live cell shows the second version, the edit is known to be stored. The old name on
  // the next line is then the kept result and not a late update.
  ASSERT_TRUE(testsupport::waitUntil([&] { return versions() == 2; }));
  EXPECT_EQ(testsupport::run(container.future(fichelas::fichelaProvider(f.id)))->nome, "Caixa");
  container.invalidate(fichelas::fichelaProvider(f.id));
  EXPECT_EQ(testsupport::run(container.future(fichelas::fichelaProvider(f.id)))->nome, "Caixa 2");
}

TEST_F(FichelaCells, AChangedWorkspaceListWithTheSameActiveWorkspaceKeepsTheLiveList) {
  create("Amostra");
  ASSERT_TRUE(testsupport::waitUntil([&] { return names() == QStringList({"Amostra"}); }));
  // Counts each return to loading after the list was first shown; a rebuilt list would raise it.
  int loadings = 0;
  const cells::Subscription watching = container.listen(
      fichelas::workspaceFichelasProvider, [&](const cells::AsyncValue<fichelas::FichelaList>& state) {
        if (state.isLoading()) ++loadings;
      });

  // Another workspace joins the list; the active one stays, and so does the live list of its fichelas.
  testsupport::run(workspace::WorkspaceRepository(backend.store).createWorkspace("Depósito", ana));
  ASSERT_TRUE(testsupport::waitUntil([&] {
    const auto list = container.read(workspace::userWorkspacesProvider);
    return list.hasValue() && list.value().size() == 2;
  }));
  // Created after the workspace list changed, so its arrival proves the old list is still
  // following the store.
  create("Bolsa");
  ASSERT_TRUE(testsupport::waitUntil([&] { return names() == QStringList({"Amostra", "Bolsa"}); }));
  EXPECT_EQ(loadings, 0);
  EXPECT_EQ(workspace::activeWorkspaceOf(container.read(workspace::activeWorkspaceProvider))->workspace.id,
            loja.id);
}

}  // namespace
