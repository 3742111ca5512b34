/*
 * Admits a key once, then refuses it until end() removes it.
 */
#include "shared/widgets/press_guard.h"

namespace widgets {

bool PressGuard::tryBegin(const QString& key) {
  if (held_.contains(key)) return false;
  held_.insert(key);
  return true;
}

}  // namespace widgets
