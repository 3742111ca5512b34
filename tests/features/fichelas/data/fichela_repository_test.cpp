/*
 * Tests the fichela repository against a test store: creating, editing, soft deletion, reads and
 * the live lists. Each save adds a numbered version beneath the fichela document, and the tests
 * check both the returned object and the raw documents. Fault injection makes store calls fail, or
 * slips another user's write in just before a commit. The live list tests record each delivery and
 * compare neighbouring ones, for order, for items reused between lists and for the partial first
 * part of a long list.
 */
#include <algorithm>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include <QMap>
#include <QSet>

#include "features/fichelas/data/fichela_repository.h"
#include "features/fichelas/domain/fichela_exception.h"
#include "features/templates/data/label_data_fixture.h"

namespace {

using labeltest::failureOf;
using labeltest::StreamRecorder;
using labeltest::thrown;
using Op = firestore::FaultInjectingFirestore::Operation;

// Holds one placeholder for each variable of sampleVariables().
const QString kZpl = QStringLiteral("^XA^FD{{produto}}^FS^FD{{preco}}^FS^FD{{quando}}^FS^FD{{id}}^FS^XZ");

// One variable of each kind that the repository treats differently. Texts and numbers get a
// default value and must be filled in on edit, numbers must also parse, and date-time and code
// variables may be left out.
templates::TemplateVariables sampleVariables() {
  return {templates::TemplateVariable::create("produto"),
          templates::TemplateVariable::create("preco", templates::VariableType::numero),
          templates::TemplateVariable::create("quando", templates::VariableType::dataHora),
          templates::TemplateVariable::create("id", templates::VariableType::codigo)};
}

class FichelaRepositoryTest : public labeltest::LabelDataTest {
 protected:
  // The body runs after the member initialisers, so the template repository declared further down
  // is ready to use here.
  FichelaRepositoryTest() {
    templ = testsupport::run(templates->createTemplate("w1", "u1", "Etiqueta", kZpl, sampleVariables(), {}));
  }

  // Leaving valores out is not the same as passing an empty map: nullopt asks the repository to
  // write the default values.
  fichelas::LabelFichela create(const QString& nome,
                                std::optional<fichelas::ValoresMap> valores = std::nullopt,
                                const QStringList& tags = {}) {
    return testsupport::run(repo.createFichela("w1", "u1", nome, templ.id, tags, std::move(valores)));
  }
  // Follows versaoAtual of the object passed in. To read the newest version, pass the fichela that
  // the latest edit returned, since an older copy still points at its own version.
  firestore::DocumentSnapshot versionDoc(const fichelas::LabelFichela& f) {
    return doc("fichelas/" + f.id + "/versions/" + f.versaoAtual);
  }

