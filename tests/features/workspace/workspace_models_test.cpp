/*
 * Covers how stored documents become workspace and member values, and how a user's list of
 * workspaces is labelled, sorted and searched for the active one. The parsing tests build
 * snapshots with doc() and expect a TypeError when a required key is absent or a value has the
 * wrong type. The list tests skip parsing and build their entries with uw().
 */
#include <gtest/gtest.h>

#include "features/workspace/domain/active_workspace_choice.h"
#include "features/workspace/domain/workspace_models.h"
#include "support/document_fixture.h"

using firestore::DocumentSnapshot;
using firestore::Map;
using firestore::Timestamp;
using firestore::TypeError;
using testsupport::doc;
using workspace::UserWorkspace;
using workspace::Workspace;
using workspace::WorkspaceMember;
using workspace::WorkspaceRole;
using workspace::WorkspaceRoles;

namespace {

// The member id follows the same user-then-workspace pattern as membershipId: id "a" gives "u1_a".
UserWorkspace uw(const QString& id, const QString& nome, WorkspaceRole role = WorkspaceRole::admin) {
  return UserWorkspace{Workspace{id, nome}, WorkspaceMember{"u1_" + id, id, "u1", role}};
}

TEST(WorkspaceRole, OnlyTheExactStoredTextIsAdmin) {
  EXPECT_EQ(WorkspaceRoles::fromString("admin"), WorkspaceRole::admin);
  // Unrecognised text is not an error but reads as usuario, so a stray capital or space cannot
  // yield admin. Writing such a role back stores "usuario", not the original text.
  for (const char* other : {"usuario", "Admin", "ADMIN", "", " admin", "owner"})
    EXPECT_EQ(WorkspaceRoles::fromString(other), WorkspaceRole::usuario) << other;
  EXPECT_EQ(WorkspaceRoles::toStored(WorkspaceRole::admin), "admin");
  EXPECT_EQ(WorkspaceRoles::toStored(WorkspaceRole::usuario), "usuario");
}

TEST(Workspace, ParsesAndValidatesKeysItDoesNotKeep) {
  // The two extra keys are checked while parsing but are absent from the resulting value.
  // criado_em may be left out, as the next case shows, while criado_por may not.
  const Map good{{"nome", "Loja"}, {"criado_por", "u1"}, {"criado_em", Timestamp{5, 0}}};
  EXPECT_EQ(Workspace::fromFirestore(doc("workspaces/w1", good)), (Workspace{"w1", "Loja"}));
  EXPECT_EQ(Workspace::fromFirestore(doc("workspaces/w1", {{"nome", "Loja"}, {"criado_por", "u1"}})).nome,
            "Loja");

  struct Bad {
    const char* why;
    DocumentSnapshot d;
  };
  // The false argument marks a document that does not exist. An optional key still has to have the
  // right type when present, hence the criado_em row.
  const Bad bad[] = {
      {"missing document", doc("workspaces/w1", {}, false)},
      {"nome not text", doc("workspaces/w1", {{"nome", 3}, {"criado_por", "u1"}})},
      {"nome missing", doc("workspaces/w1", {{"criado_por", "u1"}})},
      {"criado_por missing", doc("workspaces/w1", {{"nome", "x"}})},
      {"criado_em as text",
       doc("workspaces/w1", {{"nome", "x"}, {"criado_por", "u1"}, {"criado_em", "ontem"}})},
  };
  for (const Bad& b : bad) EXPECT_THROW(Workspace::fromFirestore(b.d), TypeError) << b.why;
}

TEST(WorkspaceMember, ParsesRoleThroughFromStringAndRequiresTheTextKeys) {
  // An explicit null for entrou_em is accepted, and "Admin" parses without error but becomes
  // usuario.
  const auto m = WorkspaceMember::fromFirestore(
      doc("workspace_members/u1_w1",
          {{"workspace_id", "w1"}, {"user_id", "u1"}, {"role", "Admin"}, {"entrou_em", nullptr}}));
  EXPECT_EQ(m, (WorkspaceMember{"u1_w1", "w1", "u1", WorkspaceRole::usuario}));
  EXPECT_EQ(WorkspaceMember::membershipId("u1", "w1"), "u1_w1");

  // A role that is absent throws, unlike a role with unknown text.
  const Map missingRole{{"workspace_id", "w1"}, {"user_id", "u1"}};
  EXPECT_THROW(WorkspaceMember::fromFirestore(doc("workspace_members/x", missingRole)), TypeError);
  const Map badJoin{{"workspace_id", "w1"}, {"user_id", "u1"}, {"role", "admin"}, {"entrou_em", 12}};
  EXPECT_THROW(WorkspaceMember::fromFirestore(doc("workspace_members/x", badJoin)), TypeError);
  EXPECT_THROW(WorkspaceMember::fromFirestore(doc("workspace_members/x", {}, false)), TypeError);
}

// Takes the first character of the first two words, upper-cased, and ignores further words. Tabs
// separate words as spaces do, and a name with no words gives "?". The last row starts with a
// character that fills two UTF-16 units, so taking a single QChar would cut it in half.
TEST(UserWorkspace, Initials) {
  struct Row {
    QString nome;
    QString initials;
  };
  const Row rows[] = {
      {"loja centro", "LC"},
      {"loja centro norte", "LC"},
      {"estoque", "E"},
      {"   ", "?"},
      {"", "?"},
      {"  depósito  ", "D"},
      {"\u00e1gua\tviva", "\u00c1V"},
      {"\U0001D400bc de", "\U0001D400D"},
  };
  for (const Row& r : rows) EXPECT_EQ(uw("w", r.nome).initials(), r.initials) << r.nome.toStdString();
}

// Lower-casing puts "alpha" before "alpha 2", its longer form, and both before "beta". The order
// is not alphabetical for accents: "á" is U+00E1, above "z" at U+007A, so "Ábaco" comes last. The
// names themselves keep their capitals.
TEST(UserWorkspace, SortsByLowerCasedNameInCodeUnitOrder) {
  QList<UserWorkspace> list{uw("1", "beta"), uw("2", "Ábaco"), uw("3", "alpha 2"), uw("4", "Alpha"),
                            uw("5", "zeta")};
  workspace::sortByLowerCasedName(list);
  QStringList names;
  for (const auto& e : list) names << e.workspace.nome;
  EXPECT_EQ(names, (QStringList{"Alpha", "alpha 2", "beta", "zeta", "Ábaco"}));
}

TEST(ActiveWorkspaceChoice, Table) {
  // Already in name order, so the first entry is also the first by name that the fallback rows
  // expect.
  const QList<UserWorkspace> list{uw("a", "alpha"), uw("b", "Beta"), uw("c", "gama")};
  struct Row {
    const char* why;
    QList<UserWorkspace> list;
    std::optional<QString> stored;
    std::optional<QString> chosen;
  };
  // A stored id wins only while it is in the list; "gone" and "" both fall back to "a". An empty
  // list gives no choice even with an id stored.
  const Row rows[] = {
      {"no stored id: first by name", list, std::nullopt, "a"},
      {"stored id listed", list, "b", "b"},
      {"stored id no longer listed", list, "gone", "a"},
      {"empty stored text", list, "", "a"},
      {"empty list", {}, "b", std::nullopt},
  };
  for (const Row& r : rows) {
    const auto chosen = workspace::chooseActiveWorkspace(r.list, r.stored);
    EXPECT_EQ(chosen ? std::optional<QString>(chosen->workspace.id) : std::nullopt, r.chosen) << r.why;
  }
  // The user id is joined directly to the prefix, with no separator, so each user has a separate
  // key.
  EXPECT_EQ(workspace::activeWorkspacePrefsKey("uid42"), "active_workspace_iduid42");
}

}  // namespace
