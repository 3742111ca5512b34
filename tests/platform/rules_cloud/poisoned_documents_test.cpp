// A member's modified client (or any other program with access) can store values the application never
// writes: references to other projects and databases, geographical points, bytes. Written here through the
// emulator's REST as its administrator, into the documents a team reads every day, and read back through the
// application's repositories: every list stays whole and every record can still be opened and saved over.
#include <algorithm>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "cloud_machine.h"

namespace {

using cloudtest::firstOf;
using cloudtest::kPassword;
using cloudtest::Machine;

// Serves both as the poison written and as the text expected back. Its project and its database
// both differ from those in the URLs below, which use the test's own project and "(default)".
const QString kForeignReference =
    QStringLiteral("projects/outro-projeto/databases/outra-base/documents/segredos/s1");

// The tag is drawn once per run of the program and written in base 36. Two calls with the same
// name therefore give the same address, while another run against the same emulators very probably
// gives a different one.
QString address(const QString& name) {
  static const QString tag = QString::number(QRandomGenerator::global()->generate(), 36);
  return name + QStringLiteral("+p") + tag + QStringLiteral("@example.com");
}

// Firestore's REST interface wraps each value in an object whose key names its type, so "lote"
// travels as {"stringValue": "lote"}. The tests build wrongly typed fields by choosing another
// key.
QJsonObject text(const QString& s) { return QJsonObject{{"stringValue", s}}; }

// Gives each test a workspace made through the application, plus two ways of writing past it:
// patch damages chosen fields of a document the application stored, and put plants a document it
// never made.
class PoisonedDocuments : public ::testing::Test {
 protected:
  // The sign-up comes before the workspace because the creator's uid is taken from the signed-in
  // machine.
  void SetUp() override {
    project = cloudtest::projectUnderRules(QStringLiteral("poison"));
    ana = std::make_unique<Machine>(project, folder.path());
    testsupport::run(ana->accountsService->signUp(address("ana"), QStringLiteral("Ana"), kPassword));
    ws = testsupport::run(ana->workspaces->createWorkspace(QStringLiteral("Acme"), ana->uid())).workspace.id;
  }

  // Replaces the keys of `fields` in the document at `path`, as the emulator's administrator (no rules).
  void patch(const QString& path, const QJsonObject& fields) {
    QString url = QStringLiteral("http://%1/v1/projects/%2/databases/(default)/documents/%3")
                      .arg(testsupport::emulators().firestore, project, path);
    // Without an updateMask a PATCH replaces the whole document. Naming each top-level key keeps
    // the other fields: for "nome" alone the query is ?updateMask.fieldPaths=nome. The keys go
    // into the URL unescaped, so they have to be plain identifiers.
    QStringList mask;
    for (auto it = fields.begin(); it != fields.end(); ++it)
      mask << QStringLiteral("updateMask.fieldPaths=") + it.key();
    url += QLatin1Char('?') + mask.join(QLatin1Char('&'));
    QByteArray answer;
    // ASSERT_EQ can stand here because the helper returns void; it leaves the helper, not the test
    // that called it.
    ASSERT_EQ(testsupport::emulatorRequest(url, "PATCH", QJsonDocument(QJsonObject{{"fields", fields}}).toJson(),
                                           &answer),
              200)
        << answer.toStdString();
  }

  // Writes the document at `path` whole, as the emulator's administrator.
  void put(const QString& path, const QJsonObject& fields) {
    // There is no updateMask here, so the request creates the document if it is missing and
    // otherwise drops the fields that are not given. The documents planted below hold only what
    // their put lists.
    const QString url = QStringLiteral("http://%1/v1/projects/%2/databases/(default)/documents/%3")
                            .arg(testsupport::emulators().firestore, project, path);
    QByteArray answer;
    ASSERT_EQ(testsupport::emulatorRequest(url, "PATCH", QJsonDocument(QJsonObject{{"fields", fields}}).toJson(),
                                           &answer),
              200)
        << answer.toStdString();
  }