  std::shared_ptr<templates::TemplateRepository> templates =
      std::make_shared<templates::TemplateRepository>(store());
  fichelas::FichelaRepository repo{store(), templates};
  templates::LabelTemplate templ;
};

TEST(FichelaNumbers, WhatReadsAsANumber) {
  // One comma may stand in for the decimal point, also before an exponent, as in "1,5E-3". Digits
  // may be missing on one side of the point, but not on both.
  for (const char* yes :
       {"12", "12,5", "12.5", "-3", "+3", ".5", "5.", "1e5", "1,5E-3", "NaN", "Infinity", "-Infinity", "0"}) {
    EXPECT_TRUE(fichelas::parsesAsFichelaNumber(QString::fromUtf8(yes))) << yes;
  }
  // "1,2,3" fails at its second comma. The special values count only as spelled above, so "nan"
  // and "inf" are refused, as are digits outside ASCII and blanks between digits.
  for (const char* no : {"12a", "1,2,3", "", "e5", "1e", "0x10", "١٢", "inf", "nan", "1 000", "--1", "."}) {
    EXPECT_FALSE(fichelas::parsesAsFichelaNumber(QString::fromUtf8(no))) << no;
  }
}

TEST_F(FichelaRepositoryTest, CreateWritesTheFichelaAndItsFirstVersionBoundToTheCurrentTemplateVersion) {
  // Covers the clean-up in one call. The name loses its blanks, the wide U+3000 one included. Tags
  // are trimmed and lower-cased, empty ones dropped and repeats merged, so four tags become two.
  const fichelas::LabelFichela f =
      create("  Caixa 1 \u3000", std::nullopt, {"Urgente", " urgente ", "", "Frágil"});
  EXPECT_EQ(f.nome, "Caixa 1");
  EXPECT_EQ(f.templateId, templ.id);
  EXPECT_EQ(f.numeroVersaoAtual, 1);
  EXPECT_EQ(f.tags, QStringList({"urgente", "frágil"}));

  const firestore::DocumentSnapshot stored = doc("fichelas/" + f.id);
  // Compares the complete key list in order, so an added, missing or moved field shows up here.
  EXPECT_EQ(stored.data.keys(), QStringList({"workspace_id", "nome", "template_id", "versao_atual",
                                             "numero_versao_atual", "tags", "criado_em", "criado_por"}));
  EXPECT_EQ(stored.data.value("tags"), firestore::Value(firestore::List{"urgente", "frágil"}));

  const firestore::DocumentSnapshot version = versionDoc(f);
  EXPECT_EQ(version.data.keys(), QStringList({"workspace_id", "template_version_id", "valores",
                                              "numero_versao", "criado_em", "criado_por"}));
  // The fichela points at a template version, not just at the template, which is what keeps it
  // unchanged when the template is edited later.
  EXPECT_EQ(version.data.value("template_version_id"), firestore::Value(templ.versaoAtual));
  // Without values: "" for texts and numbers, nothing for date-time and code variables.
  EXPECT_EQ(version.data.value("valores"), firestore::Value(firestore::Map{{"produto", ""}, {"preco", ""}}));
  EXPECT_EQ(version.data.value("numero_versao"), firestore::Value(1));
}

TEST_F(FichelaRepositoryTest, CreateChecksInOrderAndWritesNothingOnFailure) {
  const templates::LabelTemplate foreign =
      testsupport::run(templates->createTemplate("w2", "u1", "Outro", kZpl, sampleVariables(), {}));
  // A template whose current version id leads to no document, for the missing-version row.
  put("templates/semVersao", {{"workspace_id", "w1"}, {"nome", "X"}, {"versao_atual", "sumiu"}});
  struct Case {
    const char* label;
    QString nome;
    QString templateId;
    std::optional<fichelas::ValoresMap> valores;
    QString sentence;
  };
  // The rows follow the order of the checks, each passing those before it. The two name rows also
  // carry a template that does not exist, so getting the name sentence proves the name is checked
  // first.
  const std::vector<Case> cases = {
      {"blank name", " \t ", "naoExiste", std::nullopt, "Informe o nome da fichela"},
      {"name of 501 characters", QString(501, QLatin1Char('f')), "naoExiste", std::nullopt,
       "O nome pode ter no máximo 500 caracteres"},
      {"missing template", "F", "naoExiste", std::nullopt, "Template não encontrado"},
      {"template of another workspace", "F", foreign.id, std::nullopt,
       "Template não pertence a este workspace"},
      {"missing template version", "F", "semVersao", std::nullopt, "Versão do template não encontrada"},
      {"not a number", "F", templ.id, fichelas::ValoresMap{{"preco", "12a"}}, "{{preco}} deve ser numérico"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The fichela, had it been written, would be counted after the loop: one count covers all the
    // rows.
    const auto error = thrown<fichelas::FichelaException>(
        repo.createFichela("w1", "u1", c.nome, c.templateId, {}, c.valores));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), c.sentence);
  }
  EXPECT_EQ(count("fichelas"), 0u);

  // The name is checked before anything is read.
  faults->failAlways(Op::Get, "", "unavailable", "read");
  fichelas::FichelaRepository guarded(*faults);
  EXPECT_EQ(failureOf(guarded.createFichela("w1", "u1", "", templ.id, {})), "Informe o nome da fichela");
  EXPECT_EQ(faults->injectedCount(), 0);
}

TEST_F(FichelaRepositoryTest, CreateChecksOnlyNumbersAndStoresValuesAsGiven) {
  // Creating accepts what editing would refuse, an empty text. It also keeps the blanks around the
  // number, and a value whose name the template does not declare.
  const fichelas::LabelFichela f =
      create("F", fichelas::ValoresMap{{"produto", ""}, {"preco", " 12,5 "}, {"extra", "x"}});
  EXPECT_EQ(versionDoc(f).data.value("valores"),
            firestore::Value(firestore::Map{{"produto", ""}, {"preco", " 12,5 "}, {"extra", "x"}}));
}

