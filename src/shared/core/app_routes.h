/*
 * Keeps the navigation paths as one set of strings shared by the program; paths that carry an id
 * are joined afresh on each call.
 */
#pragma once

// The paths screens navigate to: the fixed ones, and builders of the parameterised ones (the id goes in
// unchanged, without escaping).
#include <QString>

namespace core {

class AppRoutes {
 public:
  static inline const QString login = QStringLiteral("/login");
  static inline const QString signup = QStringLiteral("/signup");
  static inline const QString forgotPassword = QStringLiteral("/forgot-password");
  static inline const QString onboarding = QStringLiteral("/workspaces/onboarding");
  static inline const QString fichelas = QStringLiteral("/fichelas");
  static inline const QString templates = QStringLiteral("/templates");
  // Has the same two-segment shape as templateEdit(): in a table matched in order, its route must
  // come before "/templates/:templateId", or "new" is taken as an id.
  static inline const QString templatesNew = QStringLiteral("/templates/new");
  static inline const QString impressoras = QStringLiteral("/impressoras");
  static inline const QString log = QStringLiteral("/log");
  static inline const QString membros = QStringLiteral("/membros");

  // The id "7" gives "/fichelas/7/history"; a "/" inside the id would add a segment.
  static QString fichelaHistory(const QString& id) {
    return QStringLiteral("/fichelas/") + id + QStringLiteral("/history");
  }
  static QString templateHistory(const QString& id) {
    return QStringLiteral("/templates/") + id + QStringLiteral("/history");
  }
  static QString templateEdit(const QString& id) { return QStringLiteral("/templates/") + id; }
};

}  // namespace core
