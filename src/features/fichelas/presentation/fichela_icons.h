#pragma once

// The line icons of the fichela screens that the shared set does not hold, drawn the same way (24 × 24
// strokes, round caps) in any colour and size.
#include <QColor>
#include <QIcon>

namespace fichelas {

enum class FichelaIcon {
  Search,
  Checklist,
  FolderOpen,
  FolderClosed,
  ChevronDown,
  ChevronUp,
  Edit,
  Copy,
  Delete,
  ArrowDropDown,
  Refresh,
};

QIcon fichelaIcon(FichelaIcon icon, const QColor& color, int size);

}  // namespace fichelas
