#pragma once

// Line icons drawn from small vector shapes kept in the code (no image files to ship), in any colour and
// size.
#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace widgets {

enum class AppIcon {
  OpenInNew,
  Plus,
  Close,
  Label,
  Document,
  Printer,
  Receipt,
  Group,
  Logout,
  Expand,
  PersonAdd,
  PersonRemove,
  Check,
  Delete,
  DateRange,
  History,
  Copy,
  Refresh,
  Search,
  Checklist,
  FolderOpen,
  FolderClosed,
  ChevronDown,
  ChevronUp,
  Edit,
  ArrowDropDown,
};

}  // namespace widgets

namespace appicons {

// A pixmap of `size` logical pixels, drawn for the primary screen's pixel ratio. Both are drawn once per
// (icon, colour, size) and shared afterwards.
QPixmap pixmap(widgets::AppIcon icon, const QColor& color, int size);
// The same as an icon (normal and disabled states; the disabled one at 38 % opacity).
QIcon icon(widgets::AppIcon icon, const QColor& color, int size);

}  // namespace appicons
