/*
 * Draws the template screens' line icons from inline SVG paths. icon() calls draw() once for the
 * normal colour and once for a fainter disabled one; draw() wraps the paths from shape() in a
 * common SVG header, fills in colour and opacity, and renders the result at the screen's pixel
 * density.
 */
#include "features/templates/presentation/template_icons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSvgRenderer>

namespace templateicons {

namespace {

const char* shape(TemplateIcon icon) {
  switch (icon) {
    case TemplateIcon::History:
      return R"(<path d="M4.5 12a7.5 7.5 0 1 0 2.2-5.3"/><path d="M4.5 4.5v3.8h3.8"/><path d="M12 8v4.4l3 1.9"/>)";
    case TemplateIcon::Copy:
      return R"(<path d="M10 8.5h8.5a1.5 1.5 0 0 1 1.5 1.5v8.5a1.5 1.5 0 0 1-1.5 1.5H10a1.5 1.5 0 0 1-1.5-1.5V10A1.5 1.5 0 0 1 10 8.5z"/>)"
             R"(<path d="M15.5 8.5V5.5A1.5 1.5 0 0 0 14 4H5.5A1.5 1.5 0 0 0 4 5.5V14a1.5 1.5 0 0 0 1.5 1.5h3"/>)";
    case TemplateIcon::Delete:
      return R"(<path d="M4.5 7h15"/><path d="M9.5 7V4.5h5V7"/>)"
             R"(<path d="M6.5 7l.9 12.1a1.5 1.5 0 0 0 1.5 1.4h6.2a1.5 1.5 0 0 0 1.5-1.4L17.5 7"/><path d="M10.3 11v6M13.7 11v6"/>)";
    case TemplateIcon::Refresh:
      return R"(<path d="M19.5 12a7.5 7.5 0 1 1-2.2-5.3"/><path d="M19.5 4.3v4.2h-4.2"/>)";
  }
  return "";
}

QPixmap draw(TemplateIcon icon, const QColor& color, int size) {
  QByteArray svg =
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="@c" stroke-opacity="@o" )"
      R"(stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">)";
  svg += shape(icon);
  svg += "</svg>";
  svg.replace("@c", color.name(QColor::HexRgb).toLatin1());
  // Opacity goes in separately because the #rrggbb name carries no alpha.
  svg.replace("@o", QByteArray::number(color.alphaF(), 'f', 3));
  const QScreen* screen = QGuiApplication::primaryScreen();
  const qreal ratio = screen ? qMax<qreal>(1.0, screen->devicePixelRatio()) : 1.0;
  // Size 18 at a ratio of 1.25 is 22.5 and becomes 23 device pixels; rounding up avoids cutting
  // the edge. The ratio is set on the pixmap only after painting, so the renderer fills all the
  // device pixels.
  QPixmap result(qCeil(size * ratio), qCeil(size * ratio));
  result.fill(Qt::transparent);
  QSvgRenderer renderer(svg);
  QPainter painter(&result);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter);
  painter.end();
  result.setDevicePixelRatio(ratio);
  return result;
}

}  // namespace

QIcon icon(TemplateIcon icon, const QColor& color, int size) {
  QIcon result;
  result.addPixmap(draw(icon, color, size), QIcon::Normal);
  QColor disabled = color;
  // Scales the colour's own alpha: 0.5 becomes 0.19.
  disabled.setAlphaF(color.alphaF() * 0.38f);
  result.addPixmap(draw(icon, disabled, size), QIcon::Disabled);
  return result;
}

}  // namespace templateicons
