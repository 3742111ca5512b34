// What the application calls a blank or too long name, and what the security rules call one, are the same
// thing: one table of texts goes through the application's own saves (which check first and then write to
// the emulator under firestore.rules) and through a member's direct writes of the same text, as a modified
// client would send them. Beside it, the limits that depend on the server: a template with many variables,
// an invitation sent from a machine whose clock runs fast or slow, and a printer id taken over by another
// workspace.
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QTemporaryDir>

#include "cloud_machine.h"
#include "features/fichelas/domain/fichela_exception.h"
#include "features/impressoras/domain/impressora_records.h"
#include "features/templates/domain/template_exception.h"
#include "features/workspace/domain/workspace_exception.h"
#include "platform/text/text.h"
#include "platform/time/scheduler.h"

namespace {

using namespace workspace;

using cloudtest::kPassword;
using cloudtest::Machine;
using firestore::Map;
using firestore::Value;

QString address(const QString& name) {
  static const QString tag = QString::number(QRandomGenerator::global()->generate(), 36);
  return name + QStringLiteral("+n") + tag + QStringLiteral("@example.com");
}

firestore::Write setDoc(const QString& path, Map data) {
  return {firestore::Write::Kind::Set, path, std::move(data)};
}

// True when the direct write was stored, false when the rules refused it; any other failure fails the test.
bool stored(Machine& m, std::vector<firestore::Write> writes) {
  try {
    testsupport::run(m.store->commit(std::move(writes)));
  } catch (const firestore::FirestoreException& e) {
    EXPECT_EQ(e.code(), QStringLiteral("permission-denied")) << e.message().toStdString();
    return false;
  }
  return true;
}

// True when the application's save went through (checked, then stored under the rules), false when the
// application refused it with one of its sentences; anything else (the server refusing what the
// application let through) fails the test.
template <typename Exception, typename Task>
bool savedByTheApplication(Task&& task) {
  try {
    testsupport::run(std::forward<Task>(task));
  } catch (const Exception&) {
    return false;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "the application's save failed otherwise: " << e.what();
    return false;
  }
  return true;
}

QString emoji(int count) {
  QString s;
  for (int i = 0; i < count; ++i) s += QString::fromUcs4(U"\U0001F4E6");
  return s;
}

// The one table: each text with whether it is a name (not blank once trimmed, at most 500 UTF-16 code units
// once trimmed). The last column is there to read the table; the test checks that both sides agree with it.
struct NameRow {
  const char* what;
  QString text;
  bool isName;
};

std::vector<NameRow> nameTable() {
  return {
      {"plain", "Caixa", true},
      {"surrounded by blanks", " \tCaixa\u00a0 ", true},
      {"empty", "", false},
      {"ASCII blanks", " \t\n\v\f\r", false},
      {"U+00A0", "\u00a0", false},
      {"U+3000", "\u3000\u3000", false},
      {"U+2028 and U+2029", "\u2028\u2029", false},
      {"U+FEFF", "\ufeff", false},
      {"U+0085", QString(QChar(0x85)), false},
      {"U+2000 to U+200A", "\u2000\u2001\u2005\u2009\u200a", false},
      {"U+1680, U+202F, U+205F", "\u1680\u202f\u205f", false},
      // Zero-width characters other than U+FEFF are not white space to the application.
      {"U+200B", "\u200b", true},
      {"a letter between blanks", "\u3000x\u2028", true},
      {"500 characters", QString(500, QLatin1Char('x')), true},
      {"501 characters", QString(501, QLatin1Char('x')), false},
      {"500 characters between blanks", "\u3000" + QString(500, QLatin1Char('x')) + "\u00a0", true},
      {"250 characters outside the BMP (500 code units)", emoji(250), true},
      {"250 outside the BMP and one more", emoji(250) + "x", false},
  };
}

class NamesAndLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    project = cloudtest::projectUnderRules(QStringLiteral("names"));
    ana = std::make_unique<Machine>(project, folder.path());
    testsupport::run(ana->accountsService->signUp(address("ana"), QStringLiteral("Ana"), kPassword));
    ws = testsupport::run(ana->workspaces->createWorkspace(QStringLiteral("Acme"), ana->uid())).workspace.id;
    caixa = testsupport::run(ana->templates->createTemplate(
        ws, ana->uid(), "Caixa", "^XA^FD{{lote}}^XZ", {templates::TemplateVariable::create("lote")}, {}));
  }

  QString newId(const QString& collection) { return ana->store->collection(collection).doc().id(); }
  Value now() { return Value::serverTimestamp(); }

  std::vector<firestore::Write> directTemplate(const QString& nome, const QString& zpl) {
    const QString id = newId("templates");
    return {setDoc("templates/" + id, Map{{"workspace_id", ws},
                                          {"nome", nome},
                                          {"versao_atual", "v1"},
                                          {"numero_versao_atual", 1},
                                          {"criado_em", now()},
                                          {"criado_por", ana->uid()}}),
            setDoc("templates/" + id + "/versions/v1", Map{{"workspace_id", ws},
                                                           {"zpl_raw", zpl},
                                                           {"variaveis", firestore::List{}},
                                                           {"numero_versao", 1},
                                                           {"criado_em", now()},
                                                           {"criado_por", ana->uid()},
                                                           {"largura_polegadas", 4.0},
                                                           {"altura_polegadas", 2.0},
                                                           {"dpmm", 8}})};
  }
  std::vector<firestore::Write> directFichela(const QString& nome) {
    const QString id = newId("fichelas");
    return {setDoc("fichelas/" + id, Map{{"workspace_id", ws},
                                         {"nome", nome},
                                         {"template_id", caixa.id},
                                         {"versao_atual", "fv1"},
                                         {"numero_versao_atual", 1},
                                         {"tags", firestore::List{}},
                                         {"criado_em", now()},
                                         {"criado_por", ana->uid()}}),
            setDoc("fichelas/" + id + "/versions/fv1", Map{{"workspace_id", ws},
                                                           {"template_version_id", caixa.versaoAtual},
                                                           {"valores", Map{{"lote", ""}}},
                                                           {"numero_versao", 1},
                                                           {"criado_em", now()},
                                                           {"criado_por", ana->uid()}})};
  }
  std::vector<firestore::Write> directPrinter(const QString& nome, const QString& modelo) {
    return {setDoc("impressoras/" + newId("impressoras"), Map{{"workspace_id", ws},
                                                              {"nome", nome},
                                                              {"modelo", modelo},
                                                              {"usb_identifier", "0x0A5F:0x0120"},
                                                              {"criado_em", now()}})};
  }
  // A workspace is created with its creator's admin membership; ids of 20 letters and digits.
  std::vector<firestore::Write> directWorkspace(const QString& nome) {
    const QString id = newId("workspaces");
    return {
        setDoc("workspaces/" + id, Map{{"nome", nome}, {"criado_em", now()}, {"criado_por", ana->uid()}}),
        setDoc("workspace_members/" + ana->uid() + "_" + id,
               Map{{"workspace_id", id}, {"user_id", ana->uid()}, {"role", "admin"}, {"entrou_em", now()}})};
  }

  QTemporaryDir folder;
  QString project;
  std::unique_ptr<Machine> ana;
  QString ws;
  templates::LabelTemplate caixa;
};

