#pragma once

#include <chrono>
#include <optional>

#include <QString>

#include "features/workspace/domain/invite_status.h"
#include "platform/firebase/snapshot.h"
#include "platform/time/clock.h"

namespace workspace {

// One document of "workspace_invites".
struct WorkspaceInvite {
  // An invitation is valid for exactly this long after it is sent: elapsed time, not calendar days, so a
  // daylight-saving change in between does not move the expiry by an hour.
  static constexpr std::chrono::seconds kValidity{604'800};

  QString id;
  QString email;
  QString workspaceId;
  QString workspaceNome;  // "" when the key is absent or null
  InviteStatus status = InviteStatus::pendente;
  // The instant of expiry; screens show it in local time.
  std::optional<timekit::Instant> expiraEm;
  // The document could not be read as an invitation: only the id and the keys that hold what they should
  // are kept. It cannot be accepted; sending it again writes a readable one in its place.
  bool unreadable = false;

  // Fails (firestore::TypeError) when the document has no data or breaks a key's type, or when "expira_em"
  // lies outside the years 1 to 9999.
  static WorkspaceInvite fromFirestore(const firestore::DocumentSnapshot& doc);
  // The invitation as a list shows it: read, or else marked unreadable. Never throws for the document's data.
  static WorkspaceInvite fromFirestoreOrUnreadable(const firestore::DocumentSnapshot& doc);

  // Computed on every read: nothing stored changes when the expiry passes.
  bool isExpired(timekit::Instant now) const { return expiraEm.has_value() && now > *expiraEm; }
  bool isActionable(timekit::Instant now) const {
    return status == InviteStatus::pendente && !isExpired(now);
  }

  static timekit::Instant expiryFor(timekit::Instant sentAt) { return sentAt + kValidity; }

  // workspace id + "_" + the e-mail trimmed and lower-cased, "@" -> "_at_", then "." -> "_dot_".
  static QString inviteDocId(const QString& workspaceId, const QString& email);
  // Trimmed, then lower-cased: the form in which addresses are stored and compared.
  static QString normalizeEmail(const QString& email);

  friend bool operator==(const WorkspaceInvite&, const WorkspaceInvite&) = default;
};

// A member as the lists show it: a membership joined with the member's profile document.
struct WorkspaceMemberProfile {
  QString userId;
  QString role;   // stored text unchanged; only exactly "admin" is an administrator
  QString nome;   // the profile's name when it has a non-blank character (untrimmed), else "Usuário"
  QString email;  // the profile's e-mail when it is text, else "—"
  // The membership could not be read: the user id and role are what of them could be read ("" otherwise).
  bool unreadable = false;

  bool isAdmin() const { return role == QLatin1String("admin"); }

  // `profile` may be a missing document, which counts as an empty one. Fails (firestore::TypeError) when the
  // membership has no data, or its "user_id", "role" or "workspace_id" is not text, or "entrou_em" is
  // neither a timestamp nor absent.
  static WorkspaceMemberProfile fromDocuments(const firestore::DocumentSnapshot& membership,
                                              const firestore::DocumentSnapshot& profile);
  // As fromDocuments, or else marked unreadable. Never throws for the documents' data.
  static WorkspaceMemberProfile fromDocumentsOrUnreadable(const firestore::DocumentSnapshot& membership,
                                                          const firestore::DocumentSnapshot& profile);

  friend bool operator==(const WorkspaceMemberProfile&, const WorkspaceMemberProfile&) = default;
};

}  // namespace workspace
