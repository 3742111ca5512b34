#pragma once

#include <exception>

#include <QString>

namespace workspaces {

// The sentence for an unexpected error of the workspace, member and invitation actions.
class WorkspaceErrorMapper {
 public:
  static QString defaultFallback() { return QStringLiteral("Não foi possível concluir a operação."); }

  // A cloud error by its code; an expected failure by its text (first "Exception: " removed); any other
  // fault (a failed type check, a logic error) by the fallback.
  static QString fromObject(std::exception_ptr error, const QString& fallback = defaultFallback());
  static QString fromFirebaseException(const QString& code, const QString& fallback = defaultFallback());
};

}  // namespace workspaces
