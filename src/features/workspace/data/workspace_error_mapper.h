#pragma once

#include <exception>

#include <QString>

namespace workspace {

// The sentence for an unexpected error of the workspace, member and invitation actions.
class WorkspaceErrorMapper {
 public:
  static QString defaultFallback() { return QStringLiteral("Não foi possível concluir a operação."); }
  // This machine's preferences file (the last active workspace) could not be read or written.
  static QString preferencesFailure() {
    return QStringLiteral("Não foi possível ler ou salvar as preferências deste computador.");
  }

  // A cloud error by its code; a failure of the preferences file by `preferencesFailure` (its details go to
  // the console); an expected failure by its text (first "Exception: " removed); any other fault (a failed
  // type check, a logic error) by the fallback.
  static QString fromObject(std::exception_ptr error, const QString& fallback = defaultFallback());
  static QString fromFirebaseException(const QString& code, const QString& fallback = defaultFallback());
};

}  // namespace workspace