TEST_F(NamesAndLimits, TheApplicationAndTheRulesAgreeOnWhatANameIs) {
  const QString zpl = QStringLiteral("^XA^XZ");
  for (const NameRow& row : nameTable()) {
    SCOPED_TRACE(row.what);
    const QString& t = row.text;

    EXPECT_EQ(savedByTheApplication<templates::TemplateException>(
                  ana->templates->createTemplate(ws, ana->uid(), t, zpl, {}, {})),
              row.isName)
        << "template name, application";
    EXPECT_EQ(stored(*ana, directTemplate(t, zpl)), row.isName) << "template name, rules";

    EXPECT_EQ(savedByTheApplication<fichelas::FichelaException>(
                  ana->fichelas->createFichela(ws, ana->uid(), t, caixa.id, {}, std::nullopt)),
              row.isName)
        << "fichela name, application";
    EXPECT_EQ(stored(*ana, directFichela(t)), row.isName) << "fichela name, rules";

    EXPECT_EQ(savedByTheApplication<impressoras::ImpressoraException>(
                  ana->impressoras->createImpressora(t, "ZD220", "0x0A5F:0x0120", ws)),
              row.isName)
        << "printer name, application";
    EXPECT_EQ(stored(*ana, directPrinter(t, "ZD220")), row.isName) << "printer name, rules";
    EXPECT_EQ(savedByTheApplication<impressoras::ImpressoraException>(
                  ana->impressoras->createImpressora("Zebra", t, "0x0A5F:0x0120", ws)),
              row.isName)
        << "printer model, application";
    EXPECT_EQ(stored(*ana, directPrinter("Zebra", t)), row.isName) << "printer model, rules";

    // What another user's "Convites pendentes" would show as the workspace's name.
    EXPECT_EQ(savedByTheApplication<WorkspaceException>(ana->workspaces->createWorkspace(t, ana->uid())),
              row.isName)
        << "workspace name, application";
    EXPECT_EQ(stored(*ana, directWorkspace(t)), row.isName) << "workspace name, rules";

    // A ZPL text follows the blank half of the rule (it has no length limit of its own).
    if (text::utf16Length(text::trim(t)) <= 500) {
      EXPECT_EQ(savedByTheApplication<templates::TemplateException>(
                    ana->templates->createTemplate(ws, ana->uid(), "Z", t, {}, {})),
                row.isName)
          << "ZPL, application";
      EXPECT_EQ(stored(*ana, directTemplate("Z", t)), row.isName) << "ZPL, rules";
    }
  }
}

