/*
 * Runs the workspace, member and invitation repositories against a test backend and checks both
 * what they answer and what they leave stored. SetUp prepares one workspace with an admin, Ana,
 * and an ordinary member, Bia, while Caio has an account only. The repositories under test mostly
 * go through backend.faults, which can make chosen operations fail, whereas the fixture prepares
 * and inspects documents through the backend itself. Refusals made by a repository are compared as
 * sentences, and those that arrive as Firestore errors by their code.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "features/accounts_backend.h"
#include "features/workspace/data/invites_repository.h"
#include "features/workspace/data/members_repository.h"
#include "features/workspace/data/workspace_error_mapper.h"
#include "features/workspace/data/workspace_repository.h"
#include "features/workspace/domain/workspace_exception.h"

using accountstest::Backend;
using accountstest::failureOf;
using accountstest::firestoreCodeOf;
using firestore::FaultInjectingFirestore;
using namespace workspace;

namespace {

// Shared state for the tests below: three accounts, one workspace and a members repository whose
// store can be told to fail. Each test gets a fresh fixture, so memberships changed in one do not
// reach the next.
class MembersAndInvites : public ::testing::Test {
 protected:
  void SetUp() override {
    ana = backend.createAccount("ana@example.com", "Ana");
    // Bia's profile name is blank on purpose; the member list has to replace it.
    bia = backend.createAccount("bia@example.com", "  ");
    caio = backend.createAccount("caio@example.com", "Caio");
    // Created through the plain store, so no injected fault can disturb the setup. This also makes
    // Ana the admin.
    loja = testsupport::run(WorkspaceRepository(backend.store).createWorkspace("  Loja  ", ana)).workspace;
    join(bia, "usuario");
  }
  // Writes the membership document directly, without the repository's checks. The id depends only
  // on user and workspace, so joining again with another role changes the same document, and a
  // role such as "Admin" can be stored as well.
  void join(const QString& uid, const QString& role) {
    backend.set("workspace_members/" + WorkspaceMember::membershipId(uid, loja.id),
                {{"workspace_id", loja.id}, {"user_id", uid}, {"role", role}});
  }
  bool isMember(const QString& uid) {
    return backend.get("workspace_members/" + WorkspaceMember::membershipId(uid, loja.id)).exists;
  }
  // Signs `uid`'s account in as the user that acceptance checks against.
  InvitesRepository invitesAs(const QString& uid, const QString& email) {
    // The callback copies uid and email because it is called after this function has returned,
    // when references to the parameters would dangle.
    return InvitesRepository(
        backend.faults,
        [uid, email] {
          return std::optional(SignedInIdentity{uid, email});
        },
        backend.clock);
  }
  static QString sentence(std::exception_ptr e) { return WorkspaceErrorMapper::fromObject(e); }

  // The backend must stay declared before members, whose initializer reads backend.faults; members
  // are built in order of declaration.
  Backend backend;
  MembersRepository members{backend.faults};
  QString ana, bia, caio;
  Workspace loja;
};

TEST_F(MembersAndInvites, CreatedWorkspaceIsTrimmedAndOwnedByItsAdmin) {
  EXPECT_EQ(loja.nome, "Loja");
  const auto doc = backend.get("workspace_members/" + WorkspaceMember::membershipId(ana, loja.id));
  EXPECT_EQ(doc.data.value("role"), firestore::Value("admin"));
  EXPECT_TRUE(doc.data.value("entrou_em").isTimestamp());
  WorkspaceRepository repo(backend.faults);
  // A name made of white space only is empty once trimmed, so it is refused.
  EXPECT_EQ(failureOf(repo.createWorkspace(" \t ", ana)), "Informe o nome do workspace");
  backend.faults->fail(FaultInjectingFirestore::Operation::Commit, "", "permission-denied");
  try {
    testsupport::run(repo.createWorkspace("Outra", ana));
    FAIL();
  } catch (...) {
    EXPECT_EQ(sentence(std::current_exception()), "Sem permissão para esta ação.");
  }
  // Only the fixture's workspace exists: neither the blank name nor the failed commit left one
  // behind.
  EXPECT_EQ(testsupport::run(backend.store->collection("workspaces").get()).size(), 1u);
}

TEST_F(MembersAndInvites, MemberListJoinsProfiles) {
  join(caio, "Admin");
  // This member has no document under users, unlike Bia, whose profile exists but has a blank
  // name.
  backend.set("workspace_members/ghost_" + loja.id,
              {{"workspace_id", loja.id}, {"user_id", "ghost"}, {"role", "usuario"}});
  const auto list = testsupport::run(members.listWorkspaceMembers(loja.id));
  QStringList rows;
  // One string for each member lets a whole row be compared, and printed, at once.
  for (const auto& m : list) rows << m.nome + "|" + m.email + "|" + m.role;
  // A blank name and a missing profile read "Usuário"; names equal in lower case keep no defined order.
  ASSERT_EQ(rows.size(), 4);
  EXPECT_EQ(rows.mid(0, 2), (QStringList{"Ana|ana@example.com|admin", "Caio|caio@example.com|Admin"}));
  // The two rows named "Usuário" may come in either order, so they are sorted here before the
  // comparison; the first two are checked in the order the repository gave.
  QStringList rest = rows.mid(2);
  rest.sort();
  EXPECT_EQ(rest, (QStringList{"Usuário|bia@example.com|usuario", "Usuário|—|usuario"}));
  // Ana alone counts. Caio's role "Admin" differs from "admin" in case and is left out.
  EXPECT_EQ(testsupport::run(members.countAdmins(loja.id)), 1);
}

TEST_F(MembersAndInvites, RemovalGuards) {
  // Oneself: refused before anything is read.
  backend.faults->failAlways(FaultInjectingFirestore::Operation::Get, "", "unavailable");
  // With reads by document and by query both failing, any read before the refusal would give
  // another error and raise the injected count above zero.
  backend.faults->failAlways(FaultInjectingFirestore::Operation::Query, "", "unavailable");
  EXPECT_EQ(failureOf(members.removeMember(ana, ana, loja.id)), "Você não pode remover a si mesmo.");
  EXPECT_EQ(backend.faults->injectedCount(), 0);
  // The faults set with failAlways stay in force until cleared, and the removals below have to
  // read.
  backend.faults->clear();

  // Not an admin.
  try {
    testsupport::run(members.removeMember(bia, ana, loja.id));
    FAIL();
  } catch (const firestore::FirestoreException& e) {
    EXPECT_EQ(e.code(), "permission-denied");
    EXPECT_EQ(sentence(std::current_exception()), "Sem permissão para esta ação.");
  }
  EXPECT_TRUE(isMember(ana));

  // Caio has not joined yet, so the admin's own right is in order and only the target is missing.
  EXPECT_EQ(failureOf(members.removeMember(ana, caio, loja.id)), "Membro não encontrado.");
  // A role "Admin" is neither counted nor protected.
  join(caio, "Admin");
  // Ana remains the one real admin, so Caio goes like an ordinary member.
  testsupport::run(members.removeMember(ana, caio, loja.id));
  EXPECT_FALSE(isMember(caio));

  // Two admins: one can go; the one left cannot be removed by anyone.
  join(caio, "admin");
  testsupport::run(members.removeMember(caio, ana, loja.id));
  EXPECT_FALSE(isMember(ana));
  join(bia, "admin");
  testsupport::run(members.removeMember(caio, bia, loja.id));
  join(ana, "usuario");
  // Ana is back as an ordinary user and Caio is the only admin. The refusal is a permission error,
  // since the caller is no admin.
  EXPECT_EQ(firestoreCodeOf(members.removeMember(ana, caio, loja.id)), "permission-denied");
  // Bia becomes an admin again so that the removal of Caio further down leaves one.
  join(bia, "admin");
  testsupport::run(members.removeMember(caio, ana, loja.id));  // an ordinary user goes
  EXPECT_FALSE(isMember(ana));
  // Bia and Caio are both admins at this point, so no refusal is expected.
  EXPECT_EQ(failureOf(members.removeMember(bia, caio, loja.id)), "<none>");
  // Bia is now the only admin and the one person who could remove her is herself, which is refused
  // whatever the role.
  EXPECT_EQ(failureOf(MembersRepository(backend.store).removeMember(bia, bia, loja.id)),
            "Você não pode remover a si mesmo.");
}

TEST_F(MembersAndInvites, TheLastAdminCheckAndTheRemovalAreOneTransaction) {
  join(caio, "admin");
  // Two admins remove each other at once, from two machines.
  MembersRepository other(backend.openStore());
  // Both removals are started before either result is awaited, so they can overlap. Waiting for
  // the first here would turn the test into two plain removals in a row.
  auto first = members.removeMember(ana, caio, loja.id);
  auto second = other.removeMember(caio, ana, loja.id);
  const QString a = failureOf(std::move(first));
  const QString b = failureOf(std::move(second));
  // Exactly one admin must survive. Which of them is left open, and the two answers are printed
  // only to explain a failure.
  EXPECT_EQ(int(isMember(ana)) + int(isMember(caio)), 1) << a.toStdString() << " / " << b.toStdString();
}

TEST_F(MembersAndInvites, InvitingIsForAdminsAndNormalisesTheAddress) {
  InvitesRepository invites = invitesAs(ana, "ana@example.com");
  EXPECT_EQ(failureOf(invites.createOrResendInvite(ana, "sem-arroba", loja.id, loja.nome)),
            "Informe um email válido.");
  EXPECT_EQ(failureOf(invites.createOrResendInvite(ana, "a@b.", loja.id, loja.nome)),
            "Informe um email válido.");
  // Longer than any address (the server refuses it).
  EXPECT_EQ(failureOf(invites.createOrResendInvite(ana, QString(310, QLatin1Char('a')) + "@example.com",
                                                   loja.id, loja.nome)),
            "Informe um email válido.");
  // The leading space and the capitals do not hide that this is Bia's address, and she is a
  // member.
  EXPECT_EQ(failureOf(invites.createOrResendInvite(ana, " BIA@Example.com", loja.id, loja.nome)),
            "Este email já é membro do workspace.");
  EXPECT_EQ(firestoreCodeOf(invites.createOrResendInvite(bia, "novo@example.com", loja.id, loja.nome)),
            "permission-denied");

  testsupport::run(invites.createOrResendInvite(ana, "  Novo.User@Example.COM ", loja.id, "Loja"));
  const QString id = WorkspaceInvite::inviteDocId(loja.id, "novo.user@example.com");
  EXPECT_EQ(id, loja.id + "_novo_dot_user_at_example_dot_com");
  const auto doc = backend.get("workspace_invites/" + id);
  EXPECT_EQ(doc.data.value("email"), firestore::Value("novo.user@example.com"));
  EXPECT_EQ(doc.data.value("status"), firestore::Value("pendente"));
  EXPECT_EQ(doc.data.value("criado_por"), firestore::Value(ana));
  // Equality holds because the test clock moves only when told to: the expiry is the time of
  // sending plus 7 × 86,400 = 604,800 seconds.
  EXPECT_EQ(doc.data.value("expira_em").asTimestamp().toInstant(),
            backend.clock.now() + std::chrono::seconds(604'800));

  // Profiles that cannot be read skip the duplicate check; the invitation is written all the same.
  backend.faults->failAlways(FaultInjectingFirestore::Operation::Get, "users", "permission-denied");
  // Bia is a member and was refused above for the same address. With the users documents
  // unreadable her address cannot be matched, so this time the invitation goes through.
  testsupport::run(invites.createOrResendInvite(ana, "bia@example.com", loja.id, "Loja"));
  EXPECT_TRUE(
      backend.get("workspace_invites/" + WorkspaceInvite::inviteDocId(loja.id, "bia@example.com")).exists);
}

TEST_F(MembersAndInvites, AcceptanceAndItsRefusals) {
  InvitesRepository byAna = invitesAs(ana, "ana@example.com");
  testsupport::run(byAna.createOrResendInvite(ana, "caio@example.com", loja.id, "Loja"));
  const QString id = WorkspaceInvite::inviteDocId(loja.id, "caio@example.com");

  EXPECT_EQ(failureOf(invitesAs(caio, "caio@example.com").acceptInvite("nope", "caio@example.com", caio)),
            "Convite não encontrado.");
  // Someone else's invitation, even with the caller claiming its address.
  EXPECT_EQ(firestoreCodeOf(invitesAs(bia, "bia@example.com").acceptInvite(id, "caio@example.com", bia)),
            "permission-denied");
  // Here Bia passes her own address, so the repository itself finds that it differs from the
  // invited one and answers with a sentence instead of a permission error.
  EXPECT_EQ(failureOf(invitesAs(bia, "bia@example.com").acceptInvite(id, "bia@example.com", bia)),
            "Este convite foi enviado para outro email.");

  // The address given by the caller is trimmed and lower-cased before it is compared, so this
  // spelling matches the invitation.
  const UserWorkspace joined =
      testsupport::run(invitesAs(caio, "caio@example.com").acceptInvite(id, " CAIO@example.com ", caio));
  EXPECT_EQ(joined.workspace, loja);
  EXPECT_EQ(joined.member, (WorkspaceMember{WorkspaceMember::membershipId(caio, loja.id), loja.id, caio,
                                            WorkspaceRole::usuario}));
  EXPECT_TRUE(isMember(caio));
  const auto accepted = backend.get("workspace_invites/" + id);
  EXPECT_EQ(accepted.data.value("status"), firestore::Value("aceito"));
  EXPECT_TRUE(accepted.data.value("aceito_em").isTimestamp());
  // The status is now aceito, so the same invitation cannot be used twice.
  EXPECT_EQ(failureOf(invitesAs(caio, "caio@example.com").acceptInvite(id, "caio@example.com", caio)),
            "Convite já foi utilizado ou expirou.");

  // Caio is a member now: inviting him again is refused. Removed, he can be invited again: the document is
  // pending anew and keeps the old acceptance time.
  EXPECT_EQ(failureOf(byAna.createOrResendInvite(ana, "caio@example.com", loja.id, "Loja")),
            "Este email já é membro do workspace.");
  // The membership has to go first, as its existence is what blocked the new invitation just
  // above.
  testsupport::run(MembersRepository(backend.faults).removeMember(ana, caio, loja.id));
  testsupport::run(byAna.createOrResendInvite(ana, "caio@example.com", loja.id, "Loja"));
  const auto resent = backend.get("workspace_invites/" + id);
  EXPECT_EQ(resent.data.value("status"), firestore::Value("pendente"));
  EXPECT_EQ(resent.data.value("aceito_em"), accepted.data.value("aceito_em"));
  // Rejoining while a membership exists is refused.
  join(caio, "usuario");
  EXPECT_EQ(failureOf(invitesAs(caio, "caio@example.com").acceptInvite(id, "caio@example.com", caio)),
            "Você já participa deste workspace.");
}

TEST_F(MembersAndInvites, AnExpiredInvitationIsMarkedAndThenRefused) {
  const QByteArray oldTz = qgetenv("TZ");
  qputenv("TZ", "Europe/Berlin");
  tzset();
  // Sent on 25 March 2026 at 12:00 CET; the clocks go forward on the 29th.
  backend.clock.set(timekit::fromDateTime(QDateTime(QDate(2026, 3, 25), QTime(12, 0), Qt::LocalTime)));
  InvitesRepository byAna = invitesAs(ana, "ana@example.com");
  testsupport::run(byAna.createOrResendInvite(ana, "novo@example.com", loja.id, "Loja"));
  const QString id = WorkspaceInvite::inviteDocId(loja.id, "novo@example.com");
  const auto expiry =
      backend.get("workspace_invites/" + id).data.value("expira_em").asTimestamp().toLocalDateTime();
  // Seven times 24 hours after 12:00 CET is 13:00 CEST. The comparison has to be made before the
  // zone is changed back.
  EXPECT_EQ(expiry, QDateTime(QDate(2026, 4, 1), QTime(13, 0), Qt::LocalTime));
  qputenv("TZ", oldTz);
  tzset();

  // The account is created after the invitation: an address can be invited before anyone has
  // registered it.
  const QString novo = backend.createAccount("novo@example.com", "Novo");
  auto pending = invitesAs(novo, "novo@example.com").watchPendingInvitesForEmail("NOVO@example.com");
  auto listed = byAna.watchWorkspaceInvites(loja.id);
  // Declared before the subscriptions, whose callbacks write into these lists by reference; locals
  // are destroyed in reverse order, so the lists outlive them.
  QList<WorkspaceInvite> pendingNow, listedNow;
  auto s1 = pending.listen([&](const QList<WorkspaceInvite>& l) { pendingNow = l; });
  auto s2 = listed.listen([&](const QList<WorkspaceInvite>& l) { listedNow = l; });
  ASSERT_TRUE(testsupport::waitUntil([&] { return pendingNow.size() == 1 && listedNow.size() == 1; }));

  // One second past the limit of 604,800, as the limit itself is still valid.
  backend.clock.advance(std::chrono::seconds(604'801));
  EXPECT_EQ(failureOf(invitesAs(novo, "novo@example.com").acceptInvite(id, "novo@example.com", novo)),
            "Convite expirado.");
  // The refusal does not undo the marking: the status expirado is stored although the acceptance
  // failed.
  EXPECT_EQ(backend.get("workspace_invites/" + id).data.value("status"), firestore::Value("expirado"));
  EXPECT_FALSE(isMember(novo));
  // Both watchers follow the changed status, so the invitation leaves the invited user's list and
  // the workspace's list without a new call.
  ASSERT_TRUE(testsupport::waitUntil([&] { return pendingNow.isEmpty() && listedNow.isEmpty(); }));
}

TEST_F(MembersAndInvites, AFailedReadIsMappedByCode) {
  backend.faults->fail(FaultInjectingFirestore::Operation::Query, "workspace_members", "unavailable");
  try {
    testsupport::run(members.listWorkspaceMembers(loja.id));
    FAIL();
  } catch (...) {
    EXPECT_EQ(sentence(std::current_exception()), "Serviço indisponível. Tente novamente.");
  }
  // The fault set with fail was used up by the first listing, so the membership query now succeeds
  // and the failure comes from reading a profile.
  backend.faults->fail(FaultInjectingFirestore::Operation::Get, "users", "deadline-exceeded");
  try {
    testsupport::run(members.listWorkspaceMembers(loja.id));
    FAIL();
  } catch (...) {
    EXPECT_EQ(sentence(std::current_exception()), "Tempo esgotado. Tente novamente.");
  }
}

}  // namespace
