// What the security rules let a member store, the application reads: for each collection, documents at the
// edges of what firestore.rules accepts (longest texts, extreme numbers, optional keys left out, every allowed
// key) are written by a signed-in member straight through the store, as a modified client would, accepted by
// the emulator, and read back through the application's repositories and record parsers, one by one and in
// the live lists. Documents just outside each edge are refused.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "cloud_machine.h"

namespace {

using namespace workspace;

using cloudtest::firstOf;
using cloudtest::kPassword;
using cloudtest::Machine;
using firestore::Map;
using firestore::Value;

// Writes documents at the limits of the rules with raw commits and reads them back through the
// repositories, so a stored value that a parser cannot take fails here. The fixture signs Ana up
// and creates the workspace that the documents name; with() then changes one key in a copy of a
// valid document. commitCode reduces a commit to its error code, empty for success. Each test
// stores and reads the edge case first, then tries variants that must come back as
// permission-denied. address() adds a tag drawn once per process.
QString address(const QString& name) {
  static const QString tag = QString::number(QRandomGenerator::global()->generate(), 36);
  return name + QStringLiteral("+e") + tag + QStringLiteral("@example.com");
}

// A marker that the server replaces with its own time when it applies the commit, so these fields
// do not depend on this machine's clock.
Value now() { return Value::serverTimestamp(); }

// The error code of a commit ("" when it was stored).
QString commitCode(Machine& m, std::vector<firestore::Write> writes) {
  // Only a FirestoreException becomes a code; another exception passes through and fails the test
  // by itself.
  try {
    testsupport::run(m.store->commit(std::move(writes)));
  } catch (const firestore::FirestoreException& e) {
    return e.code();
  }
  return QString();
}

firestore::Write setDoc(const QString& path, Map data) { return {firestore::Write::Kind::Set, path, std::move(data)}; }

// Takes the map by value: the caller's base document stays as it was and can serve for the next
// variant. The key may be one to replace, or a new one such as reimpressao_de.
Map with(Map m, const QString& key, Value v) {
  m.set(key, std::move(v));
  return m;
}

// GoogleTest builds a new fixture for each test, with a new folder and a new Machine. Members are
// destroyed in reverse order, so ana goes before the folder it was opened on.
class StoredEdges : public ::testing::Test {
 protected:
  // The order counts: the signed-in Ana creates the workspace, and its id, kept in ws, goes into
  // the documents the tests write.
  void SetUp() override {
    project = cloudtest::projectUnderRules(QStringLiteral("edges"));
    ana = std::make_unique<Machine>(project, folder.path());
    testsupport::run(ana->accountsService->signUp(address("ana"), QStringLiteral("Ana"), kPassword));
    ws = testsupport::run(ana->workspaces->createWorkspace(QStringLiteral("Acme"), ana->uid())).workspace.id;
  }

