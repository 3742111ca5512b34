/*
 * Pins how invitations and member profiles are read out of stored documents, and how an
 * invitation's expiry is worked out. No store takes part: doc() builds a document in memory,
 * fromFirestore or fromDocuments turns it into a model, and the test compares fields or expects a
 * TypeError. A field of the wrong type is refused in an invitation but replaced by a default in a
 * user's profile. The expiry test depends on the time zone of the process, so it runs under
 * ScopedTimeZone.
 */
#include <gtest/gtest.h>

#include <ctime>

#include <QTimeZone>

#include "features/workspace/domain/invite_models.h"
#include "support/document_fixture.h"

using firestore::DocumentSnapshot;
using firestore::Map;
using firestore::Timestamp;
using firestore::TypeError;
using testsupport::doc;
using workspace::InviteStatus;
using workspace::InviteStatuses;
using workspace::WorkspaceInvite;
using workspace::WorkspaceMemberProfile;

namespace {

// Runs the test body in a time zone, restoring the previous one afterwards.
class ScopedTimeZone {
 public:
  // Both fields are filled before the body overwrites TZ. had_ is kept beside old_ because qgetenv
  // returns an empty array for an unset variable as well as for an empty one.
  explicit ScopedTimeZone(const char* tz) : had_(qEnvironmentVariableIsSet("TZ")), old_(qgetenv("TZ")) {
    qputenv("TZ", tz);
    // The C library keeps the zone it last read, so tzset must follow each change of TZ, here and
    // in the destructor.
    tzset();
  }
  ~ScopedTimeZone() {
    if (had_)
      qputenv("TZ", old_);
    else
      qunsetenv("TZ");
    tzset();
  }

