#pragma once

// What the user is told when the data file, or the disk under it, lets the application down: one table from
// each known cause to its Portuguese sentence, for the start (the window then shows only that sentence, so
// it names the file and says what to do) and for a save (the sentence follows the screen's own, saying why).
//
// The causes are read from the store's and the accounts' errors (their codes, and SQLite's own words kept in
// their messages) and, at the start, from the file itself: what is there, who may use it, how it begins and
// how much room the disk has left.
#include <exception>
#include <optional>

#include <QString>

namespace storagefailure {

enum class Cause {
  Damaged,       // the file's pages do not hold together
  NotADatabase,  // something else stands where the data file should be (another file, a folder)
  Foreign,       // another program's database stands where the data file should be
  Permission,    // this user may not read or write the file or its folder
  DiskFull,      // no room left on the disk
  Locked,        // another program holds the file
  NewerVersion,  // a later version of the application wrote the file
  ReadOnly,      // the file only lets itself be read (its mode, or another user owns it)
  ReadOnlyDisk,  // the disk under the file is mounted read-only
  PathTooLong,   // the file's path is longer than the store can open
  TooLarge,      // one record is over the store's size limit
  Unknown,
};

struct Diagnosis {
  Cause cause = Cause::Unknown;
  QString file;  // the data file named by the error; empty when it names none
};

// The cause of a failure of the store or of the accounts; none for failures of another kind (a refusal of
// the rules, a missing record, a check of the form).
std::optional<Diagnosis> diagnose(std::exception_ptr error);
// The same from an error's code and message, for layers that keep only those.
std::optional<Diagnosis> diagnose(const QString& code, const QString& message);

// The cause of a failure to open `databasePath` at start: the file is looked at first, the error's cause
// (when known) decides the rest.
Cause diagnoseStart(const QString& databasePath, const std::optional<Diagnosis>& fromError);

// The sentence shown under "Não foi possível iniciar o aplicativo." for a data file that cannot be opened.
QString startSentence(Cause cause, const QString& databasePath);

// A short sentence saying why a save failed, for after the screen's own sentence; none when the cause is
// not known.
std::optional<QString> saveCause(std::exception_ptr error);
// The sentence for data that could not be read because of its file (damaged, unreadable); none when the
// cause is not the file's.
std::optional<QString> readCause(std::exception_ptr error);

// The sentence for a sign-out that took place while the session could not be cleared from the data file
// (found damaged): it stays there, and the account is signed in again at the next start on that file.
QString signedOutSessionKept(std::exception_ptr error);

// `lead` followed by the cause when it is known (the data file or the disk, as `saveCause` says, or no
// server: no connection, or no answer in time); `lead` alone otherwise.
QString withCause(const QString& lead, std::exception_ptr error);

}  // namespace storagefailure