  // A template with its first version, as a client may write them.
  std::vector<firestore::Write> templateWrites(const QString& id, Map templateData, Map versionData) {
    // Both documents go in one commit, since the template's versao_atual names v1: they are stored
    // together or refused together.
    return {setDoc("templates/" + id, std::move(templateData)),
            setDoc("templates/" + id + "/versions/v1", std::move(versionData))};
  }
  // versao_atual and numero_versao_atual match the id and the number of the version written
  // alongside, v1 and 1.
  Map templateDoc(const QString& nome) {
    return Map{{"workspace_id", ws},           {"nome", nome},       {"versao_atual", "v1"},
               {"numero_versao_atual", 1},     {"criado_em", now()}, {"criado_por", ana->uid()}};
  }
  // 1e-300 and 1e300 are still ordinary doubles above zero, unlike the width of 0.0 that is
  // refused later.
  Map versionDoc(firestore::List variaveis) {
    return Map{{"workspace_id", ws},
               {"zpl_raw", QString(200'000, QLatin1Char('Z'))},
               {"variaveis", std::move(variaveis)},
               {"numero_versao", 1},
               {"criado_em", now()},
               {"criado_por", ana->uid()},
               {"largura_polegadas", 1e-300},
               {"altura_polegadas", 1e300},
               {"dpmm", 12}};
  }
  // With a count of 25, the 13 even indexes get the unknown type and no preview; the 12 odd ones
  // get numero and a preview of 1,000 characters.
  static firestore::List variables(int count) {
    firestore::List list;
    for (int i = 0; i < count; ++i) {
      // Every other one without a preview value, and with a type the application does not know.
      Map v{{"nome", QString(200, QLatin1Char('n')) + QString::number(i)},
            {"tipo", i % 2 ? "numero" : "desconhecido"},
            {"placeholder", QStringLiteral("{{v%1}}").arg(i)}};
      if (i % 2) v.set(QStringLiteral("valor_preview"), QString(1000, QLatin1Char('p')));
      list.emplace_back(std::move(v));
    }
    return list;
  }

  QTemporaryDir folder;
  QString project;
  std::unique_ptr<Machine> ana;
  QString ws;
};

TEST_F(StoredEdges, TemplatesAtTheEdgesAreReadAndThoseBeyondAreRefused) {
  const QString longName(500, QChar(0x00E9));  // é: 500 characters, 1,000 bytes
  // A refusal stops the test here, since the reads after it need tEdge.
  ASSERT_EQ(commitCode(*ana, templateWrites("tEdge", templateDoc(longName), versionDoc(variables(25)))), "");

  const std::optional<templates::LabelTemplate> t = testsupport::run(ana->templates->getTemplate("tEdge"));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->nome, longName);
  const std::optional<templates::TemplateVersion> v =
      testsupport::run(ana->templates->getTemplateVersion("tEdge", "v1"));
  ASSERT_TRUE(v);
  ASSERT_EQ(v->variaveis.size(), 25);
  // Index 0 is even, so its type was stored as desconhecido: the parser falls back to texto and
  // keeps the version readable.
  EXPECT_EQ(v->variaveis[0].type, templates::VariableType::texto);
  EXPECT_EQ(v->variaveis[0].previewValue, QString());
  EXPECT_EQ(v->variaveis[1].type, templates::VariableType::numero);
  EXPECT_EQ(v->dimensions.dpmm, 12);
  // Compared exactly: the double must come through the store without rounding.
  EXPECT_EQ(v->dimensions.heightInches, 1e300);
  const QList<templates::TemplateListItem> listed = firstOf(ana->templates->watchTemplates(ws));
  ASSERT_EQ(listed.size(), 1);
  EXPECT_TRUE(listed[0].currentVersion);

  // An edit by the application on top of it, and a deletion.
  testsupport::run(ana->templates->editTemplate("tEdge", ana->uid(), QString(), QStringLiteral("^XA^XZ"), {},
                                                templates::LabelDimensions{}));
  testsupport::run(ana->templates->deleteTemplate("tEdge", ana->uid()));
  // Deletion marks the template and leaves it in place: getTemplate still returns it, with
  // deletado set.
  EXPECT_TRUE(testsupport::run(ana->templates->getTemplate("tEdge"))->deletado);

  // Each row is wrong in one point. The last changes both number fields to 2, so they agree with
  // each other and are still refused for a first version.
  const struct {
    const char* what;
    Map templateData;
    Map versionData;
  } beyond[] = {
      {"name of 501 characters", templateDoc(QString(501, QLatin1Char('x'))), versionDoc(variables(1))},
      {"variables that are a map", templateDoc("T"), with(versionDoc({}), "variaveis", Map{{"a", 1}})},
      {"density of 7", templateDoc("T"), with(versionDoc({}), "dpmm", 7)},
      {"width of zero", templateDoc("T"), with(versionDoc({}), "largura_polegadas", 0.0)},
      {"version number 2", with(templateDoc("T"), "numero_versao_atual", 2), with(versionDoc({}), "numero_versao", 2)},
  };
  for (const auto& b : beyond) {
    // The id tOut can serve for every row because a refused commit stores nothing.
    EXPECT_EQ(commitCode(*ana, templateWrites("tOut", b.templateData, b.versionData)), "permission-denied")
        << b.what;
  }
}

TEST_F(StoredEdges, FichelasAtTheEdgesAreReadAndThoseBeyondAreRefused) {
  const templates::LabelTemplate caixa = testsupport::run(ana->templates->createTemplate(
      ws, ana->uid(), "Caixa", "^XA^FD{{lote}}^XZ", {templates::TemplateVariable::create("lote")},
      templates::LabelDimensions{}));
  const auto fichelaWrites = [&](const QString& id, Map fichela, Map version) {
    return std::vector<firestore::Write>{setDoc("fichelas/" + id, std::move(fichela)),
                                         setDoc("fichelas/" + id + "/versions/fv1", std::move(version))};
  };
  firestore::List tags;
  // Thirty letters and a number from 10 to 29 make 20 different tags of exactly 32 characters; the
  // refused tag further down has 33.
  for (int i = 0; i < 20; ++i) tags.emplace_back(QString(30, QLatin1Char('t')) + QString::number(i + 10));
  // The base that with() copies for the refused variants. It names a template that the application
  // created just above, since an invented id is refused.
  const Map fichela{{"workspace_id", ws},        {"nome", QString(500, QLatin1Char('f'))},
                    {"template_id", caixa.id},   {"versao_atual", "fv1"},
                    {"numero_versao_atual", 1},  {"tags", tags},
                    {"criado_em", now()},        {"criado_por", ana->uid()}};
  // Values of every kind: the parser reads each as text.
  const Map version{{"workspace_id", ws},
                    {"template_version_id", caixa.versaoAtual},
                    {"valores", Map{{"lote", QString(100'000, QLatin1Char('v'))},
                                    {"numero", 2.5},
                                    {"inteiro", 7},
                                    {"nada", nullptr},
                                    {"lista", firestore::List{1, "a"}}}},
                    {"numero_versao", 1},
                    {"criado_em", now()},
                    {"criado_por", ana->uid()}};
  ASSERT_EQ(commitCode(*ana, fichelaWrites("fEdge", fichela, version)), "");

  const std::optional<fichelas::LabelFichela> f = testsupport::run(ana->fichelas->getFichela("fEdge"));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->tags.size(), 20);
  const std::optional<fichelas::FichelaVersion> fv =
      testsupport::run(ana->fichelas->getFichelaVersion("fEdge", "fv1"));
  ASSERT_TRUE(fv);
  // 2.5 was stored as a number and nada as null; they come back as the texts "2.5" and "".
  EXPECT_EQ(fv->valores.value("numero"), "2.5");
  EXPECT_EQ(fv->valores.value("nada"), "");
  EXPECT_EQ(firstOf(ana->fichelas->watchFichelas(ws)).size(), 1);
  testsupport::run(
      ana->fichelas->editFichela("fEdge", ana->uid(), QString(), {}, fichelas::ValoresMap{{"lote", "1"}}));
  // fv1 and the version that editFichela has just added.
  EXPECT_EQ(firstOf(ana->fichelas->watchFichelaVersions("fEdge")).size(), 2);

  // tags already holds 20, so one more makes 21.
  firestore::List tooMany = tags;
  tooMany.emplace_back("mais");
  // Each row alters one document of the pair and leaves the other valid. outra and outro are ids
  // that nothing in this test has created.
  const struct {
    const char* what;
    Map fichela;
    Map version;
  } beyond[] = {
      {"21 tags", with(fichela, "tags", tooMany), version},
      {"tag of 33 characters", with(fichela, "tags", firestore::List{QString(33, QLatin1Char('t'))}), version},
      {"values that are a list", fichela, with(version, "valores", firestore::List{})},
      {"template version of another template", fichela, with(version, "template_version_id", "outra")},
      {"template of another workspace", with(fichela, "template_id", "outro"), version},
  };
  for (const auto& b : beyond)
    EXPECT_EQ(commitCode(*ana, fichelaWrites("fOut", b.fichela, b.version)), "permission-denied") << b.what;
}

TEST_F(StoredEdges, PrintersLogEntriesAndInvitationsAtTheEdgesAreReadAndThoseBeyondAreRefused) {
  // The log entry below needs the ids of a real template and a real fichela with their current
  // versions, so both are made through the repositories first.
  const templates::LabelTemplate caixa = testsupport::run(
      ana->templates->createTemplate(ws, ana->uid(), "Caixa", "^XA^XZ", {}, templates::LabelDimensions{}));
  const fichelas::LabelFichela lote =
      testsupport::run(ana->fichelas->createFichela(ws, ana->uid(), "Lote", caixa.id, {}, std::nullopt));

  // 0xFFFF and 0x0000 are the largest and smallest numbers of four hexadecimal digits; 0x10000,
  // one above the largest, takes a fifth digit and is refused.
  const Map printer{{"workspace_id", ws},
                    {"nome", QString(500, QLatin1Char('n'))},
                    {"modelo", QString(500, QLatin1Char('m'))},
                    {"usb_identifier", "0xFFFF:0x0000"},
                    {"criado_em", now()}};
  ASSERT_EQ(commitCode(*ana, {setDoc("impressoras/pEdge", printer)}), "");
  EXPECT_TRUE(testsupport::run(ana->impressoras->getImpressora("pEdge")));
  EXPECT_EQ(firstOf(ana->impressoras->watchImpressoras(ws)).size(), 1);
  for (const auto& [what, data] : std::vector<std::pair<const char*, Map>>{
           {"name of 501 characters", with(printer, "nome", QString(501, QLatin1Char('n')))},
           {"identifier of five digits", with(printer, "usb_identifier", "0x10000:0x0000")},
           {"without a model", [&] {
              // Leaving a key out needs a copy and remove(), as with() can only set one.
              Map m = printer;
              m.remove(QStringLiteral("modelo"));
              return m;
            }()}}) {
    EXPECT_EQ(commitCode(*ana, {setDoc("impressoras/pOut", data)}), "permission-denied") << what;
  }

  // quantidade is 2^31 - 1, the largest signed 32-bit value, and must come back unchanged.
  const Map entry{{"workspace_id", ws},
                  {"user_id", ana->uid()},
                  {"timestamp", now()},
                  {"fichela_id", lote.id},
                  {"fichela_version_id", lote.versaoAtual},
                  {"template_id", caixa.id},
                  {"template_version_id", caixa.versaoAtual},
                  {"impressora_id", "pEdge"},
                  {"quantidade", 2147483647},
                  {"status", "falha"},
                  {"motivo_falha", QString(10'000, QLatin1Char('m'))}};
  ASSERT_EQ(commitCode(*ana, {setDoc("print_log/lEdge", entry)}), "");
  // A separate, later commit: reimpressao_de names an entry that is already stored, whereas
  // nenhuma, which is not, is refused.
  ASSERT_EQ(commitCode(*ana, {setDoc("print_log/lReprint", with(entry, "reimpressao_de", "lEdge"))}), "");
  const std::optional<printlog::PrintLogRecord> record = testsupport::run(ana->printLog->getLog("lEdge"));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->quantidade, 2147483647);
  EXPECT_EQ(firstOf(ana->printLog->watchLogs(printlog::PrintLogFilters{}, ws)).size(), 2);
  // 2147483648 is one more than a signed 32-bit int can hold, so it is written as std::int64_t and
  // reaches the store unaltered.
  for (const auto& [what, data] : std::vector<std::pair<const char*, Map>>{
           {"quantity of 2^31", with(entry, "quantidade", std::int64_t{2147483648})},
           {"reason of 10,001 characters", with(entry, "motivo_falha", QString(10'001, QLatin1Char('m')))},
           {"reprint of a missing entry", with(entry, "reimpressao_de", "nenhuma")}}) {
    EXPECT_EQ(commitCode(*ana, {setDoc("print_log/lOut", data)}), "permission-denied") << what;
  }

  // The longest address that passes (320 characters), expiring just within 8 days.
  const QString longAddress = QString(300, QLatin1Char('a')) + QStringLiteral("@acme.example.com");
  // 300 letters plus the 17 characters of @acme.example.com. The three letters added next make
  // 320, and tooLong has 321.
  ASSERT_EQ(longAddress.size(), 317);
  const QString email = longAddress + QStringLiteral("abc");
  // expira_em lies 8 * 86,400 - 600 = 690,600 seconds ahead. The ten minutes short of 8 days leave
  // room for the commit's own time and for a server clock that differs a little.
  const Map invite{{"email", email},
                   {"workspace_id", ws},
                   {"workspace_nome", "Acme"},
                   {"criado_por", ana->uid()},
                   {"status", "pendente"},
                   {"expira_em", firestore::Timestamp::fromDateTime(
                                     QDateTime::currentDateTimeUtc().addSecs(8 * 24 * 3600 - 600))},
                   {"ultimo_envio_em", now()},
                   {"criado_em", now()}};
  ASSERT_EQ(commitCode(*ana, {setDoc("workspace_invites/" + WorkspaceInvite::inviteDocId(ws, email), invite)}),
            "");
  const QList<WorkspaceInvite> invites = firstOf(ana->invites->watchWorkspaceInvites(ws));
  ASSERT_EQ(invites.size(), 1);
  EXPECT_EQ(invites[0].email, email);
  // Its document id is computed anew from the longer address, so that the id still belongs to the
  // email and the length is what differs.
  const QString tooLong = email + QStringLiteral("d");
  EXPECT_EQ(commitCode(*ana, {setDoc("workspace_invites/" + WorkspaceInvite::inviteDocId(ws, tooLong),
                                     with(invite, "email", tooLong))}),
            "permission-denied");
}

}  // namespace
