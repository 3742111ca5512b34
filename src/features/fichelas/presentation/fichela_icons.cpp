/*
 * Builds icons from inline SVG outlines: a shape is picked by enum value, wrapped in a shared 24
 * by 24 stroke style, coloured by text substitution and rasterised to a pixmap. Each icon gets a
 * normal and a dimmed pixmap, both drawn at call time, so a new colour or screen scale needs a new
 * icon.
 */
#include "features/fichelas/presentation/fichela_icons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSvgRenderer>
#include <QtMath>

namespace fichelas {

namespace {

// Returns only the inner elements; stroke, caps and view box come from the wrapper in render(). A
// shape may carry the @c placeholder itself, as the filled arrow does.
const char* shape(FichelaIcon icon) {
  switch (icon) {
    case FichelaIcon::Search:
      return R"(<circle cx="10.5" cy="10.5" r="6"/><path d="M15 15l5 5"/>)";
    case FichelaIcon::Checklist:
      return R"(<path d="M3.5 6.5l1.8 1.8 3.2-3.3M3.5 14.5l1.8 1.8 3.2-3.3"/><path d="M12 7h8.5M12 15h8.5"/>)";
    case FichelaIcon::FolderOpen:
      return R"(<path d="M3.5 18.5V6a1 1 0 0 1 1-1h4.5l2 2h7.5a1 1 0 0 1 1 1v2.5"/>)"
             R"(<path d="M3.5 18.5l2.6-7.3a1 1 0 0 1 .9-.7h14a.8.8 0 0 1 .8 1.1l-2.4 6.9H3.5z"/>)";
    case FichelaIcon::FolderClosed:
      return R"(<path d="M3.5 6a1 1 0 0 1 1-1h4.5l2 2h8.5a1 1 0 0 1 1 1v10.5a1 1 0 0 1-1 1h-15a1 1 0 0 1-1-1z"/>)";
    case FichelaIcon::ChevronDown:
      return R"(<path d="M7 10l5 5 5-5"/>)";
    case FichelaIcon::ChevronUp:
      return R"(<path d="M7 14l5-5 5 5"/>)";
    case FichelaIcon::Edit:
      return R"(<path d="M4 20h4L19 9a2.1 2.1 0 0 0-3-3L5 17z"/><path d="M14 8l2.5 2.5"/>)";
    case FichelaIcon::Copy:
      return R"(<path d="M9 9h10.5v11.5H9z"/><path d="M15 9V4.5H4.5V15H9"/>)";
    case FichelaIcon::Delete:
      return R"(<path d="M4.5 7h15"/><path d="M9.5 7V4.5h5V7"/><path d="M6.5 7l1 13h9l1-13"/>)"
             R"(<path d="M10.5 11v5.5M13.5 11v5.5"/>)";
    case FichelaIcon::ArrowDropDown:
      return R"(<path d="M7.5 10l4.5 4.5 4.5-4.5z" fill="@c"/>)";
    case FichelaIcon::Refresh:
      return R"(<path d="M19.5 12a7.5 7.5 0 1 1-2.2-5.3"/><path d="M19.5 4.5v4.5H15"/>)";
  }
  return "";
}

QPixmap render(FichelaIcon icon, const QColor& color, int size) {
  QByteArray svg =
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="@c" stroke-opacity="@o" )"
      R"(stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">)";
  // The shape must be appended before the replacements below, or an @c inside it would stay in the
  // markup.
  svg += shape(icon);
  svg += "</svg>";
  svg.replace("@c", color.name(QColor::HexRgb).toLatin1());
  // The HexRgb name drops alpha, so it travels separately as a three-decimal stroke opacity: 0.38
  // becomes "0.380".
  svg.replace("@o", QByteArray::number(color.alphaF(), 'f', 3));
  const QScreen* screen = QGuiApplication::primaryScreen();
  const qreal ratio = screen ? qMax<qreal>(1.0, screen->devicePixelRatio()) : 1.0;
  // Rounded up to whole device pixels: size 18 at ratio 1.25 gives 22.5, hence 23.
  QPixmap pixmap(qCeil(size * ratio), qCeil(size * ratio));
  pixmap.fill(Qt::transparent);
  QSvgRenderer renderer(svg);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter);
  painter.end();
  // Set after painting, so the drawing above works in raw pixels.
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

}  // namespace

QIcon fichelaIcon(FichelaIcon icon, const QColor& color, int size) {
  QIcon result;
  result.addPixmap(render(icon, color, size), QIcon::Normal);
  QColor disabled = color;
  // Scales the colour's own alpha, so 0.5 becomes 0.19.
  disabled.setAlphaF(color.alphaF() * 0.38);
  result.addPixmap(render(icon, disabled, size), QIcon::Disabled);
  return result;
}

}  // namespace fichelas
