#pragma once

#include "features/fichelas/domain/valores_map.h"

namespace fichelas {

// The values that changed between two versions: names of the older map in its order, then the newer map's
// new names in theirs, each mapped to "old → new" (a missing value counts as ""). Unchanged names are left
// out, so an empty result means nothing changed.
ValoresMap diffFichelaValores(const ValoresMap& older, const ValoresMap& newer);

}  // namespace fichelas