TEST_F(FichelaRepositoryTest, EditAddsAStrictlyCheckedVersionBoundToTheSameTemplateVersion) {
  const fichelas::LabelFichela created = create("Caixa", std::nullopt, {"a"});
  const QString pinned = templ.versaoAtual;
  // A newer template version does not move the fichela.
  testsupport::run(templates->editTemplate(templ.id, "u1", "", kZpl, sampleVariables(), {}));

  // A text of blanks alone counts as not filled in when editing, although creating stores an empty
  // one without complaint.
  const auto empty = thrown<fichelas::FichelaException>(
      repo.editFichela(created.id, "u2", "X", {}, fichelas::ValoresMap{{"produto", "  "}, {"preco", "1"}}));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->message(), "Preencha {{produto}}");
  const auto notNumber = thrown<fichelas::FichelaException>(
      repo.editFichela(created.id, "u2", "X", {}, fichelas::ValoresMap{{"produto", "p"}, {"preco", "doze"}}));
  ASSERT_TRUE(notNumber);
  EXPECT_EQ(notNumber->message(), "{{preco}} deve ser numérico");
  // Still only the version from the creation: neither refused edit left anything behind.
  EXPECT_EQ(count("fichelas/" + created.id + "/versions"), 1u);

  const fichelas::ValoresMap values{{"produto", "Sabão"}, {"preco", "3,50"}};
  // A blank name means keep the present one, whereas the tags are replaced. "B" and "b" become one
  // tag.
  fichelas::LabelFichela edited =
      testsupport::run(repo.editFichela(created.id, "u2", "  ", {"B", "b", "c"}, values));
  EXPECT_EQ(edited.nome, "Caixa");
  EXPECT_EQ(edited.tags, QStringList({"b", "c"}));
  EXPECT_EQ(edited.numeroVersaoAtual, 2);
  edited = testsupport::run(repo.editFichela(created.id, "u3", " Caixa 2 ", {}, values));
  EXPECT_EQ(edited.nome, "Caixa 2");
  // An empty tag list clears the tags; unlike a blank name it does not mean unchanged.
  EXPECT_TRUE(edited.tags.isEmpty());
  EXPECT_EQ(edited.numeroVersaoAtual, 3);

  const firestore::DocumentSnapshot newest = versionDoc(edited);
  // Two edits later the binding is still the template version from the creation, although the
  // template has had a newer one since before the first of them.
  EXPECT_EQ(newest.data.value("template_version_id"), firestore::Value(pinned));
  EXPECT_EQ(newest.data.value("workspace_id"), firestore::Value("w1"));
  EXPECT_EQ(newest.data.value("criado_por"), firestore::Value("u3"));
  EXPECT_EQ(newest.data.value("numero_versao"), firestore::Value(3));

  // Reads the first version again by its old id, to show that edits add versions and do not
  // rewrite earlier ones.
  const std::optional<fichelas::FichelaVersion> first =
      testsupport::run(repo.getFichelaVersion(created.id, created.versaoAtual));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->valores, (fichelas::ValoresMap{{"produto", ""}, {"preco", ""}}));

  StreamRecorder<QList<fichelas::FichelaVersion>> versions(repo.watchFichelaVersions(created.id));
  ASSERT_TRUE(versions.waitFor(1));
  ASSERT_EQ(versions.valueAt(0).size(), 3);
  // Newest first: index 0 holds version 3 and index 2 holds version 1.
  EXPECT_EQ(versions.valueAt(0)[0].numeroVersao, 3);
  EXPECT_EQ(versions.valueAt(0)[2].numeroVersao, 1);
}

TEST_F(FichelaRepositoryTest, EditFailsWithoutItsDocumentsAndWritesNothing) {
  const fichelas::ValoresMap values{{"produto", "p"}, {"preco", "1"}};
  EXPECT_EQ(failureOf(repo.editFichela("naoExiste", "u1", "X", {}, values)), "Fichela não encontrada");
  EXPECT_EQ(count("fichelas/naoExiste/versions"), 0u);

  // Names version "v" as the current one, but no such document is written beneath it.
  put("fichelas/semVersao",
      {{"workspace_id", "w1"}, {"nome", "A"}, {"template_id", templ.id}, {"versao_atual", "v"}});
  EXPECT_EQ(failureOf(repo.editFichela("semVersao", "u1", "X", {}, values)), "Versão atual não encontrada");

  put("fichelas/semTemplate",
      {{"workspace_id", "w1"}, {"nome", "B"}, {"template_id", templ.id}, {"versao_atual", "v"}});
  // Gets one step further: the version exists, but the template version it is bound to does not.
  put("fichelas/semTemplate/versions/v", {{"template_version_id", "sumiu"}, {"valores", firestore::Map{}}});
  EXPECT_EQ(failureOf(repo.editFichela("semTemplate", "u1", "X", {}, values)),
            "Versão do template não encontrada");
  // Counts and name are as they were put, so the failures left no version behind and did not
  // rename the fichela to "X".
  EXPECT_EQ(count("fichelas/semVersao/versions"), 0u);
  EXPECT_EQ(count("fichelas/semTemplate/versions"), 1u);
  EXPECT_EQ(doc("fichelas/semTemplate").data.value("nome"), firestore::Value("B"));

  // A fichela document without its number counts from 0.
  put("fichelas/legado",
      {{"workspace_id", "w1"}, {"nome", "C"}, {"template_id", templ.id}, {"versao_atual", "v"}});
  // This version also has no values and no workspace id, and the edit must still work. The new
  // number is 0 + 1 = 1.
  put("fichelas/legado/versions/v", {{"template_version_id", templ.versaoAtual}});
  EXPECT_EQ(testsupport::run(repo.editFichela("legado", "u1", "", {}, values)).numeroVersaoAtual, 1);
}

