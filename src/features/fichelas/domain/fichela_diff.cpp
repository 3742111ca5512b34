/*
 * Goes through the older map's names, then those only the newer one has, so each name is compared
 * once; a removed name reads like "5 → ".
 */
#include "features/fichelas/domain/fichela_diff.h"

namespace fichelas {

ValoresMap diffFichelaValores(const ValoresMap& older, const ValoresMap& newer) {
  ValoresMap out;
  const auto add = [&](const QString& name) {
    const QString a = older.value(name);
    const QString b = newer.value(name);
    if (a != b) out.set(name, a + QStringLiteral(" → ") + b);
  };
  for (const auto& [name, value] : older) add(name);
  for (const auto& [name, value] : newer)
    if (!older.contains(name)) add(name);
  return out;
}

}  // namespace fichelas
