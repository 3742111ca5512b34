// Two people on the emulators under the repository's rules: Bia edits fichelas in the whole window while
// Ana, the workspace's admin, works on another machine. A fichela Ana deletes stays open in Bia's editor,
// saying so, with what Bia typed; and when Ana removes Bia from the workspace, Bia is told what was not
// saved.
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/flows/app_harness.h"
#include "app/shell/app_shell.h"
#include "cloud_machine.h"
#include "features/fichelas/presentation/fichela_detail_panel.h"
#include "features/fichelas/presentation/fichela_edit_overlay.h"
#include "features/fichelas/presentation/fichelas_screen.h"
#include "features/workspace/presentation/workspace_onboarding_screen.h"

namespace {

using cloudtest::kPassword;
using cloudtest::Machine;

// Drives Bia's window with clicks and typing while Ana acts through her own repositories, so Ana's
// changes reach the window by way of the server. The setup leads up to that: two accounts, a
// workspace, an invitation that Bia accepts, a template with the variable lote and two fichelas.
// openEditor then brings one fichela into the editor before its deletion and the other before
// Bia's removal. Changes arrive at their own pace, so what depends on them is awaited for up to
// kPatience.
constexpr auto kPatience = std::chrono::seconds(20);

TEST(TeammatesOnTheCloud, AFichelaDeletedAndAMembershipRemovedWhileEditingAreTold) {
  const QString project = cloudtest::projectUnderRules(QStringLiteral("teammates"));
  cloudtest::WindowPreferences prefs;
  QTemporaryDir anaFolder;
  Machine ana(project, anaFolder.path());
  // Bia's machine works in the folder of the window's preferences and Ana's in one of her own, so
  // the two sessions are kept apart.
  Machine bia(project, prefs.folder.path());
  const QString biaEmail = cloudtest::uniqueEmail(QStringLiteral("bia"));
  testsupport::run(ana.accountsService->signUp(cloudtest::uniqueEmail(QStringLiteral("ana")),
                                               QStringLiteral("Ana"), kPassword));
  testsupport::run(bia.accountsService->signUp(biaEmail, QStringLiteral("Bia"), kPassword));
  const QString ws =
      testsupport::run(ana.workspaces->createWorkspace(QStringLiteral("Galpão Leste"), ana.uid()))
          .workspace.id;
  testsupport::run(
      ana.invites->createOrResendInvite(ana.uid(), biaEmail, ws, QStringLiteral("Galpão Leste")));
  const QList<workspace::WorkspaceInvite> pending =
      cloudtest::firstOf(bia.invites->watchPendingInvitesForEmail(biaEmail));
  ASSERT_EQ(pending.size(), 1);
  // Bia has to be a member before the window opens: without a workspace it would go to onboarding,
  // as it does at the end, and not to /fichelas.
  testsupport::run(bia.invites->acceptInvite(pending[0].id, biaEmail, bia.uid()));
  const templates::TemplateVariables variables{templates::TemplateVariable::create(QStringLiteral("lote"))};
  const templates::LabelTemplate caixa = testsupport::run(ana.templates->createTemplate(
      ws, ana.uid(), QStringLiteral("Caixa"), QStringLiteral("^XA^FD{{lote}}^FS^XZ"), variables, {}));
  const fichelas::LabelFichela lote7 =
      testsupport::run(ana.fichelas->createFichela(ws, ana.uid(), QStringLiteral("Lote 7"), caixa.id, {}));
  const fichelas::LabelFichela lote8 =
      testsupport::run(ana.fichelas->createFichela(ws, ana.uid(), QStringLiteral("Lote 8"), caixa.id, {}));

  flowtest::App app(bia.clients());
  ASSERT_NE(app.waitFor<shell::AppShell>(QStringLiteral("/fichelas")), nullptr);
  auto* screen = app.find<fichelas::FichelasScreen>();
  ASSERT_NE(screen, nullptr);
  fichelas::FichelasFolderList* list = screen->folderList();
  // Clicks the edit part of the row, then waits for the panel. The row comes from a live list, so
  // it is awaited first; a row that does not appear gives nullptr.
  const auto openEditor = [&](const QString& id) -> fichelas::FichelaDetailPanel* {
    if (!testsupport::waitUntil([&] { return list->indexOfFichela(id).isValid(); }, kPatience))
      return nullptr;
    QTest::mouseClick(
        list->viewport(), Qt::LeftButton, {},
        list->partRect(list->indexOfFichela(id), fichelas::PartRef{fichelas::RowPart::Edit}).center());
    fichelas::FichelaDetailPanel* panel = nullptr;
    testsupport::waitUntil(
        [&] {
          // Looked up on each turn, since the panel may not exist yet or may still show another
          // fichela; the id tells them apart.
          panel = screen->editOverlay()->content()->detailPanel();
          return panel && panel->isVisible() && panel->item().fichela.id == id;
        },
        kPatience);
    return panel;
  };

  // Ana deletes the fichela Bia is typing in.
  fichelas::FichelaDetailPanel* panel = openEditor(lote7.id);
  ASSERT_NE(panel, nullptr);
  app.typeInto(panel->valueField(QStringLiteral("lote")), QStringLiteral("7A"));
  testsupport::run(ana.fichelas->deleteFichela(lote7.id, ana.uid()));
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->isEditingDeleted(); }, kPatience));
  // Fetched again, since the pointer from before the deletion may belong to a panel that has been
  // replaced.
  panel = screen->editOverlay()->content()->detailPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_NE(panel->deletedNotice(), nullptr);
  EXPECT_TRUE(screen->editOverlay()->isVisible());
  // 7A was typed and not saved, so it can only have been kept by the editor itself.
  EXPECT_EQ(panel->valueField(QStringLiteral("lote"))->text(), QStringLiteral("7A"));
  // The list drops the row although the editor still holds the fichela open.
  ASSERT_TRUE(testsupport::waitUntil([&] { return !list->indexOfFichela(lote7.id).isValid(); }, kPatience));
  app.screenshot(QStringLiteral("cloud_fichela_deleted_by_a_teammate"));
  app.click(panel->closeButton());
  ASSERT_TRUE(testsupport::waitUntil([&] { return !screen->editOverlay()->isVisible(); }, kPatience));

  // Ana removes Bia from the workspace while Bia types in another fichela.
  panel = openEditor(lote8.id);
  ASSERT_NE(panel, nullptr);
  app.typeInto(panel->valueField(QStringLiteral("lote")), QStringLiteral("8B"));
  // 8B is unsaved at this moment, which is why the message below has to name the fichela as well
  // as the workspace.
  testsupport::run(ana.members->removeMember(ana.uid(), bia.uid(), ws));
  ASSERT_NE(app.waitFor<workspace::WorkspaceOnboardingScreen>(QStringLiteral("/workspaces/onboarding")),
            nullptr);
  EXPECT_EQ(app.snackbar(), QString::fromUtf8("Você não faz mais parte do workspace \"Galpão Leste\". As "
                                              "alterações que você fazia na fichela \"Lote 8\" não foram "
                                              "salvas."));
  // Nothing of it reached the server.
  EXPECT_EQ(testsupport::run(ana.fichelas->getFichela(lote8.id))->numeroVersaoAtual, 1);
}

}  // namespace