// Another user's edit commits after this edit has read the fichela and before it commits: the transaction
// runs again on the new number, so both edits are kept, numbered one after the other.
TEST_F(FichelaRepositoryTest, ConcurrentEditsGetConsecutiveNumbers) {
  const fichelas::LabelFichela f = create("Caixa");
  // Only this repository commits through faults. The other user's edit uses repo, which goes
  // straight to the store and so does not set off the hook itself.
  fichelas::FichelaRepository mine{*faults, templates};
  std::optional<fichelas::LabelFichela> theirs;
  faults->beforeNextCommit([&]() -> QCoro::Task<void> {
    const fichelas::ValoresMap other{{"produto", "deles"}, {"preco", "2"}};
    // Awaited inside the hook, so the other edit is fully committed before the first one goes on
    // to its own commit.
    theirs = co_await repo.editFichela(f.id, "u2", "", {}, other);
  });
  const fichelas::ValoresMap values{{"produto", "meu"}, {"preco", "1"}};
  const fichelas::LabelFichela saved = testsupport::run(mine.editFichela(f.id, "u1", "", {}, values));
  ASSERT_TRUE(theirs) << "the other edit did not run between the read and the commit";
  EXPECT_EQ(theirs->numeroVersaoAtual, 2);
  // Version 1 is the creation and 2 the other user's edit. Had the number read at first been kept,
  // this would be 2 as well.
  EXPECT_EQ(saved.numeroVersaoAtual, 3);
  EXPECT_EQ(doc("fichelas/" + f.id).data.value("numero_versao_atual"), firestore::Value(3));
  // Keyed by version number: two versions sharing a number would fall together and leave fewer
  // than three entries.
  std::map<std::int64_t, QString> products;
  for (const auto& d : testsupport::run(store().collection("fichelas/" + f.id + "/versions").get()).docs) {
    products[d.data.value("numero_versao").asInteger()] =
        d.data.value("valores").asMap().value("produto").asString();
  }
  EXPECT_EQ(products.size(), 3u);
  EXPECT_EQ(products[2], "deles");
  EXPECT_EQ(products[3], "meu");
}

// A teammate deletes the fichela while it is open here, before the save starts or between the save's read
// and its commit: the save is refused with a sentence that says so, and no version lands on it.
TEST_F(FichelaRepositoryTest, EditRefusesAFichelaDeletedByATeammate) {
  const std::string deleted =
      "Esta fichela foi excluída e não pode mais ser salva. As alterações não foram gravadas.";
  const fichelas::ValoresMap values{{"produto", "meu"}, {"preco", "1"}};

  const fichelas::LabelFichela before = create("Caixa");
  // First case: the deletion is already stored when the edit begins.
  testsupport::run(repo.deleteFichela(before.id, "u2"));
  EXPECT_EQ(failureOf(repo.editFichela(before.id, "u1", "", {}, values)), deleted);
  EXPECT_EQ(count("fichelas/" + before.id + "/versions"), 1u);
  EXPECT_EQ(doc("fichelas/" + before.id).data.value("numero_versao_atual"), firestore::Value(1));

  const fichelas::LabelFichela during = create("Pote");
  fichelas::FichelaRepository mine{*faults, templates};
  // Second case: the edit has read a fichela that was not deleted, and the deletion lands just
  // before its commit. Checking only before the transaction would miss this.
  faults->beforeNextCommit([&]() -> QCoro::Task<void> { co_await repo.deleteFichela(during.id, "u2"); });
  EXPECT_EQ(failureOf(mine.editFichela(during.id, "u1", "", {}, values)), deleted);
  EXPECT_EQ(count("fichelas/" + during.id + "/versions"), 1u);
  // The pointer to the current version has not moved either, so the refused save changed nothing
  // on the fichela document.
  EXPECT_EQ(doc("fichelas/" + during.id).data.value("versao_atual"), firestore::Value(during.versaoAtual));
}

