#pragma once

// The line icons of the template screens that the shared set does not have, drawn the same way (24-unit grid,
// round caps and joins) so they sit beside the shared icons without a seam.
#include <QColor>
#include <QIcon>

enum class TemplateIcon { History, Copy, Delete, Refresh };

namespace templateicons {

// Normal and disabled states; the disabled one at 38 % opacity.
QIcon icon(TemplateIcon icon, const QColor& color, int size);

}  // namespace templateicons
