#pragma once

// The cloud backend's saved session: the signed-in user and the refresh token that keeps them signed in
// across restarts. One small JSON file in the application-data folder, readable and writable by its owner
// only.
#include <optional>

#include <QString>

#include "platform/firebase/auth_client.h"

namespace firebaseauth {

struct StoredSession {
  AuthUser user;
  QString refreshToken;
  // Which project and which token service issued the refresh token: a session of the emulators is never
  // offered to the hosted project, nor one project's session to another.
  QString projectId;
  QString serviceBase;

  friend bool operator==(const StoredSession&, const StoredSession&) = default;
};

class AuthSessionFile {
 public:
  explicit AuthSessionFile(QString path) : path_(std::move(path)) {}

  const QString& path() const { return path_; }

  // The saved session; none when there is no file or when it cannot be read or understood (then it is
  // reported as a warning and treated as signed out).
  std::optional<StoredSession> read() const;
  // Replaces the file atomically: a crash leaves the old session or the new one, never a mix. The file is
  // created with mode 0600 and keeps it. Throws std::runtime_error naming the file and the reason.
  void write(const StoredSession& session) const;
  // Removes the file; a missing file is fine. Throws std::runtime_error when it stays.
  void remove() const;

 private:
  QString path_;
};

}  // namespace firebaseauth