TEST_F(FichelaRepositoryTest, SoftDeleteAndReads) {
  const fichelas::LabelFichela f = create("Caixa");
  testsupport::run(repo.deleteFichela(f.id, "u7"));
  const firestore::DocumentSnapshot stored = doc("fichelas/" + f.id);
  EXPECT_EQ(stored.data.value("deletado"), firestore::Value(true));
  EXPECT_TRUE(stored.data.value("deletado_em").isTimestamp());
  EXPECT_EQ(stored.data.value("deletado_por"), firestore::Value("u7"));
  // Reading by id still finds a deleted fichela, marked as such; it is the live lists that leave
  // it out. Its versions stay readable too.
  const std::optional<fichelas::LabelFichela> read = testsupport::run(repo.getFichela(f.id));
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->deletado);
  EXPECT_TRUE(testsupport::run(repo.getFichelaVersion(f.id, f.versaoAtual)));
  EXPECT_EQ(failureOf(repo.deleteFichela("naoExiste", "u1")), "Fichela não encontrada");
  // Deleting again leaves who deleted it and when as first written.
  testsupport::run(repo.deleteFichela(f.id, "u8"));
  EXPECT_EQ(doc("fichelas/" + f.id).data.value("deletado_por"), firestore::Value("u7"));
  // Compares with the snapshot taken after the first deletion, so a second timestamp would show up
  // as a difference.
  EXPECT_EQ(doc("fichelas/" + f.id).data.value("deletado_em"), stored.data.value("deletado_em"));

  EXPECT_FALSE(testsupport::run(repo.getFichela("naoExiste")));
  EXPECT_FALSE(testsupport::run(repo.getFichelaVersion(f.id, "naoExiste")));
  // Empty ids must give an empty result, the same as ids that do not exist.
  EXPECT_FALSE(testsupport::run(repo.getFichelaVersion("", "")));
  put("fichelas/ruim", {{"workspace_id", "w1"}, {"nome", "R"}, {"template_id", 3}, {"versao_atual", "v"}});
  put("fichelas/ruim/versions/v", {{"valores", firestore::Map{}}});  // no "template_version_id"
  // A document that exists but holds a number where text belongs throws, so a caller can tell it
  // from a missing one, which gives an empty optional.
  EXPECT_TRUE(thrown<firestore::TypeError>(repo.getFichela("ruim")));
  EXPECT_TRUE(thrown<firestore::TypeError>(repo.getFichelaVersion("ruim", "v")));

  fichelas::FichelaRepository failing(*faults);
  // A failed read must not pass for a missing version: the store's exception comes through with
  // its code.
  faults->fail(Op::Get, "versions", "unavailable", 1, "offline");
  const auto error = thrown<firestore::FirestoreException>(failing.getFichelaVersion(f.id, f.versaoAtual));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), "unavailable");
}

TEST_F(FichelaRepositoryTest, LiveListOrdersByNameDropsDeletedAndKeepsAnUnreadableOneInItsPlace) {
  const fichelas::LabelFichela b = create("Bolsa");
  create("Amostra");
  // Belongs to another workspace and must not show up in the list for "w1".
  testsupport::run(repo.createFichela(
      "w2", "u1", "Fora",
      testsupport::run(templates->createTemplate("w2", "u1", "T2", kZpl, sampleVariables(), {})).id, {}));
  StreamRecorder<QList<fichelas::FichelaListItem>> list(repo.watchFichelas("w1"));
  ASSERT_TRUE(list.waitFor(1));
  ASSERT_EQ(list.valueAt(0).size(), 2);
  EXPECT_EQ(list.valueAt(0)[0].fichela.nome, "Amostra");
  EXPECT_EQ(list.valueAt(0)[1].fichela.nome, "Bolsa");
  // The live list fills in the fichela alone; the current version and the template name are left
  // unset.
  EXPECT_FALSE(list.valueAt(0)[0].currentVersion);
  EXPECT_FALSE(list.valueAt(0)[0].templateName);

  testsupport::run(repo.deleteFichela(b.id, "u1"));
  // waitFor takes a number of events and valueAt an index from 0, so the second delivery is
  // valueAt(1).
  ASSERT_TRUE(list.waitFor(2));
  ASSERT_EQ(list.valueAt(1).size(), 1);

  // The numeric template id makes it unreadable, but its name can still be read. It therefore
  // sorts as "R", after "Amostra", and the list goes on instead of ending in an error.
  put("fichelas/ruim", {{"workspace_id", "w1"}, {"nome", "R"}, {"template_id", 3}, {"versao_atual", "v"}});
  ASSERT_TRUE(list.waitFor(3));
  ASSERT_FALSE(list.isError(2));
  ASSERT_EQ(list.valueAt(2).size(), 2);
  EXPECT_EQ(list.valueAt(2)[0].fichela.nome, "Amostra");
  EXPECT_TRUE(list.valueAt(2)[1].fichela.unreadable);
  EXPECT_EQ(list.valueAt(2)[1].fichela.nome, "R");
  testsupport::run(store().doc("fichelas/ruim").remove());
  ASSERT_TRUE(list.waitFor(4));
  EXPECT_EQ(list.valueAt(3).size(), 1);
}