// The cloud keeps no count of variables of its own: a template far past the old limit of 25 is created,
// edited and read back through the application, and the rules let a member write such a version directly.
TEST_F(NamesAndLimits, TemplatesWithManyVariablesAreSavedAndEditedOnTheCloud) {
  templates::TemplateVariables variables;
  QString zpl = QStringLiteral("^XA");
  for (int i = 0; i < 400; ++i) {
    variables.append(templates::TemplateVariable::create(QStringLiteral("campo_%1").arg(i)));
    zpl += QStringLiteral("^FO10,10^FD{{campo_%1}}^FS").arg(i);
  }
  zpl += QStringLiteral("^XZ");
  const templates::LabelTemplate t =
      testsupport::run(ana->templates->createTemplate(ws, ana->uid(), "Muitas", zpl, variables, {}));
  EXPECT_EQ(testsupport::run(ana->templates->editTemplate(t.id, ana->uid(), "", zpl, variables, {}))
                .numeroVersaoAtual,
            2);
  const std::optional<templates::TemplateVersion> current =
      testsupport::run(ana->templates->getCurrentVersion(t.id));
  ASSERT_TRUE(current);
  EXPECT_EQ(current->variaveis.size(), 400);
  EXPECT_EQ(testsupport::run(ana->fichelas->createFichela(ws, ana->uid(), "Lote", t.id, {}, std::nullopt))
                .numeroVersaoAtual,
            1);
}

// The expiry is set by the sender's clock: a clock a day or two fast still sends the invitation (the rules'
// bound leaves room for it), and one far off is told as a clock problem, not as a lack of permission.
TEST_F(NamesAndLimits, InvitationsAreSentWhateverTheSendersClockSays) {
  using namespace std::chrono_literals;
  const struct {
    const char* what;
    std::chrono::hours offset;
    bool sent;
  } clocks[] = {
      {"right", 0h, true},      {"12 h fast", 12h, true},     {"25 h fast", 25h, true},
      {"48 h fast", 48h, true}, {"30 days fast", 720h, true}, {"8 days slow", -192h, false},
  };
  int n = 0;
  for (const auto& c : clocks) {
    SCOPED_TRACE(c.what);
    timekit::FakeClock clock(timekit::SystemClock::instance().now() + c.offset);
    InvitesRepository invites(
        ana->store,
        [&]() -> std::optional<SignedInIdentity> {
          return SignedInIdentity{ana->uid(), ana->auth->currentUser()->email};
        },
        clock);
    const QString to = address(QStringLiteral("convidada%1").arg(++n));
    try {
      testsupport::run(invites.createOrResendInvite(ana->uid(), to, ws, QStringLiteral("Acme")));
      EXPECT_TRUE(c.sent);
    } catch (const InvitesException& e) {
      EXPECT_FALSE(c.sent);
      EXPECT_TRUE(e.message().contains(QStringLiteral("relógio"))) << e.message().toStdString();
      EXPECT_FALSE(e.message().contains(QStringLiteral("permissão")));
    }
    bool listed = false;
    for (const WorkspaceInvite& invite : cloudtest::firstOf(ana->invites->watchWorkspaceInvites(ws)))
      listed = listed || invite.email == WorkspaceInvite::normalizeEmail(to);
    EXPECT_EQ(listed, c.sent);
  }
}

// A removed printer's id registered again in another workspace: the first workspace's members cannot read
// it, and to them it is a printer that is gone, as when no document has the id.
TEST_F(NamesAndLimits, APrinterIdTakenByAnotherWorkspaceReadsAsGone) {
  const impressoras::LabelImpressora zebra =
      testsupport::run(ana->impressoras->createImpressora("Zebra", "ZD220", "0x0A5F:0x0120", ws));
  testsupport::run(ana->impressoras->deleteImpressora(zebra.id));

  QTemporaryDir otherFolder;
  Machine eve(project, otherFolder.path());
  testsupport::run(eve.accountsService->signUp(address("eve"), QStringLiteral("Eve"), kPassword));
  const QString own =
      testsupport::run(eve.workspaces->createWorkspace(QStringLiteral("Outra"), eve.uid())).workspace.id;
  ASSERT_TRUE(stored(eve, {setDoc("impressoras/" + zebra.id, Map{{"workspace_id", own},
                                                                 {"nome", "Roubada"},
                                                                 {"modelo", "X"},
                                                                 {"usb_identifier", "0x0A5F:0x0120"},
                                                                 {"criado_em", Value::serverTimestamp()}})}));

  EXPECT_FALSE(testsupport::run(ana->impressoras->getImpressora(zebra.id)));
  EXPECT_TRUE(testsupport::run(eve.impressoras->getImpressora(zebra.id)));
}

}  // namespace