  // Declared before the machine that works in it: members are destroyed in reverse order, so the
  // machine is gone before the directory is removed.
  QTemporaryDir folder;
  QString project;
  std::unique_ptr<Machine> ana;
  QString ws;
};

// The damage goes into the version documents, while the template and fichela documents stay as the
// application wrote them. The test then follows one record from the lists to its version, to a new
// version saved over it and to a new fichela made from the damaged template.
TEST_F(PoisonedDocuments, AReferenceToAnotherDatabaseInAVariableOrAValueHarmsNoListAndNoRecord) {
  const templates::TemplateVariable lote = templates::TemplateVariable::create(QStringLiteral("lote"));
  const templates::LabelTemplate caixa =
      testsupport::run(ana->templates->createTemplate(ws, ana->uid(), "Caixa", "^XA^FD{{lote}}^XZ", {lote},
                                                      templates::LabelDimensions{}));
  testsupport::run(ana->templates->createTemplate(ws, ana->uid(), "Pallet", "^XA^XZ", {},
                                                  templates::LabelDimensions{}));
  const fichelas::LabelFichela f = testsupport::run(ana->fichelas->createFichela(
      ws, ana->uid(), "Lote 7", caixa.id, {}, fichelas::ValoresMap{{"lote", "7"}}));

  // One extra key of the variable, and the fichela's one value, refer to a document of another database.
  patch("templates/" + caixa.id + "/versions/" + caixa.versaoAtual,
        QJsonObject{{"variaveis",
                     QJsonObject{{"arrayValue",
                                  QJsonObject{{"values",
                                               QJsonArray{QJsonObject{
                                                   {"mapValue",
                                                    QJsonObject{{"fields",
                                                                 QJsonObject{{"nome", text("lote")},
                                                                             {"tipo", text("texto")},
                                                                             {"placeholder", text("{{lote}}")},
                                                                             {"valor_preview", text("")},
                                                                             {"extra", QJsonObject{{"referenceValue",
                                                                                                    kForeignReference}}}}}}}}}}}}}}});
  // The mask names "valores" itself, so the map is replaced whole: the "7" saved above is gone and
  // the reference is the only value left.
  patch("fichelas/" + f.id + "/versions/" + f.versaoAtual,
        QJsonObject{{"valores", QJsonObject{{"mapValue",
                                             QJsonObject{{"fields", QJsonObject{{"lote", QJsonObject{
                                                                                   {"referenceValue",
                                                                                    kForeignReference}}}}}}}}}});

  // Caixa is expected before Pallet, so the indexes below check the order by name along with the
  // contents.
  const QList<templates::TemplateListItem> listed = firstOf(ana->templates->watchTemplates(ws));
  ASSERT_EQ(listed.size(), 2);
  EXPECT_EQ(listed[0].template_.nome, "Caixa");
  ASSERT_TRUE(listed[0].currentVersion);
  // Equality with the variable first saved means that the four known keys were read as usual and
  // that the extra one left no trace.
  EXPECT_EQ(listed[0].currentVersion->variaveis, templates::TemplateVariables{lote});
  EXPECT_EQ(listed[1].template_.nome, "Pallet");
  EXPECT_TRUE(testsupport::run(ana->templates->getCurrentVersion(caixa.id)));
  // Still one version, since the patch changed the existing document in place.
  EXPECT_EQ(firstOf(ana->templates->watchTemplateVersions(caixa.id)).size(), 1);

  // The value reads as the text of the reference: seen, and replaceable by a clean version.
  const std::optional<fichelas::FichelaVersion> poisoned =
      testsupport::run(ana->fichelas->getFichelaVersion(f.id, f.versaoAtual));
  ASSERT_TRUE(poisoned);
  EXPECT_EQ(poisoned->valores.value("lote"), kForeignReference);
  EXPECT_EQ(firstOf(ana->fichelas->watchFichelas(ws)).size(), 1);
  // The edit gives only a new value, with an empty text for the name. It has to succeed although
  // the version it replaces holds a reference.
  const fichelas::LabelFichela saved = testsupport::run(
      ana->fichelas->editFichela(f.id, ana->uid(), QString(), {}, fichelas::ValoresMap{{"lote", "8"}}));
  EXPECT_EQ(testsupport::run(ana->fichelas->getFichelaVersion(f.id, saved.versaoAtual))->valores.value("lote"),
            "8");
  // Saving over does not erase: the poisoned version stays in the history beside the new one, and
  // the history still lists both.
  EXPECT_EQ(firstOf(ana->fichelas->watchFichelaVersions(f.id)).size(), 2);

  // A new fichela can still be made from the template.
  EXPECT_NO_THROW(testsupport::run(ana->fichelas->createFichela(ws, ana->uid(), "Lote 9", caixa.id, {},
                                                                fichelas::ValoresMap{{"lote", "9"}})));
}

// The same pattern runs through each collection: sound entries saved by the application, one
// "ruim" document with a field of the wrong type, then a check that the list holds them all and
// marks the bad one as unreadable. The counts matter as much as the marks, since a reader that
// skipped the bad document would also leave the others intact.
TEST_F(PoisonedDocuments, EveryListKeepsItsOtherEntriesAroundADocumentItCannotRead) {
  // REST carries 64-bit integers as JSON strings, so this is the number 5 and not the text "5". It
  // stands below where a text is expected.
  const QJsonObject whole{{"integerValue", "5"}};
  const QJsonObject foreign{{"referenceValue", kForeignReference}};
  // The workspace id keeps its proper type in each planted document, so that the document still
  // belongs to the workspace whose lists are read. The trailing underscore keeps the fixture's ws
  // usable beside it.
  const QJsonObject ws_{{"stringValue", ws}};

  const templates::LabelTemplate caixa = testsupport::run(
      ana->templates->createTemplate(ws, ana->uid(), "Caixa", "^XA^XZ", {}, templates::LabelDimensions{}));
  testsupport::run(
      ana->templates->createTemplate(ws, ana->uid(), "Pallet", "^XA^XZ", {}, templates::LabelDimensions{}));
  // Here the damaged field is the very one the list is sorted by, which puts the entry first
  // instead of between the others.
  put("templates/ruim", {{"workspace_id", ws_}, {"nome", whole}, {"versao_atual", text("v1")}});
  const QList<templates::TemplateListItem> listedTemplates = firstOf(ana->templates->watchTemplates(ws));
  ASSERT_EQ(listedTemplates.size(), 3);
  EXPECT_TRUE(listedTemplates[0].template_.unreadable);  // numbers sort before texts
  EXPECT_EQ(listedTemplates[0].template_.id, "ruim");
  EXPECT_EQ(listedTemplates[1].template_.nome, "Caixa");
  EXPECT_EQ(listedTemplates[2].template_.nome, "Pallet");

  testsupport::run(ana->fichelas->createFichela(ws, ana->uid(), "A", caixa.id, {}));
  testsupport::run(ana->fichelas->createFichela(ws, ana->uid(), "C", caixa.id, {}));
  // The name is sound and only the pointer to the current version is a number, so the entry can
  // keep its place by name between A and C.
  put("fichelas/ruim", {{"workspace_id", ws_},
                        {"nome", text("B")},
                        {"template_id", text(caixa.id)},
                        {"versao_atual", whole}});
  // An unreadable entry gets a "!" after its name, so one comparison checks the order, the names
  // and which entry is marked.
  QStringList fichelaNames;
  for (const fichelas::FichelaListItem& item : firstOf(ana->fichelas->watchFichelas(ws)))
    fichelaNames << item.fichela.nome + (item.fichela.unreadable ? QStringLiteral("!") : QString());
  EXPECT_EQ(fichelaNames, QStringList({"A", "B!", "C"}));

  testsupport::run(ana->impressoras->createImpressora("Zebra A", "ZD220", "0x0A5F:0x0120", ws));
  // A geographical point where the model's text belongs. The name is still readable, and the
  // checks below expect it to be shown even though the record is marked.
  put("impressoras/ruim",
      {{"workspace_id", ws_},
       {"nome", text("Zebra B")},
       {"modelo", QJsonObject{{"geoPointValue", QJsonObject{{"latitude", 1.5}, {"longitude", 2.5}}}}},
       {"usb_identifier", text("0x0A5F:0x0121")}});
  const QList<impressoras::LabelImpressora> printers = firstOf(ana->impressoras->watchImpressoras(ws));
  ASSERT_EQ(printers.size(), 2);
  EXPECT_FALSE(printers[0].unreadable);
  EXPECT_TRUE(printers[1].unreadable);
  EXPECT_EQ(printers[1].nome, "Zebra B");

  // Two fields have the wrong type: a reference for the fichela's id and a text for the quantity.
  // The timestamp is a proper one. The entry must still be listed, with the reference read as its
  // path, as for the fichela's value in the test above.
  put("print_log/ruim", {{"workspace_id", ws_},
                         {"timestamp", QJsonObject{{"timestampValue", "2026-01-02T03:04:05Z"}}},
                         {"fichela_id", foreign},
                         {"quantidade", text("muitas")}});
  const QList<printlog::PrintLogRecord> log = firstOf(ana->printLog->watchLogs(printlog::PrintLogFilters{}, ws));
  ASSERT_EQ(log.size(), 1);
  EXPECT_TRUE(log[0].unreadable);
  EXPECT_EQ(log[0].fichelaId, kForeignReference);

  // The role is a boolean instead of a text. Together with the membership Ana got on creating the
  // workspace, this makes the two members expected below.
  put("workspace_members/outro_" + ws,
      {{"workspace_id", ws_}, {"user_id", text("outro")}, {"role", QJsonObject{{"booleanValue", true}}}});
  const QList<workspace::WorkspaceMemberProfile> members = firstOf(ana->members->watchWorkspaceMembers(ws));
  ASSERT_EQ(members.size(), 2);
  // Counted instead of indexed, so the check does not depend on the order of the members; the next
  // one makes sure that Ana is still among them.
  EXPECT_EQ(std::count_if(members.begin(), members.end(), [](const auto& m) { return m.unreadable; }), 1);
  EXPECT_EQ(std::count_if(members.begin(), members.end(), [&](const auto& m) { return m.userId == ana->uid(); }),
            1);

  // One invitation sent by the application, to be listed beside a planted one whose creator is a
  // number.
  testsupport::run(ana->invites->createOrResendInvite(ana->uid(), address("bia"), ws, "Acme"));
  put("workspace_invites/" + ws + "_ruim", {{"workspace_id", ws_},
                                            {"email", text(address("caio"))},
                                            {"status", text("pendente")},
                                            {"criado_por", whole}});
  const QList<workspace::WorkspaceInvite> invites = firstOf(ana->invites->watchWorkspaceInvites(ws));
  ASSERT_EQ(invites.size(), 2);
  EXPECT_EQ(std::count_if(invites.begin(), invites.end(), [](const auto& i) { return i.unreadable; }), 1);

  // The workspace's own document: still the user's workspace, its name lost.
  patch("workspaces/" + ws, QJsonObject{{"nome", QJsonObject{{"arrayValue", QJsonObject{}}}}});
  // The patch put an empty array in place of the name and left the other fields alone, so the
  // workspace is found through its id and not through what it is called.
  const QList<workspace::UserWorkspace> mine = firstOf(ana->workspaces->watchUserWorkspaces(ana->uid()));
  ASSERT_EQ(mine.size(), 1);
  EXPECT_EQ(mine[0].workspace.id, ws);
  EXPECT_TRUE(mine[0].workspace.unreadable);
  // The role is kept in the membership document, which the patch did not touch, so losing the
  // workspace's name does not cost its creator the admin role.
  EXPECT_EQ(mine[0].member.role, workspace::WorkspaceRole::admin);
}

}  // namespace