// A save costs the fichela it touched: the other items of the next list are the ones delivered before (their
// texts shared, not read again), whether the saved one keeps its place, moves, goes or comes back.
TEST_F(FichelaRepositoryTest, LiveListKeepsTheItemsASaveDidNotTouch) {
  const fichelas::ValoresMap values{{"produto", "Sabão"}, {"preco", "3"}};
  const fichelas::LabelFichela a = create("Amostra", values);
  const fichelas::LabelFichela b = create("Bolsa", values);
  const fichelas::LabelFichela c = create("Caixa", values, {"frágil"});
  StreamRecorder<QList<fichelas::FichelaListItem>> list(repo.watchFichelas("w1"));
  ASSERT_TRUE(list.waitFor(1));

  // The same fichela object in two lists: every text shared.
  auto kept = [](const fichelas::FichelaListItem& was, const fichelas::FichelaListItem& now) {
    // Equality alone would also hold for an item decoded again from the same document. Shared
    // string buffers show that the item was carried over from the earlier list.
    return was == now && was.fichela.id.isSharedWith(now.fichela.id) &&
           was.fichela.nome.isSharedWith(now.fichela.nome) &&
           was.fichela.templateId.isSharedWith(now.fichela.templateId) &&
           was.fichela.versaoAtual.isSharedWith(now.fichela.versaoAtual) &&
           was.fichela.tags.isSharedWith(now.fichela.tags);
  };
  auto names = [](const QList<fichelas::FichelaListItem>& items) {
    QStringList out;
    for (const fichelas::FichelaListItem& item : items) out << item.fichela.nome;
    return out;
  };
  struct Step {
    const char* what;
    std::function<void()> save;
    QStringList names;
    QString touched;  // the fichela whose item is new; every other is kept
  };
  // The steps build on one another, so their order matters: the expected names include the results
  // of the earlier ones. A deleted fichela is missing from the new list and a created one from the
  // old, so neither is named as touched.
  const Step steps[] = {
      {"tags changed in place", [&] { testsupport::run(repo.editFichela(b.id, "u1", "", {"novo"}, values)); },
       {"Amostra", "Bolsa", "Caixa"}, b.id},
      {"renamed, moves to the end",
       [&] { testsupport::run(repo.editFichela(a.id, "u1", "Zebra", {}, values)); },
       {"Bolsa", "Caixa", "Zebra"}, a.id},
      {"deleted", [&] { testsupport::run(repo.deleteFichela(c.id, "u1")); }, {"Bolsa", "Zebra"}, {}},
      {"another created", [&] { create("Alfa", values); }, {"Alfa", "Bolsa", "Zebra"}, {}},
  };
  std::size_t at = 0;
  for (const Step& step : steps) {
    step.save();
    // Step n compares deliveries n and n + 1, counted from 0. For the first step at is 0, so two
    // events must have come: the opening list and the one after the save.
    ASSERT_TRUE(list.waitFor(at + 2)) << step.what;
    const QList<fichelas::FichelaListItem>& was = list.valueAt(at);
    const QList<fichelas::FichelaListItem>& now = list.valueAt(at + 1);
    ++at;
    EXPECT_EQ(names(now), step.names) << step.what;
    for (const fichelas::FichelaListItem& item : now) {
      const auto before = std::find_if(was.begin(), was.end(), [&](const fichelas::FichelaListItem& w) {
        return w.fichela.id == item.fichela.id;
      });
      // Leaves out the item that was meant to change and any that has no counterpart in the list
      // before.
      if (item.fichela.id == step.touched || before == was.end()) continue;
      EXPECT_TRUE(kept(*before, item)) << step.what << ": " << item.fichela.nome.toStdString();
    }
    if (!step.touched.isEmpty()) {
      const auto changed = std::find_if(now.begin(), now.end(), [&](const fichelas::FichelaListItem& item) {
        return item.fichela.id == step.touched;
      });
      ASSERT_NE(changed, now.end()) << step.what;
      // Each fichela named as touched is edited once in this test, taking it from version 1 to 2.
      // This shows that the new item holds the saved data and not a stale copy.
      EXPECT_EQ(changed->fichela.numeroVersaoAtual, 2) << step.what;
    }
  }
}

