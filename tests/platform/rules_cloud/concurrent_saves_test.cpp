// Two people saving the same fichela, and the same template, at the same instant, each on their own machine on
// the cloud backend, against the emulators with the repository's security rules. The losing commit of each
// round is refused by the rules (they judge it against the winner's numbers) and must run again, so that
// every round ends with both saves stored, numbered one after the other.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include <QRandomGenerator>
#include <QTemporaryDir>

#include "cloud_machine.h"

namespace {

using namespace workspace;

using cloudtest::kPassword;
using cloudtest::Machine;

constexpr int kRounds = 8;

QString address(const QString& name) {
  static const QString tag = QString::number(QRandomGenerator::global()->generate(), 36);
  return name + QStringLiteral("+s") + tag + QStringLiteral("@example.com");
}

// Runs two saves at once: each starts when it is called and runs to its first wait, so both transactions
// read the document before either commits. Gives the error of each, if any.
template <typename A, typename B>
QCoro::Task<std::pair<std::exception_ptr, std::exception_ptr>> together(QCoro::Task<A> a, QCoro::Task<B> b) {
  std::pair<std::exception_ptr, std::exception_ptr> errors;
  try {
    co_await std::move(a);
  } catch (...) {
    errors.first = std::current_exception();
  }
  try {
    co_await std::move(b);
  } catch (...) {
    errors.second = std::current_exception();
  }
  co_return errors;
}

std::string textOf(const std::exception_ptr& e) {
  if (!e) return {};
  try {
    std::rethrow_exception(e);
  } catch (const firestore::FirestoreException& x) {
    return (x.code() + QStringLiteral(": ") + x.message()).toStdString();
  } catch (const std::exception& x) {
    return x.what();
  }
  return "?";
}

// The authors of a parent's versions by number, after checking that the numbers run from 1 without a gap and
// that the parent points at the newest.
std::map<std::int64_t, QString> versionAuthors(Machine& m, const QString& parentPath) {
  const firestore::DocumentSnapshot parent = testsupport::run(m.store->doc(parentPath).get());
  const std::int64_t current = parent.data.requireInteger(QStringLiteral("numero_versao_atual"));
  std::map<std::int64_t, QString> authors;
  for (const auto& d : testsupport::run(m.store->collection(parentPath + QStringLiteral("/versions")).get()).docs) {
    const std::int64_t n = d.data.requireInteger(QStringLiteral("numero_versao"));
    EXPECT_FALSE(authors.count(n)) << "two versions numbered " << n;
    authors[n] = d.data.requireString(QStringLiteral("criado_por"));
    if (d.id == parent.data.requireString(QStringLiteral("versao_atual"))) {
      EXPECT_EQ(n, current) << "the parent points at a version that is not its newest";
    }
  }
  EXPECT_EQ(static_cast<std::int64_t>(authors.size()), current);
  if (!authors.empty()) {
    EXPECT_EQ(authors.begin()->first, 1);
    EXPECT_EQ(authors.rbegin()->first, current);
  }
  return authors;
}

class ConcurrentSaves : public ::testing::Test {
 protected:
  void SetUp() override {
    project = cloudtest::projectUnderRules(QStringLiteral("saves"));
    ana = std::make_unique<Machine>(project, anaFolder.path());
    bia = std::make_unique<Machine>(project, biaFolder.path());
    testsupport::run(ana->accountsService->signUp(address("ana"), QStringLiteral("Ana"), kPassword));
    testsupport::run(bia->accountsService->signUp(address("bia"), QStringLiteral("Bia"), kPassword));
    workspaceId = testsupport::run(ana->workspaces->createWorkspace(QStringLiteral("Acme"), ana->uid())).workspace.id;
    testsupport::run(ana->invites->createOrResendInvite(ana->uid(), address("bia"), workspaceId, "Acme"));
    testsupport::run(bia->invites->acceptInvite(WorkspaceInvite::inviteDocId(workspaceId, address("bia")),
                                                address("bia"), bia->uid()));
    caixa = testsupport::run(ana->templates->createTemplate(workspaceId, ana->uid(), QStringLiteral("Caixa"),
                                                            QStringLiteral("^XA^FD{{lote}}^XZ"), variables,
                                                            templates::LabelDimensions{}));
  }

  const templates::TemplateVariables variables{templates::TemplateVariable::create(QStringLiteral("lote"))};
  QTemporaryDir anaFolder, biaFolder;
  QString project;
  std::unique_ptr<Machine> ana, bia;
  QString workspaceId;
  templates::LabelTemplate caixa;
};

TEST_F(ConcurrentSaves, TwoPeopleSavingOneFichelaAtOnceBothLandWithConsecutiveNumbers) {
  const fichelas::LabelFichela lote = testsupport::run(ana->fichelas->createFichela(
      workspaceId, ana->uid(), QStringLiteral("Lote"), caixa.id, {}, fichelas::ValoresMap{{"lote", "0"}}));
  for (int round = 1; round <= kRounds; ++round) {
    const QString value = QString::number(round);
    const auto [anaError, biaError] = testsupport::run(together(
        ana->fichelas->editFichela(lote.id, ana->uid(), QStringLiteral("Lote"), {QStringLiteral("ana")},
                                   fichelas::ValoresMap{{"lote", "ana " + value}}),
        bia->fichelas->editFichela(lote.id, bia->uid(), QStringLiteral("Lote"), {QStringLiteral("bia")},
                                   fichelas::ValoresMap{{"lote", "bia " + value}})));
    ASSERT_FALSE(anaError) << "round " << round << ": " << textOf(anaError);
    ASSERT_FALSE(biaError) << "round " << round << ": " << textOf(biaError);

    const std::map<std::int64_t, QString> authors = versionAuthors(*ana, "fichelas/" + lote.id);
    ASSERT_EQ(authors.size(), static_cast<std::size_t>(1 + 2 * round)) << "round " << round;
    EXPECT_EQ((std::set<QString>{authors.at(2 * round), authors.at(2 * round + 1)}),
              (std::set<QString>{ana->uid(), bia->uid()}))
        << "round " << round;
  }
}

TEST_F(ConcurrentSaves, TwoPeopleSavingOneTemplateAtOnceBothLandWithConsecutiveNumbers) {
  for (int round = 1; round <= kRounds; ++round) {
    const QString zpl = QStringLiteral("^XA^FO%1,10^FD{{lote}}^XZ").arg(round);
    const auto [anaError, biaError] = testsupport::run(
        together(ana->templates->editTemplate(caixa.id, ana->uid(), QStringLiteral("Caixa"), zpl, variables,
                                              templates::LabelDimensions{}),
                 bia->templates->editTemplate(caixa.id, bia->uid(), QStringLiteral("Caixa"), zpl, variables,
                                              templates::LabelDimensions{})));
    ASSERT_FALSE(anaError) << "round " << round << ": " << textOf(anaError);
    ASSERT_FALSE(biaError) << "round " << round << ": " << textOf(biaError);

    const std::map<std::int64_t, QString> authors = versionAuthors(*ana, "templates/" + caixa.id);
    ASSERT_EQ(authors.size(), static_cast<std::size_t>(1 + 2 * round)) << "round " << round;
    EXPECT_EQ((std::set<QString>{authors.at(2 * round), authors.at(2 * round + 1)}),
              (std::set<QString>{ana->uid(), bia->uid()}))
        << "round " << round;
  }
}

}  // namespace