 private:
  bool had_;
  QByteArray old_;
};

TEST(InviteStatus, FromStringFallsBackToPendente) {
  EXPECT_EQ(InviteStatuses::fromString("aceito"), InviteStatus::aceito);
  EXPECT_EQ(InviteStatuses::fromString("expirado"), InviteStatus::expirado);
  // The match is exact: "Aceito" with a capital is as unknown as "cancelado", and both read as
  // pendente.
  for (const char* other : {"pendente", "Aceito", "", "cancelado"})
    EXPECT_EQ(InviteStatuses::fromString(other), InviteStatus::pendente) << other;
  EXPECT_EQ(InviteStatuses::toStored(InviteStatus::expirado), "expirado");
}

TEST(WorkspaceInvite, DocIdFromTrimmedLowerCasedAddress) {
  // The id is the workspace id, an underscore and the cleaned address: after trimming and
  // lower-casing, each "." becomes "_dot_" and "@" becomes "_at_".
  EXPECT_EQ(WorkspaceInvite::inviteDocId("w1", "  Ana.Silva@Example.COM "),
            "w1_ana_dot_silva_at_example_dot_com");
  EXPECT_EQ(WorkspaceInvite::inviteDocId("w1", "a+b@x.y"), WorkspaceInvite::inviteDocId("w1", "A+B@X.Y"));
  EXPECT_EQ(WorkspaceInvite::inviteDocId("w1", "a_b-c@x"), "w1_a_b-c_at_x");
}

TEST(WorkspaceInvite, ParsesAndValidates) {
  // The null in ultimo_envio_em is deliberate: a stored null must not make the parse fail.
  const Map full{{"email", "a@b.c"},
                 {"workspace_id", "w1"},
                 {"workspace_nome", "Loja"},
                 {"criado_por", "u1"},
                 {"status", "aceito"},
                 {"expira_em", Timestamp{100, 5000}},
                 {"criado_em", Timestamp{1, 0}},
                 {"ultimo_envio_em", nullptr}};
  const auto invite = WorkspaceInvite::fromFirestore(doc("workspace_invites/i1", full));
  EXPECT_EQ(invite.id, "i1");
  EXPECT_EQ(invite.email, "a@b.c");
  EXPECT_EQ(invite.workspaceNome, "Loja");
  EXPECT_EQ(invite.status, InviteStatus::aceito);
  // The inner parentheses are needed: the preprocessor would otherwise split the macro's argument
  // at the comma inside the braces.
  EXPECT_EQ(invite.expiraEm, (Timestamp{100, 5000}.toInstant()));

  // Only the required fields are present. The status "x" is text but unknown, so it falls back
  // instead of failing.
  const Map minimal{{"email", "a@b.c"}, {"workspace_id", "w1"}, {"criado_por", "u1"}, {"status", "x"}};
  const auto m = WorkspaceInvite::fromFirestore(doc("workspace_invites/i2", minimal));
  EXPECT_EQ(m.workspaceNome, "");
  EXPECT_EQ(m.status, InviteStatus::pendente);
  EXPECT_FALSE(m.expiraEm.has_value());

  // Each row spoils one thing. The status "p" used in several rows is harmless, since unknown text
  // reads as pendente, so the throw comes from the field named in the label.
  const std::pair<const char*, Map> bad[] = {
      {"no criado_por", {{"email", "a@b.c"}, {"workspace_id", "w1"}, {"status", "pendente"}}},
      {"status not text", {{"email", "a@b.c"}, {"workspace_id", "w1"}, {"criado_por", "u"}, {"status", 1}}},
      {"nome not text",
       {{"email", "a@b.c"},
        {"workspace_id", "w1"},
        {"criado_por", "u"},
        {"status", "p"},
        {"workspace_nome", 2}}},
      {"expira_em text",
       {{"email", "a@b.c"},
        {"workspace_id", "w1"},
        {"criado_por", "u"},
        {"status", "p"},
        {"expira_em", "x"}}},
      {"criado_em int",
       {{"email", "a@b.c"}, {"workspace_id", "w1"}, {"criado_por", "u"}, {"status", "p"}, {"criado_em", 3}}},
      // Found by fuzzing: converting a time beyond the year 9999 overflowed.
      {"expira_em far beyond the year 9999",
       {{"email", "a@b.c"},
        {"workspace_id", "w1"},
        {"criado_por", "u"},
        {"status", "p"},
        {"expira_em", Timestamp{1'449'187'050'713'984, 0}}}},
  };
  for (const auto& [why, data] : bad)
    EXPECT_THROW(WorkspaceInvite::fromFirestore(doc("workspace_invites/x", data)), TypeError) << why;
  EXPECT_THROW(WorkspaceInvite::fromFirestore(doc("workspace_invites/x", {}, false)), TypeError);
}

TEST(WorkspaceInvite, ExpiryIsElapsedTimeAcrossADaylightSavingChange) {
  ScopedTimeZone berlin("Europe/Berlin");
  // Sent on 25 March 2026 at 12:00 CET; the clocks go forward on 29 March.
  const QDateTime sentLocal(QDate(2026, 3, 25), QTime(12, 0), Qt::LocalTime);
  // Proves that the zone took effect. Without the one-hour offset the seven days would not cross
  // the clock change, and the checks below would mean nothing.
  ASSERT_EQ(sentLocal.offsetFromUtc(), 3600);
  const timekit::Instant sent = timekit::fromDateTime(sentLocal);

  const timekit::Instant expiry = WorkspaceInvite::expiryFor(sent);
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(expiry - sent).count(), 604'800);
  // Seven calendar days would be 12:00 again; exactly 604,800 s later the local clock reads 13:00.
  const QDateTime expiryLocal = timekit::toDateTime(expiry).toLocalTime();
  EXPECT_EQ(expiryLocal.date(), QDate(2026, 4, 1));
  EXPECT_EQ(expiryLocal.time(), QTime(13, 0));
  EXPECT_NE(expiryLocal, sentLocal.addDays(7));

  WorkspaceInvite invite;
  invite.expiraEm = expiry;
  // The expiry instant itself still counts as valid; one microsecond later the invitation has
  // expired.
  EXPECT_FALSE(invite.isExpired(expiry));
  EXPECT_TRUE(invite.isActionable(expiry));
  EXPECT_TRUE(invite.isExpired(expiry + timekit::Micros(1)));
  EXPECT_FALSE(invite.isActionable(expiry + timekit::Micros(1)));
  // Acceptance alone ends actionability, even at the moment of sending, when all the time is left.
  invite.status = InviteStatus::aceito;
  EXPECT_FALSE(invite.isActionable(sent));
  // Without an expiry an invitation does not expire, here tested a year after the former limit.
  invite.expiraEm.reset();
  EXPECT_FALSE(invite.isExpired(expiry + std::chrono::hours(24 * 365)));
}

TEST(WorkspaceMemberProfile, NameAndEmailFromTheProfile) {
  const Map membership{{"workspace_id", "w1"}, {"user_id", "u1"}, {"role", "Admin"}};
  const auto member = doc("workspace_members/u1_w1", membership);
  struct Row {
    const char* why;
    DocumentSnapshot profile;
    QString nome;
    QString email;
  };
  const Row rows[] = {
      {"no profile", doc("users/u1", {}, false), "Usuário", "—"},
      {"empty profile", doc("users/u1", {}), "Usuário", "—"},
      {"blank name", doc("users/u1", {{"nome", "   "}, {"email", "a@b.c"}}), "Usuário", "a@b.c"},
      {"name kept untrimmed", doc("users/u1", {{"nome", " Ana "}}), " Ana ", "—"},
      {"not text", doc("users/u1", {{"nome", 5}, {"email", true}}), "Usuário", "—"},
  };
  for (const Row& r : rows) {
    const auto p = WorkspaceMemberProfile::fromDocuments(member, r.profile);
    EXPECT_EQ(p.nome, r.nome) << r.why;
    EXPECT_EQ(p.email, r.email) << r.why;
    EXPECT_EQ(p.role, "Admin");
    // The admin check is exact too: the stored role "Admin" is shown as it is but grants nothing.
    EXPECT_FALSE(p.isAdmin());
  }
  // A missing profile is tolerated, but a membership without its workspace_id is not.
  const Map noWorkspace{{"user_id", "u1"}, {"role", "admin"}};
  EXPECT_THROW(
      WorkspaceMemberProfile::fromDocuments(doc("workspace_members/x", noWorkspace), doc("users/u1", {})),
      TypeError);
}

}  // namespace