// A listener that keeps only the latest list lets the repository write each change into a list delivered
// earlier: every save before the last one still shows, whichever fichela it touched.
TEST_F(FichelaRepositoryTest, LiveListShowsEverySaveWhenOnlyTheLatestListIsKept) {
  const fichelas::ValoresMap values{{"produto", "Sabão"}, {"preco", "3"}};
  QList<fichelas::LabelFichela> made;
  for (const char* nome : {"Amostra", "Bolsa", "Caixa", "Dado"}) made << create(nome, values);
  QList<fichelas::FichelaListItem> latest;
  int deliveries = 0;
  const cells::Subscription live =
      repo.watchFichelas("w1").listen([&](const QList<fichelas::FichelaListItem>& items) {
        // Assigning lets go of the list held before. This sets it apart from the recorder used in
        // the other tests, which keeps each delivery.
        latest = items;
        ++deliveries;
      });
  ASSERT_TRUE(testsupport::waitUntil([&] { return deliveries == 1; }));
  QMap<QString, QStringList> expected;  // name -> tags
  // None of the fichelas starts with tags, so an untouched one must go on showing an empty list.
  for (const fichelas::LabelFichela& f : made) expected[f.nome] = {};
  // Saves in turn, the same fichela twice in a row and then others, so that each list is written over
  // some changes after it was delivered.
  const int order[] = {1, 1, 3, 0, 2, 1, 3, 3, 0};
  for (int round = 0; round < static_cast<int>(std::size(order)); ++round) {
    const fichelas::LabelFichela& f = made[order[round]];
    // A different tag for each round, so an item left over from an earlier save cannot pass for
    // the current one.
    const QStringList tags{QStringLiteral("t%1").arg(round)};
    testsupport::run(repo.editFichela(f.id, "u1", "", tags, values));
    expected[f.nome] = tags;
    // The opening list was delivery 1, so round 0 waits for delivery 2. The comparison is exact:
    // one list per save.
    ASSERT_TRUE(testsupport::waitUntil([&] { return deliveries == round + 2; })) << round;
    QMap<QString, QStringList> shown;
    // Reading through a const view keeps the loop from detaching the list. A detach would make a
    // private copy and change the sharing that this test is about.
    for (const fichelas::FichelaListItem& item : std::as_const(latest))
      shown[item.fichela.nome] = item.fichela.tags;
    // Compares all four fichelas each round, so a change that got lost on an item saved earlier is
    // noticed as well.
    EXPECT_EQ(shown, expected) << round;
  }
}

TEST_F(FichelaRepositoryTest, StoreErrorsPassThroughUnchanged) {
  fichelas::FichelaRepository failing(*faults);
  // Reads still work, so the creation passes its checks and fails only when it commits. The
  // fichela and its version are written together, and the count below finds neither.
  faults->fail(Op::Commit, "", "unavailable", 1, "offline");
  const auto error =
      thrown<firestore::FirestoreException>(failing.createFichela("w1", "u1", "F", templ.id, {}));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), "unavailable");
  EXPECT_EQ(count("fichelas"), 0u);

  // For a live list the store error arrives as an event in the stream, not as an exception from
  // watchFichelas.
  faults->fail(Op::Listen, "fichelas", "permission-denied", 1, "negado");
  StreamRecorder<QList<fichelas::FichelaListItem>> list(failing.watchFichelas("w1"));
  ASSERT_TRUE(list.waitFor(1));
  EXPECT_TRUE(list.isError(0));
}

}  // namespace

