// A fichela saved from its editor while the cloud store cannot be reached, in the whole window on the
// emulators: the save fails saying why, after the screen's own sentence, keeps what was typed, and goes
// through once the server is back.
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/flows/app_harness.h"
#include "app/shell/app_shell.h"
#include "cloud_machine.h"
#include "features/fichelas/presentation/fichela_detail_panel.h"
#include "features/fichelas/presentation/fichela_edit_overlay.h"
#include "features/fichelas/presentation/fichelas_screen.h"
#include "platform/firebase/cloud/cloud_firestore.h"
#include "shared/widgets/busy_button.h"
#include "support/tcp_proxy.h"

namespace {

using cloudtest::kPassword;
using cloudtest::Machine;

// The upper bound given to each waitUntil below, not a fixed delay. It is far above the 3 s after
// which a call of quickStore gives up, so a save that runs into that limit still ends well within
// one wait.
constexpr auto kPatience = std::chrono::seconds(40);

// The application's store, with calls that give up after 3 s instead of 15 (a stalled server is found out
// sooner; nothing else changes).
firebase::CloudStoreFactory quickStore() {
  // The settings arrive by reference, so what is needed from them is copied into the options
  // before the coroutine could suspend; a co_await added above those copies could leave the
  // reference dangling.
  return [](const firebase::CloudSettings& settings, std::shared_ptr<firebase::IdTokenSource> tokens)
             -> QCoro::Task<std::shared_ptr<firestore::Firestore>> {
    firestore::CloudOptions options;
    options.emulator = true;
    options.host = settings.firestoreEmulatorHost;
    options.projectId = settings.options.projectId;
    // A raw pointer: the options do not keep the token source alive, so the deleter below has to.
    options.tokens = tokens.get();
    options.callTimeout = std::chrono::seconds(3);
    std::shared_ptr<firestore::CloudFirestore> store = firestore::CloudFirestore::create(options);
    // The returned pointer has a control block of its own, whose deleter holds both the store and
    // the tokens. When the last user lets go, the store is released first and the token source
    // after it, because the store was given only a raw pointer to the tokens. The lambda is
    // mutable since reset changes its captured copies.
    co_return std::shared_ptr<firestore::Firestore>(store.get(),
                                                    [store, tokens](firestore::Firestore*) mutable {
                                                      store.reset();
                                                      tokens.reset();
                                                    });
  };
}

TEST(OfflineSave, AFichelaSavedWithoutTheServerSaysWhyKeepsTheValueAndSavesOnceItIsBack) {
  const QString project = cloudtest::projectUnderRules(QStringLiteral("offline"));
  cloudtest::WindowPreferences prefs;
  // Stands between the application and the Firestore emulator. It has to exist before the
  // environment is built, which takes its address, and being declared before the machine it is
  // also destroyed after it.
  testsupport::TcpProxy network(testsupport::emulators().firestore);
  QProcessEnvironment env = cloudtest::emulatorEnvironment(project);
  env.insert(QStringLiteral("FIRESTORE_EMULATOR_HOST"), network.address());
  Machine machine(project, prefs.folder.path(), env, quickStore());
  testsupport::run(machine.accountsService->signUp(QStringLiteral("ivo+offline@example.com"),
                                                   QStringLiteral("Ivo"), kPassword));
  const QString uid = machine.uid();
  const QString ws =
      testsupport::run(machine.workspaces->createWorkspace(QStringLiteral("Doca"), uid)).workspace.id;
  const templates::TemplateVariables variables{templates::TemplateVariable::create(QStringLiteral("lote"))};
  const templates::LabelTemplate caixa = testsupport::run(machine.templates->createTemplate(
      ws, uid, QStringLiteral("Caixa"), QStringLiteral("^XA^FD{{lote}}^FS^XZ"), variables, {}));
  // The starting point of the loop's counting: version 1, with the value "1".
  const fichelas::LabelFichela lote = testsupport::run(machine.fichelas->createFichela(
      ws, uid, QStringLiteral("Lote"), caixa.id, {}, fichelas::ValoresMap{{QStringLiteral("lote"), "1"}}));

  flowtest::App app(machine.clients());
  ASSERT_NE(app.waitFor<shell::AppShell>(QStringLiteral("/fichelas")), nullptr);
  auto* screen = app.find<fichelas::FichelasScreen>();
  ASSERT_NE(screen, nullptr);
  fichelas::FichelasFolderList* list = screen->folderList();
  ASSERT_TRUE(testsupport::waitUntil([&] { return list->indexOfFichela(lote.id).isValid(); }, kPatience));
  // The click needs the row's rectangle, hence the wait above until the list has an index for this
  // fichela.
  QTest::mouseClick(
      list->viewport(), Qt::LeftButton, {},
      list->partRect(list->indexOfFichela(lote.id), fichelas::PartRef{fichelas::RowPart::Edit}).center());
  // Looked up again at each call instead of being kept, so a panel hidden or replaced during a
  // wait gives null or the current one, not a stale pointer.
  const auto panel = [&]() -> fichelas::FichelaDetailPanel* {
    fichelas::FichelaDetailPanel* p = screen->editOverlay()->content()->detailPanel();
    return p && p->isVisible() ? p : nullptr;
  };
  ASSERT_TRUE(testsupport::waitUntil([&] { return panel() != nullptr; }, kPatience));

  struct Outage {
    const char* name;
    std::function<void()> begin;
    std::function<void()> end;
    QString cause;
  };
  // A cut and a stall reach the user by different ways: the first is reported as no connection,
  // the second only once the call's 3 s have passed, so each has its own sentence.
  const QList<Outage> outages = {
      {"the connection cut", [&] { network.cut(); }, [&] { network.restore(); },
       QString::fromUtf8("Sem conexão com o servidor: verifique a rede e tente de novo.")},
      {"the server silent", [&] { network.stall(); }, [&] { network.resume(); },
       QString::fromUtf8("O servidor não respondeu a tempo: verifique a conexão e tente de novo.")},
  };
  std::int64_t versions = 1;
  for (const Outage& o : outages) {
    SCOPED_TRACE(o.name);
    // Differs from the stored value in each round: versions is 1 and then 2, so "2" is typed first
    // and "3" next.
    const QString typed = QString::number(versions + 1);
    QLineEdit* field = panel()->valueField(QStringLiteral("lote"));
    ASSERT_NE(field, nullptr);
    field->setText(typed);
    o.begin();
    app.click(panel()->saveButton());
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return app.snackbar().startsWith(QString::fromUtf8("Não foi possível salvar a fichela.")); },
        kPatience));
    // The wait above matches only the beginning, so a wrong cause shows up here as a readable
    // difference and not as a timeout.
    EXPECT_EQ(app.snackbar(), QString::fromUtf8("Não foi possível salvar a fichela. ") + o.cause);
    ASSERT_TRUE(testsupport::waitUntil([&] { return panel() && !panel()->isSaving(); }, kPatience));
    EXPECT_EQ(panel()->valueField(QStringLiteral("lote"))->text(), typed);
    app.screenshot(QStringLiteral("cloud_offline_save_") + QString::fromLatin1(o.name).replace(' ', '_'));

    // The order inside the following wait matters: a save under way is left alone, then success is
    // looked for, and only then is the button pressed again. Pressing before looking for success
    // could store one version more than the loop counts.
    o.end();
    // Pressed again until the channel is back: each refusal says the same.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
          if (!panel() || panel()->isSaving()) return false;
          if (app.snackbar() == QStringLiteral("Nova versão salva.")) return true;
          app.click(panel()->saveButton());
          return false;
        },
        kPatience))
        << app.snackbar().toStdString();
    ++versions;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return panel() && panel()->item().fichela.numeroVersaoAtual == versions; }, kPatience));
    // The panel's number shows that the window caught up; this separate read shows that the
    // repository agrees with it, 2 after the first outage and 3 after the second.
    EXPECT_EQ(testsupport::run(machine.fichelas->getFichela(lote.id))->numeroVersaoAtual, versions);
    // Moves the snackbar's time past one message, so this round's "Nova versão salva." is not
    // still there for the next round, which takes the same text as its sign of success.
    app.snackbars.advance(widgets::SnackbarHost::duration);
  }
}

}  // namespace
