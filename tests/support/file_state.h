#pragma once

// The state of a folder for tests that must leave it as they found it, and running a step as an unprivileged
// user (the tests run as root in the build container, to whom every mode allows everything).
#include <functional>
#include <string>

#include <QString>

namespace testsupport {

// What stands in `folder` (and, with `withFolderItself`, the folder), entry by entry: its mode and owner, and
// a file's SHA-256, one line each. SQLite's shared-memory index, and an empty log, which any reader of a
// database makes beside it, hold nothing of the file's and are left out.
std::string folderState(const QString& folder, bool withFolderItself = true);

// Runs `work` as the unprivileged user 65534 when the process runs as root, with `folder` given to that user
// first; as the process's own user otherwise. False when the user cannot be changed.
bool asAnotherUser(const QString& folder, const std::function<void()>& work);

}  // namespace testsupport