// A team's long list: its first screenful comes first, marked partial, then the whole list (decoded on a
// worker), in name order, each fichela once; saves in quick succession reach it in the order they were made,
// a bad document as an error. Those who take whole lists only never see the first screenful.
TEST_F(FichelaRepositoryTest, ALongListComesFirstScreenfulFirstThenWholeInOrder) {
  constexpr int kFichelas = 2600;
  // Writes all the documents in one transaction, so the streams opened later start from the
  // complete collection.
  auto batch = [&](firestore::Transaction& tx) -> QCoro::Task<void> {
    // Multiplying modulo the prime 10007 scatters the names without repeating any: i = 1 gives
    // "Nome 07919" and i = 2 gives "Nome 05831". Padding to five digits makes text order equal
    // number order. Each hundredth document is marked deleted.
    for (int i = 0; i < kFichelas; ++i)
      tx.set(store().doc(QStringLiteral("fichelas/f%1").arg(i)),
             firestore::Map{{"workspace_id", "w1"},
                            {"nome", QStringLiteral("Nome %1").arg((i * 7919) % 10007, 5, 10, QLatin1Char('0'))},
                            {"template_id", "t1"},
                            {"versao_atual", "v1"},
                            {"deletado", i % 100 == 0}});
    co_return;
  };
  testsupport::run(store().runTransaction(batch));
  auto names = [](const QList<fichelas::FichelaListItem>& items) {
    QStringList out;
    for (const fichelas::FichelaListItem& item : items) out << item.fichela.nome;
    return out;
  };

  StreamRecorder<fichelas::FichelaList> list(repo.watchFichelaList("w1"));
  StreamRecorder<QList<fichelas::FichelaListItem>> wholeOnly(repo.watchFichelas("w1"));
  // Two events are due: the partial beginning, then the whole list.
  ASSERT_TRUE(list.waitFor(2));
  EXPECT_TRUE(list.valueAt(0).partial);
  EXPECT_FALSE(list.valueAt(1).partial);
  const QStringList first = names(list.valueAt(0).items);
  const QStringList whole = names(list.valueAt(1).items);
  // 2600 less the 26 marked deleted, that is 2574.
  EXPECT_EQ(whole.size(), kFichelas - kFichelas / 100);  // the deleted ones left out
  EXPECT_TRUE(std::is_sorted(whole.begin(), whole.end()));
  // The names are all different, so a set smaller than the list would mean that some fichela came
  // twice.
  EXPECT_EQ(QSet<QString>(whole.begin(), whole.end()).size(), whole.size());
  ASSERT_FALSE(first.isEmpty());
  EXPECT_LT(first.size(), 200);
  // The partial list must be the exact beginning of the whole one, so that nothing shifts when the
  // rest arrives.
  EXPECT_EQ(whole.mid(0, first.size()), first);
  // The first event of the other stream is already the complete list.
  ASSERT_TRUE(wholeOnly.waitFor(1));
  EXPECT_EQ(names(wholeOnly.valueAt(0)), whole);

  // Ten renames committed one after another without waiting: the lists that come show them in the order
  // they were made (a later one may stand for several), and the last one shows the last.
  const std::size_t before = list.events.size();
  // The new names begin with "0", which sorts before "Nome", so the renamed fichela is at the
  // front and front() tells which rename a list shows. Two-digit padding puts 02 before 10.
  for (int k = 1; k <= 10; ++k)
    put("fichelas/f1", {{"workspace_id", "w1"},
                        {"nome", QStringLiteral("0 primeira %1").arg(k, 2, 10, QLatin1Char('0'))},
                        {"template_id", "t1"},
                        {"versao_atual", "v1"}});
  ASSERT_TRUE(testsupport::waitUntil([&] {
    // Checked in this order so that valueAt is asked only for an event that exists and is not an
    // error.
    return list.events.size() > before &&
           !list.isError(list.events.size() - 1) &&
           names(list.valueAt(list.events.size() - 1).items).front() == "0 primeira 10";
  }));
  QStringList seen;
  for (std::size_t i = before; i < list.events.size(); ++i) {
    ASSERT_FALSE(list.isError(i));
    EXPECT_FALSE(list.valueAt(i).partial);
    // A rename moves f1 without adding or dropping anyone, so the size stays at 2574.
    EXPECT_EQ(list.valueAt(i).items.size(), whole.size());
    seen << names(list.valueAt(i).items).front();
  }
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << seen.join(", ").toStdString();
  // No rename may appear twice: each new list has to show a later state than the one before it.
  EXPECT_EQ(seen.size(), QSet<QString>(seen.begin(), seen.end()).size()) << seen.join(", ").toStdString();

  const std::size_t beforeBad = list.events.size();
  put("fichelas/ruim", {{"workspace_id", "w1"}, {"nome", "R"}, {"template_id", 3}, {"versao_atual", "v"}});
  ASSERT_TRUE(list.waitFor(beforeBad + 1));
  // A document that cannot be read, decoded in the long list's way too: the list stays, with it marked.
  ASSERT_FALSE(list.isError(beforeBad));
  // One more than before: the unreadable document is listed along with the rest instead of being
  // dropped.
  EXPECT_EQ(list.valueAt(beforeBad).items.size(), whole.size() + 1);
  // Looked up by id, which comes from the document's path and so does not depend on its unreadable
  // contents.
  const auto bad = std::find_if(list.valueAt(beforeBad).items.begin(), list.valueAt(beforeBad).items.end(),
                                [](const fichelas::FichelaListItem& i) { return i.fichela.id == "ruim"; });
  ASSERT_NE(bad, list.valueAt(beforeBad).items.end());
  EXPECT_TRUE(bad->fichela.unreadable);
}
