#pragma once

// How the fichela screens leave for another location: the router's go (which replaces the current location).
#include <functional>

#include <QString>

namespace fichelas {

using Navigate = std::function<void(const QString& location)>;

inline QString fichelasLocation() { return QStringLiteral("/fichelas"); }
inline QString fichelaHistoryLocation(const QString& fichelaId) {
  return QStringLiteral("/fichelas/") + fichelaId + QStringLiteral("/history");
}

}  // namespace fichelas
