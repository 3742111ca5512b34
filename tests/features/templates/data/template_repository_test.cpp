/*
 * Runs the template repository against the fixture's Firestore store and checks both what its
 * calls return and what they leave stored. Most tests write through repo, then look at the raw
 * documents with doc() and count(), so a wrong field shows even where the parser would hide it.
 * Tests of failures and of interleaved edits build a second repository over *faults and arm a
 * fault or a commit hook before the call it should hit. Tests of live lists keep a StreamRecorder
 * open, change the store and wait for the next event before they look at it.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "features/templates/data/label_data_fixture.h"
#include "features/templates/data/template_repository.h"
#include "features/templates/domain/template_exception.h"
#include "features/templates/domain/template_validator.h"

#include <map>
#include <set>

namespace {

using labeltest::failureOf;
using labeltest::mmDimensions;
using labeltest::StreamRecorder;
using labeltest::thrown;

// The two placeholders carry the names that sampleVariables() declares. The validator refuses a
// placeholder without a variable, so the two have to change together, and so does the shorter ZPL
// in the edit test.
const QString kZpl = QStringLiteral("^XA^FO50,50^FD{{produto}}^FS^FO50,100^FD{{preco}}^FS^XZ");

// The second variable sets a type and a third argument as well, so the create test, which compares
// the parsed list with this one, covers more than names.
templates::TemplateVariables sampleVariables() {
  return {templates::TemplateVariable::create("produto"),
          templates::TemplateVariable::create("preco", templates::VariableType::numero, "9,90")};
}

class TemplateRepositoryTest : public labeltest::LabelDataTest {
 protected:
  templates::LabelTemplate create(const QString& nome, const QString& workspace = "w1") {
    return testsupport::run(
        repo.createTemplate(workspace, "u1", nome, kZpl, sampleVariables(), templates::LabelDimensions{}));
  }
  // Saves as u2 with a 50 by 30 label at 12 dpmm, where create() saves as u1 with default
  // dimensions, so a stored version shows which helper wrote it.
  templates::LabelTemplate edit(const QString& id, const QString& nome, const QString& zpl = kZpl) {
    return testsupport::run(
        repo.editTemplate(id, "u2", nome, zpl, sampleVariables(), mmDimensions(50, 30, 12)));
  }

  // Works on the store itself and not through faults. That lets it play the teammate inside a
  // commit hook, and lets tests prepare data while a fault is armed for another repository.
  templates::TemplateRepository repo{store()};
};

TEST_F(TemplateRepositoryTest, CreateWritesTheTemplateAndItsFirstVersionTogether) {
  // Name and ZPL are both padded to show that they are treated differently: the name comes back
  // trimmed as "Caixa", while the ZPL must be stored with its leading spaces and final newline.
  const QString untrimmedZpl = "  " + kZpl + "\n";
  const templates::LabelTemplate t = testsupport::run(repo.createTemplate(
      "w1", "u1", "  Caixa \t", untrimmedZpl, sampleVariables(), mmDimensions(100, 150, 8)));

  EXPECT_EQ(t.nome, "Caixa");
  EXPECT_EQ(t.workspaceId, "w1");
  EXPECT_EQ(t.numeroVersaoAtual, 1);
  EXPECT_FALSE(t.deletado);
  // Ids that Firestore generates are 20 characters long.
  EXPECT_EQ(t.id.size(), 20);

  const firestore::DocumentSnapshot stored = doc("templates/" + t.id);
  // This compares ordered lists, so a field that is added, dropped or moved fails the test. A
  // change to what a create writes has to be repeated here.
  EXPECT_EQ(stored.data.keys(), QStringList({"workspace_id", "nome", "versao_atual", "numero_versao_atual",
                                             "criado_em", "criado_por"}));
  EXPECT_EQ(stored.data.value("numero_versao_atual"), firestore::Value(1));
  EXPECT_TRUE(stored.data.value("criado_em").isTimestamp());
  EXPECT_EQ(stored.data.value("criado_por"), firestore::Value("u1"));
  // A live template has no deletion flag at all, so code that reads templates has to take a
  // missing flag as not deleted.
  EXPECT_FALSE(stored.data.contains("deletado"));

  const firestore::DocumentSnapshot version = doc("templates/" + t.id + "/versions/" + t.versaoAtual);
  ASSERT_TRUE(version.exists);
  EXPECT_EQ(version.data.keys(),
            QStringList({"workspace_id", "zpl_raw", "variaveis", "numero_versao", "criado_em", "criado_por",
                         "largura_polegadas", "altura_polegadas", "dpmm"}));
  EXPECT_EQ(version.data.value("zpl_raw"), firestore::Value(untrimmedZpl));
  EXPECT_EQ(version.data.value("numero_versao"), firestore::Value(1));
  EXPECT_EQ(version.data.value("dpmm"), firestore::Value(8));
  EXPECT_TRUE(version.data.value("largura_polegadas").isDouble());

  const std::optional<templates::TemplateVersion> parsed =
      testsupport::run(repo.getTemplateVersion(t.id, t.versaoAtual));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->variaveis, sampleVariables());
  EXPECT_EQ(parsed->dimensions, mmDimensions(100, 150, 8));
  EXPECT_TRUE(parsed->criadoEm.has_value());
}

// Names run from v0 to v(count - 1) and match manyPlaceholders() called with the same count. A
// larger count there would leave placeholders without a variable, which the validator refuses.
templates::TemplateVariables manyVariables(int count) {
  templates::TemplateVariables list;
  for (int i = 0; i < count; ++i)
    list.append(templates::TemplateVariable::create(QStringLiteral("v%1").arg(i)));
  return list;
}
// Uses each variable once, in order: a count of 2 gives ^XA^FD{{v0}}^FS^FD{{v1}}^FS^XZ, which is 3
// + 2 * 12 + 3 = 30 characters.
QString manyPlaceholders(int count) {
  QString zpl = QStringLiteral("^XA");
  for (int i = 0; i < count; ++i) zpl += QStringLiteral("^FD{{v%1}}^FS").arg(i);
  return zpl + QStringLiteral("^XZ");
}

// Compared word for word by two tests, for creates and for edits, so both paths have to give the
// same sentence.
const QString kTooLarge = QStringLiteral(
    "O template passa do limite de 1 MiB por versão. Remova variáveis ou encurte o ZPL e salve de novo.");

TEST_F(TemplateRepositoryTest, EverySaveIsCheckedBeforeAnythingIsReadOrWritten) {
  // The expected sentence is taken from the validator, so the case checks that a save passes on
  // the validator's first error and does not depend on its wording. The assertion below makes sure
  // that this error is about {{c}}, the placeholder with no variable.
  const QString placeholderError =
      templates::TemplateValidator::validate(
          {templates::TemplateVariable::create("a", templates::VariableType::codigo),
           templates::TemplateVariable::create("b", templates::VariableType::codigo)},
          "{{a}}{{b}}{{c}}")
          .errors.front();
  ASSERT_TRUE(placeholderError.contains("{{c}}"));
  // NaN makes every ordering comparison false, so a check written as "width <= 0" would let it
  // through. Its case in the table keeps the dimension check from being simplified to that.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* label;
    QString nome;
    QString zpl;
    templates::TemplateVariables variables;
    templates::LabelDimensions dimensions;
    QString createSentence;  // the sentence of a create
    // An empty sentence makes the loop skip the edit. The blank name needs this because an edit
    // accepts it and keeps the stored name.
    QString editSentence;    // of an edit (the name is not checked)
  };
  // Rows with two mistakes fix which one is reported: the name before the ZPL, the size before the
  // density. The blank name includes a no-break space, which has to count as blank, and 501
  // characters is one over the limit. In the last row the ZPL alone has 1,048,576 - 300 + 30 =
  // 1,048,306 characters, 270 short of 1 MiB, so it is refused only if the variables and the other
  // fields are counted too.
  const std::vector<Case> cases = {
      {"blank name", " \u00a0 ", kZpl, sampleVariables(), {}, "Informe o nome do template", ""},
      {"blank ZPL with variables",
       "T",
       " \n\t ",
       sampleVariables(),
       {},
       "Informe o ZPL do template",
       "Informe o ZPL do template"},
      {"blank name and blank ZPL",
       "",
       "  ",
       {},
       {},
       "Informe o nome do template",
       "Informe o ZPL do template"},
      {"validator's first error",
       "T",
       "{{a}}{{b}}{{c}}",
       {templates::TemplateVariable::create("a", templates::VariableType::codigo),
        templates::TemplateVariable::create("b", templates::VariableType::codigo)},
       {},
       placeholderError,
       placeholderError},
      {"zero width", "T", kZpl, sampleVariables(), mmDimensions(0, 150),
       "Informe dimensões válidas da fichela", "Informe dimensões válidas da fichela"},
      {"negative height", "T", kZpl, sampleVariables(), mmDimensions(100, -1),
       "Informe dimensões válidas da fichela", "Informe dimensões válidas da fichela"},
      {"NaN width",
       "T",
       kZpl,
       sampleVariables(),
       {nan, 1, 8},
       "Informe dimensões válidas da fichela",
       "Informe dimensões válidas da fichela"},
      {"infinite height",
       "T",
       kZpl,
       sampleVariables(),
       {1, std::numeric_limits<double>::infinity(), 8},
       "Informe dimensões válidas da fichela",
       "Informe dimensões válidas da fichela"},
      {"density 10", "T", kZpl, sampleVariables(), mmDimensions(100, 150, 10),
       "Densidade deve ser 6, 8 ou 12 dpmm", "Densidade deve ser 6, 8 ou 12 dpmm"},
      {"size and density wrong", "T", kZpl, sampleVariables(), mmDimensions(0, 150, 10),
       "Informe dimensões válidas da fichela", "Informe dimensões válidas da fichela"},
      // The server refuses longer names, and either store a version over one document's size.
      {"name of 501 characters",
       QString(501, QLatin1Char('n')),
       kZpl,
       sampleVariables(),
       {},
       "O nome pode ter no máximo 500 caracteres",
       "O nome pode ter no máximo 500 caracteres"},
      {"version over 1 MiB",
       "T",
       manyPlaceholders(2) + QString(1'048'576 - 300, QLatin1Char('Z')),
       manyVariables(2),
       {},
       kTooLarge,
       kTooLarge},
  };
  // Every read and write would fail: a check that ran after one would report the store's error instead.
  for (auto op : {firestore::FaultInjectingFirestore::Operation::Get,
                  firestore::FaultInjectingFirestore::Operation::Set,
                  firestore::FaultInjectingFirestore::Operation::Commit}) {
    faults->failAlways(op, "", "unavailable", "store touched");
  }
  templates::TemplateRepository guarded(*faults);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto created = thrown<templates::TemplateException>(
        guarded.createTemplate("w1", "u1", c.nome, c.zpl, c.variables, c.dimensions));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->message(), c.createSentence);
    if (!c.editSentence.isEmpty()) {
      // No template has this id, so getting the sentence about the input, and not "Template não
      // encontrado", shows that the checks come before the lookup.
      const auto edited = thrown<templates::TemplateException>(
          guarded.editTemplate("missing", "u1", c.nome, c.zpl, c.variables, c.dimensions));
      ASSERT_TRUE(edited);
      EXPECT_EQ(edited->message(), c.editSentence);
    }
  }
  // The messages alone would not show a store call whose error was swallowed. A count of zero
  // means that none of the armed operations was tried.
  EXPECT_EQ(faults->injectedCount(), 0);
  EXPECT_EQ(count("templates"), 0u);
}

// No count of variables is refused: a template with hundreds of them is created, read back and edited, and
// the size the editor shows is the size the store counts for what was written.
TEST_F(TemplateRepositoryTest, ManyVariablesAreKeptAndOnlyTheDocumentSizeBoundsThem) {
  const templates::TemplateVariables variables = manyVariables(600);
  const QString zpl = manyPlaceholders(600);
  const templates::LabelTemplate t = testsupport::run(
      repo.createTemplate("w1", "u1", "Muitas", zpl, variables, templates::LabelDimensions{}));
  const std::optional<templates::TemplateVersion> read = testsupport::run(repo.getCurrentVersion(t.id));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->variaveis.size(), 600);
  EXPECT_EQ(read->variaveis.back().nome, "v599");
  // This edit goes back to the two sample variables and the next one returns to 600, so a
  // version's variables do not depend on those of the version before it.
  EXPECT_EQ(edit(t.id, "").numeroVersaoAtual, 2);
  EXPECT_EQ(testsupport::run(repo.editTemplate(t.id, "u1", "", zpl, variables, {})).numeroVersaoAtual, 3);

  // t is still what the create returned, so this is version 1, holding the same ZPL and variables
  // that the estimate is given. The two edits since then wrote documents of their own.
  const firestore::DocumentSnapshot stored = doc("templates/" + t.id + "/versions/" + t.versaoAtual);
  const std::int64_t actual = firestore::documentSize(stored.path, stored.data);
  // The estimate takes no path, id or author, so it has to allow for them. Too low would let
  // through a save that the store refuses; too high would refuse one that fits, hence the bounds
  // on both sides.
  const std::int64_t estimate = templates::TemplateRepository::versionSize(zpl, variables);
  // Never under what is stored; over it only by the ids and author being shorter here than the stores' own.
  EXPECT_GE(estimate, actual);
  EXPECT_LE(estimate - actual, 64) << actual << " stored, " << estimate << " estimated";

  // Just under the limit is saved, just over it is refused and nothing is written.
  const QString base = manyPlaceholders(1);
  // The room is what the limit leaves after a version with one variable. Each Z is one byte in
  // UTF-8, so room - 64 of them bring the estimate to 64 bytes under the limit and room + 1 to one
  // byte over it.
  const std::int64_t room =
      firestore::kMaxDocumentSize - templates::TemplateRepository::versionSize(base, manyVariables(1));
  const QString fits = base + QString(room - 64, QLatin1Char('Z'));
  EXPECT_EQ(testsupport::run(repo.editTemplate(t.id, "u1", "", fits, manyVariables(1), {})).numeroVersaoAtual,
            4);
  const QString over = base + QString(room + 1, QLatin1Char('Z'));
  EXPECT_EQ(failureOf(repo.editTemplate(t.id, "u1", "", over, manyVariables(1), {})),
            kTooLarge.toStdString());
  // The four are the create and the three accepted edits; the refused save added none.
  EXPECT_EQ(count("templates/" + t.id + "/versions"), 4u);
}

TEST_F(TemplateRepositoryTest, EditsAddImmutableVersionsAndKeepTheNameWhenBlank) {
  const templates::LabelTemplate created = create("Caixa");
  // Taken before any edit, so that the whole document can be compared once three more versions
  // exist.
  const firestore::DocumentSnapshot first =
      doc("templates/" + created.id + "/versions/" + created.versaoAtual);

  templates::LabelTemplate t = edit(created.id, "   ");
  EXPECT_EQ(t.nome, "Caixa");
  EXPECT_EQ(t.numeroVersaoAtual, 2);
  t = edit(created.id, "  Caixa grande ");
  EXPECT_EQ(t.nome, "Caixa grande");
  // A blank name keeps the name as last saved, "Caixa grande", and not the one given at creation.
  t = edit(created.id, "", "^XA{{produto}}{{preco}}^XZ");
  EXPECT_EQ(t.numeroVersaoAtual, 4);
  EXPECT_EQ(t.nome, "Caixa grande");

  const firestore::DocumentSnapshot stored = doc("templates/" + created.id);
  EXPECT_EQ(stored.data.value("numero_versao_atual"), firestore::Value(4));
  // The template keeps its creator although u2 made the three edits. Who made an edit is found on
  // the version it wrote.
  EXPECT_EQ(stored.data.value("criado_por"), firestore::Value("u1"));

  // The first version is unchanged; the newest is what the template points at.
  EXPECT_EQ(doc("templates/" + created.id + "/versions/" + created.versaoAtual), first);
  StreamRecorder<QList<templates::TemplateVersion>> versions(repo.watchTemplateVersions(created.id));
  ASSERT_TRUE(versions.waitFor(1));
  const QList<templates::TemplateVersion>& list = versions.valueAt(0);
  ASSERT_EQ(list.size(), 4);
  // Newest first: index 0 holds version 4 and index 3 holds version 1.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(list[i].numeroVersao, 4 - i);
  EXPECT_EQ(list.front().id, t.versaoAtual);
  EXPECT_EQ(list.front().zplRaw, "^XA{{produto}}{{preco}}^XZ");
  EXPECT_EQ(list.front().dimensions, mmDimensions(50, 30, 12));
  const firestore::DocumentSnapshot newest = doc("templates/" + created.id + "/versions/" + t.versaoAtual);
  // An edit is not told the workspace, so the new version has to take it from the stored template.
  EXPECT_EQ(newest.data.value("workspace_id"), firestore::Value("w1"));
  EXPECT_EQ(newest.data.value("criado_por"), firestore::Value("u2"));
}

TEST_F(TemplateRepositoryTest, EditOfAMissingTemplateFailsAndWritesNoVersion) {
  const auto error = thrown<templates::TemplateException>(
      repo.editTemplate("naoExiste", "u1", "T", kZpl, sampleVariables(), templates::LabelDimensions{}));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message(), "Template não encontrado");
  // In Firestore a subcollection can hold documents under a parent that does not exist, so finding
  // no template would not prove that no version was written. Both are counted.
  EXPECT_EQ(count("templates/naoExiste/versions"), 0u);
  EXPECT_EQ(count("templates"), 0u);
  // An id that cannot name a document is simply not found.
  EXPECT_EQ(
      failureOf(repo.editTemplate("", "u1", "T", kZpl, sampleVariables(), templates::LabelDimensions{})),
      "Template não encontrado");
  // The slash would turn the path into templates/a/b, which has three segments and names a
  // collection, not a document.
  EXPECT_EQ(failureOf(repo.deleteTemplate("a/b", "u1")), "Template não encontrado");
}

// A teammate deletes the template while it is open here, before the save starts or between the save's read
// and its commit: the save is refused with a sentence that says so, and no version lands on it.
TEST_F(TemplateRepositoryTest, EditRefusesATemplateDeletedByATeammate) {
  const std::string deleted =
      "Este template foi excluído e não pode mais ser salvo. As alterações não foram gravadas.";

  const templates::LabelTemplate before = create("Caixa");
  testsupport::run(repo.deleteTemplate(before.id, "u2"));
  // Here the deletion is already stored when the edit reads the template. The second half of the
  // test covers a deletion that comes after that read.
  EXPECT_EQ(failureOf(repo.editTemplate(before.id, "u1", "Nova", kZpl, sampleVariables(), {})), deleted);
  EXPECT_EQ(count("templates/" + before.id + "/versions"), 1u);
  EXPECT_EQ(doc("templates/" + before.id).data.value("nome"), firestore::Value("Caixa"));

  const templates::LabelTemplate during = create("Pote");
  templates::TemplateRepository mine{*faults};
  // The hook runs once mine has read the template and is about to commit. It deletes through repo,
  // outside faults, so the deletion is really stored before mine's commit goes on and the save has
  // to notice that its read is out of date.
  faults->beforeNextCommit([&]() -> QCoro::Task<void> { co_await repo.deleteTemplate(during.id, "u2"); });
  EXPECT_EQ(failureOf(mine.editTemplate(during.id, "u1", "", kZpl, sampleVariables(), {})), deleted);
  EXPECT_EQ(count("templates/" + during.id + "/versions"), 1u);
  const firestore::DocumentSnapshot stored = doc("templates/" + during.id);
  // The template still points at its first version and still carries the teammate's deletion, so
  // the refused save changed neither.
  EXPECT_EQ(stored.data.value("versao_atual"), firestore::Value(during.versaoAtual));
  EXPECT_EQ(stored.data.value("deletado_por"), firestore::Value("u2"));
  // The template beside it still takes new versions.
  EXPECT_EQ(edit(create("Lata").id, "").numeroVersaoAtual, 2);
}

TEST_F(TemplateRepositoryTest, EditCountsFromZeroWithoutAStoredNumber) {
  // Version v0 is not written, so an edit must not need the version it replaces. The missing
  // number counts as 0, which makes the new version 0 + 1 = 1.
  put("templates/legado", {{"workspace_id", "w1"}, {"nome", "Antigo"}, {"versao_atual", "v0"}});
  const templates::LabelTemplate t = edit("legado", "");
  EXPECT_EQ(t.numeroVersaoAtual, 1);
  EXPECT_EQ(doc("templates/legado/versions/" + t.versaoAtual).data.value("numero_versao"),
            firestore::Value(1));
}

// Another user's edit commits after this edit has read the template and before it commits: the transaction
// runs again on the new number, so both edits are kept, numbered one after the other.
TEST_F(TemplateRepositoryTest, ConcurrentEditsGetConsecutiveNumbers) {
  const templates::LabelTemplate created = create("Caixa");
  templates::TemplateRepository mine{*faults};
  // Filled in by the hook. If it stays empty the two edits did not overlap and the numbers below
  // would prove nothing, so that is asserted first.
  std::optional<templates::LabelTemplate> theirs;
  faults->beforeNextCommit([&]() -> QCoro::Task<void> {
    theirs = co_await repo.editTemplate(created.id, "u2", "B", kZpl, sampleVariables(),
                                        templates::LabelDimensions{});
  });
  const templates::LabelTemplate saved = testsupport::run(
      mine.editTemplate(created.id, "u1", "A", kZpl, sampleVariables(), templates::LabelDimensions{}));
  ASSERT_TRUE(theirs) << "the other edit did not run between the read and the commit";
  EXPECT_EQ(theirs->numeroVersaoAtual, 2);
  EXPECT_EQ(saved.numeroVersaoAtual, 3);
  EXPECT_NE(saved.versaoAtual, theirs->versaoAtual);
  EXPECT_EQ(doc("templates/" + created.id).data.value("numero_versao_atual"), firestore::Value(3));
  // Keyed by version number, so two edits that took the same number would fall into one entry and
  // leave the map one short of the expected three.
  std::map<std::int64_t, QString> authors;
  for (const auto& d :
       testsupport::run(store().collection("templates/" + created.id + "/versions").get()).docs) {
    authors[d.data.value("numero_versao").asInteger()] = d.data.value("criado_por").asString();
  }
  EXPECT_EQ(authors, (std::map<std::int64_t, QString>{{1, "u1"}, {2, "u2"}, {3, "u1"}}));
}

TEST_F(TemplateRepositoryTest, SoftDeleteKeepsTheTemplateAndItsVersionsReadable) {
  const templates::LabelTemplate t = create("Caixa");
  testsupport::run(repo.deleteTemplate(t.id, "u9"));
  const firestore::DocumentSnapshot stored = doc("templates/" + t.id);
  EXPECT_EQ(stored.data.value("deletado"), firestore::Value(true));
  EXPECT_TRUE(stored.data.value("deletado_em").isTimestamp());
  EXPECT_EQ(stored.data.value("deletado_por"), firestore::Value("u9"));

  // A read by id still returns a deleted template, unlike the live list, which drops it. Callers
  // that must not use deleted templates have to look at deletado.
  const std::optional<templates::LabelTemplate> read = testsupport::run(repo.getTemplate(t.id));
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->deletado);
  EXPECT_TRUE(testsupport::run(repo.getTemplateVersion(t.id, t.versaoAtual)));
  EXPECT_TRUE(testsupport::run(repo.getCurrentVersion(t.id)));

  // Deleting again leaves who deleted it and when as first written.
  testsupport::run(repo.deleteTemplate(t.id, "u8"));
  EXPECT_EQ(doc("templates/" + t.id).data.value("deletado_por"), firestore::Value("u9"));
  EXPECT_EQ(doc("templates/" + t.id).data.value("deletado_em"), stored.data.value("deletado_em"));
  EXPECT_EQ(failureOf(repo.deleteTemplate("naoExiste", "u1")), "Template não encontrado");
  // A delete that merged its fields without checking first would create a document here holding
  // nothing but the deletion.
  EXPECT_FALSE(doc("templates/naoExiste").exists);
}

TEST_F(TemplateRepositoryTest, ReadsGiveNoneForMissingDocumentsAndFailWithParseErrors) {
  EXPECT_FALSE(testsupport::run(repo.getTemplate("naoExiste")));
  EXPECT_FALSE(testsupport::run(repo.getTemplate("")));
  EXPECT_FALSE(testsupport::run(repo.getTemplateVersion("naoExiste", "v1")));
  EXPECT_FALSE(testsupport::run(repo.getCurrentVersion("naoExiste")));

  // The template is fine but points at a version that does not exist. That gives none, as a
  // missing template does, and not an error.
  put("templates/semVersao", {{"workspace_id", "w1"}, {"nome", "X"}, {"versao_atual", "sumiu"}});
  EXPECT_TRUE(testsupport::run(repo.getTemplate("semVersao")));
  EXPECT_FALSE(testsupport::run(repo.getCurrentVersion("semVersao")));

  put("templates/ruim", {{"workspace_id", "w1"}, {"nome", 5}, {"versao_atual", "v1"}});
  put("templates/ruim/versions/v1", {{"zpl_raw", "^XA^XZ"}, {"numero_versao", 1}});  // no "criado_por"
  // Reads of a single document throw on bad data, while the live lists keep the entry and mark it
  // unreadable. Code that opens one template has to handle the exception.
  EXPECT_TRUE(thrown<firestore::TypeError>(repo.getTemplate("ruim")));
  EXPECT_TRUE(thrown<firestore::TypeError>(repo.getCurrentVersion("ruim")));
  EXPECT_TRUE(thrown<firestore::TypeError>(repo.getTemplateVersion("ruim", "v1")));
}

TEST_F(TemplateRepositoryTest, StoreErrorsPassThroughUnchanged) {
  templates::TemplateRepository failing(*faults);
  faults->fail(firestore::FaultInjectingFirestore::Operation::Get, "templates", "permission-denied", 1,
               "negado");
  // The store's own exception type and code reach the caller, not a TemplateException, so a
  // refused input and a failed store can be told apart.
  const auto readError = thrown<firestore::FirestoreException>(failing.getTemplate("x"));
  ASSERT_TRUE(readError);
  EXPECT_EQ(readError->code(), "permission-denied");

  faults->fail(firestore::FaultInjectingFirestore::Operation::Commit, "", "unavailable", 1, "offline");
  const auto writeError = thrown<firestore::FirestoreException>(
      failing.createTemplate("w1", "u1", "T", kZpl, sampleVariables(), templates::LabelDimensions{}));
  ASSERT_TRUE(writeError);
  EXPECT_EQ(writeError->code(), "unavailable");
  EXPECT_EQ(count("templates"), 0u);

  const templates::LabelTemplate t = create("Caixa");
  faults->fail(firestore::FaultInjectingFirestore::Operation::Commit, "", "unavailable", 1, "offline");
  EXPECT_TRUE(thrown<firestore::FirestoreException>(
      failing.editTemplate(t.id, "u1", "Outro", kZpl, sampleVariables(), templates::LabelDimensions{})));
  // An edit writes the new version and updates the template in one commit, so when it fails there
  // is no stray version and the old name stays.
  EXPECT_EQ(count("templates/" + t.id + "/versions"), 1u);
  EXPECT_EQ(doc("templates/" + t.id).data.value("nome"), firestore::Value("Caixa"));
}

TEST_F(TemplateRepositoryTest, LiveListOrdersByNameDropsDeletedAndPairsCurrentVersions) {
  // Created in reverse order of name, so the order expected below cannot come from the order of
  // creation.
  const templates::LabelTemplate b = create("Bolsa");
  const templates::LabelTemplate a = create("Amostra");
  // Belongs to w2, so the list of w1 has three entries although four templates are stored.
  const templates::LabelTemplate other = create("Zeta", "w2");
  put("templates/orfao", {{"workspace_id", "w1"}, {"nome", "Caixa"}, {"versao_atual", "sumiu"}});

  StreamRecorder<QList<templates::TemplateListItem>> list(repo.watchTemplates("w1"));
  // waitFor() takes the number of events since the recording began, while valueAt() counts from 0:
  // after waitFor(2) the new list is valueAt(1).
  ASSERT_TRUE(list.waitFor(1));
  const QList<templates::TemplateListItem>& first = list.valueAt(0);
  ASSERT_EQ(first.size(), 3);
  EXPECT_EQ(first[0].template_.nome, "Amostra");
  EXPECT_EQ(first[1].template_.nome, "Bolsa");
  EXPECT_EQ(first[2].template_.id, "orfao");
  ASSERT_TRUE(first[0].currentVersion);
  EXPECT_EQ(first[0].currentVersion->id, a.versaoAtual);
  // A template whose current version is missing stays in the list without one, so code that shows
  // the list has to test currentVersion before using it.
  EXPECT_FALSE(first[2].currentVersion);

  testsupport::run(repo.deleteTemplate(b.id, "u1"));
  ASSERT_TRUE(list.waitFor(2));
  ASSERT_EQ(list.valueAt(1).size(), 2);
  EXPECT_EQ(list.valueAt(1)[0].template_.nome, "Amostra");
  EXPECT_EQ(list.valueAt(1)[1].template_.id, "orfao");
  (void)other;
}

TEST_F(TemplateRepositoryTest, LiveListKeepsUnreadableDocumentsAndReadErrorsTakeTheSnapshotsPlace) {
  create("Amostra");
  // The list is watched through faults but the templates are written through repo, so the fault
  // armed below hits the list's own read of a version and not the create that triggers it.
  templates::TemplateRepository failing(*faults);
  StreamRecorder<QList<templates::TemplateListItem>> list(failing.watchTemplates("w1"));
  ASSERT_TRUE(list.waitFor(1));
  EXPECT_EQ(list.valueAt(0).size(), 1);

  // A document that does not parse is listed, marked; mending it makes it an ordinary entry.
  put("templates/ruim", {{"workspace_id", "w1"}, {"nome", 7}, {"versao_atual", "v"}});
  ASSERT_TRUE(list.waitFor(2));
  ASSERT_FALSE(list.isError(1));
  ASSERT_EQ(list.valueAt(1).size(), 2);
  // Firestore sorts numbers before strings, so the document named 7 comes ahead of "Amostra".
  EXPECT_TRUE(list.valueAt(1)[0].template_.unreadable);
  put("templates/ruim", {{"workspace_id", "w1"}, {"nome", "Bom"}, {"versao_atual", "v"}});
  ASSERT_TRUE(list.waitFor(3));
  ASSERT_EQ(list.valueAt(2).size(), 2);
  EXPECT_FALSE(list.valueAt(2)[0].template_.unreadable);
  EXPECT_FALSE(list.valueAt(2)[1].template_.unreadable);

  // A failed read of a current version fails that snapshot only.
  faults->fail(firestore::FaultInjectingFirestore::Operation::Get, "versions", "unavailable", 1, "offline");
  // The create causes the fourth snapshot, and building that list reads the current versions,
  // which is where the fault strikes. It has to be armed before this line.
  create("Caixa");
  ASSERT_TRUE(list.waitFor(4));
  EXPECT_TRUE(list.isError(3));
  EXPECT_NE(list.errorAt(3).find("offline"), std::string::npos);
  create("Dado");
  ASSERT_TRUE(list.waitFor(5));
  // Amostra, Bom, Caixa and Dado. Caixa arrived with the snapshot that failed and is still here,
  // so the error did not end the stream and the next list is complete again.
  EXPECT_EQ(list.valueAt(4).size(), 4);
}

TEST_F(TemplateRepositoryTest, AFailedQueryIsAnErrorEvent) {
  templates::TemplateRepository failing(*faults);
  // This fails the listening itself, not a read made while building a list, so the first event is
  // already an error. It is armed before the recorder starts watching.
  faults->fail(firestore::FaultInjectingFirestore::Operation::Listen, "templates", "permission-denied", 1,
               "negado");
  StreamRecorder<QList<templates::TemplateListItem>> list(failing.watchTemplates("w1"));
  ASSERT_TRUE(list.waitFor(1));
  ASSERT_TRUE(list.isError(0));
  EXPECT_NE(list.errorAt(0).find("negado"), std::string::npos);
}

TEST_F(TemplateRepositoryTest, VersionListMarksABadVersionDocumentAndKeepsTheOthers) {
  const templates::LabelTemplate t = create("Caixa");
  // The document lacks fields that a version needs, but its number can be read. That number, 2,
  // places it ahead of version 1, although the template still points at version 1.
  put("templates/" + t.id + "/versions/ruim", {{"zpl_raw", "^XA^XZ"}, {"numero_versao", 2}});
  StreamRecorder<QList<templates::TemplateVersion>> versions(repo.watchTemplateVersions(t.id));
  ASSERT_TRUE(versions.waitFor(1));
  ASSERT_FALSE(versions.isError(0));
  ASSERT_EQ(versions.valueAt(0).size(), 2);
  EXPECT_TRUE(versions.valueAt(0)[0].unreadable);
  EXPECT_EQ(versions.valueAt(0)[0].numeroVersao, 2);
  EXPECT_FALSE(versions.valueAt(0)[1].unreadable);
}

}  // namespace
