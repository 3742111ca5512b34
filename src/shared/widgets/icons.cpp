/*
 * Turns an icon value, a colour and a size into a QPixmap or QIcon drawn from SVG paths held in
 * the code. A request first looks in a cache; on a miss, shape gives the paths, svg wraps them in
 * a coloured document and render draws it at the screen's pixel ratio. icon builds on pixmap for
 * its normal and its disabled picture, so a new icon can add entries to both caches. The caches
 * are static tables without a lock, and pixmaps belong to the GUI thread, so both functions are to
 * be called there.
 */
#include "shared/widgets/icons.h"

#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>

namespace appicons {

using widgets::AppIcon;

namespace {

// Shapes on a 24 × 24 grid, stroked with round caps and joins.
const char* shape(AppIcon icon) {
  // A new icon needs its own case here, with coordinates inside the 24 × 24 view box.
  switch (icon) {
    case AppIcon::OpenInNew:
      return R"(<path d="M14 4h6v6"/><path d="M20 4l-8.5 8.5"/>)"
             R"(<path d="M18 13.5V19a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5.5"/>)";
    case AppIcon::Plus:
      return R"(<path d="M12 5v14M5 12h14"/>)";
    case AppIcon::Close:
      return R"(<path d="M6.5 6.5l11 11M17.5 6.5l-11 11"/>)";
    case AppIcon::Label:
      return R"(<path d="M4 6.5h11.2l4.8 5.5-4.8 5.5H4z"/>)";
    case AppIcon::Document:
      return R"(<path d="M6 3.5h8l4 4v13H6z"/><path d="M14 3.5v4h4"/><path d="M9 12h6M9 16h6"/>)";
    case AppIcon::Printer:
      return R"(<path d="M7 9V4h10v5"/><path d="M7 17H4.5a1 1 0 0 1-1-1v-6a1 1 0 0 1 1-1h15a1 1 0 0 1 1 1v6a1 1 0 0 1-1 1H17"/>)"
             R"(<path d="M7 14h10v6H7z"/>)";
    case AppIcon::Receipt:
      return R"(<path d="M6 3.5h12v17l-2-1.5-2 1.5-2-1.5-2 1.5-2-1.5-2 1.5z"/><path d="M9 8.5h6M9 12.5h6"/>)";
    case AppIcon::Group:
      return R"(<circle cx="9" cy="8" r="3"/><path d="M3 19c0-3.3 2.7-5 6-5s6 1.7 6 5"/>)"
             R"(<path d="M15.5 5.2a3 3 0 0 1 0 5.6"/><path d="M17.5 14.3c2 .6 3.5 2.1 3.5 4.7"/>)";
    case AppIcon::Logout:
      return R"(<path d="M10 4H5.5a1 1 0 0 0-1 1v14a1 1 0 0 0 1 1H10"/><path d="M15 8l4 4-4 4"/><path d="M19 12H9.5"/>)";
    case AppIcon::Expand:
      return R"(<path d="M8 9.5l4-4 4 4M8 14.5l4 4 4-4"/>)";
    case AppIcon::PersonAdd:
      return R"(<circle cx="9" cy="8" r="3.5"/><path d="M2.5 20c0-3.6 2.9-6 6.5-6s6.5 2.4 6.5 6"/>)"
             R"(<path d="M19 8v6M16 11h6"/>)";
    case AppIcon::PersonRemove:
      return R"(<circle cx="9" cy="8" r="3.5"/><path d="M2.5 20c0-3.6 2.9-6 6.5-6s6.5 2.4 6.5 6"/>)"
             R"(<path d="M16 11h6"/>)";
    case AppIcon::Check:
      return R"(<path d="M5 12.5l4.5 4.5L19 7.5"/>)";
    case AppIcon::Delete:
      return R"(<path d="M4.5 6.5h15"/><path d="M9.5 6.5V4.5h5v2"/>)"
             R"(<path d="M6.5 6.5l1 13a1 1 0 0 0 1 1h7a1 1 0 0 0 1-1l1-13"/><path d="M10.5 10.5v6M13.5 10.5v6"/>)";
    case AppIcon::DateRange:
      return R"(<rect x="3.5" y="5" width="17" height="15" rx="1.5"/><path d="M3.5 9.5h17M8 3v4M16 3v4"/>)"
             R"(<path d="M7.5 13h2M11 13h2M14.5 13h2M7.5 16.5h2M11 16.5h2"/>)";
    case AppIcon::History:
      return R"(<path d="M4.5 12a7.5 7.5 0 1 0 2.2-5.3"/><path d="M4.5 4.5v3.8h3.8"/><path d="M12 8v4.4l3 1.9"/>)";
    case AppIcon::Copy:
      return R"(<path d="M10 8.5h8.5a1.5 1.5 0 0 1 1.5 1.5v8.5a1.5 1.5 0 0 1-1.5 1.5H10a1.5 1.5 0 0 1-1.5-1.5V10A1.5 1.5 0 0 1 10 8.5z"/>)"
             R"(<path d="M15.5 8.5V5.5A1.5 1.5 0 0 0 14 4H5.5A1.5 1.5 0 0 0 4 5.5V14a1.5 1.5 0 0 0 1.5 1.5h3"/>)";
    case AppIcon::Refresh:
      return R"(<path d="M19.5 12a7.5 7.5 0 1 1-2.2-5.3"/><path d="M19.5 4.3v4.2h-4.2"/>)";
    case AppIcon::Search:
      return R"(<circle cx="10.5" cy="10.5" r="6"/><path d="M15 15l5 5"/>)";
    case AppIcon::Checklist:
      return R"(<path d="M3.5 6.5l1.8 1.8 3.2-3.3M3.5 14.5l1.8 1.8 3.2-3.3"/><path d="M12 7h8.5M12 15h8.5"/>)";
    case AppIcon::FolderOpen:
      return R"(<path d="M3.5 18.5V6a1 1 0 0 1 1-1h4.5l2 2h7.5a1 1 0 0 1 1 1v2.5"/>)"
             R"(<path d="M3.5 18.5l2.6-7.3a1 1 0 0 1 .9-.7h14a.8.8 0 0 1 .8 1.1l-2.4 6.9H3.5z"/>)";
    case AppIcon::FolderClosed:
      return R"(<path d="M3.5 6a1 1 0 0 1 1-1h4.5l2 2h8.5a1 1 0 0 1 1 1v10.5a1 1 0 0 1-1 1h-15a1 1 0 0 1-1-1z"/>)";
    case AppIcon::ChevronDown:
      return R"(<path d="M7 10l5 5 5-5"/>)";
    case AppIcon::ChevronUp:
      return R"(<path d="M7 14l5-5 5 5"/>)";
    case AppIcon::Edit:
      return R"(<path d="M4 20h4L19 9a2.1 2.1 0 0 0-3-3L5 17z"/><path d="M14 8l2.5 2.5"/>)";
    case AppIcon::ArrowDropDown:
      // Filled: "@c" is replaced with the colour like the stroke.
      return R"(<path d="M7.5 10l4.5 4.5 4.5-4.5z" fill="@c"/>)";
  }
  // Reached for a value without a case: the document then has no shapes and the picture stays
  // transparent.
  return "";
}

// Builds the document with two marks, "@c" and "@o", and fills them in after the shape has been
// added, so that marks inside the shape are replaced too.
QByteArray svg(AppIcon icon, const QColor& color) {
  QByteArray text =
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="@c" stroke-opacity="@o" )"
      R"(stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">)";
  text += shape(icon);
  text += "</svg>";
  // HexRgb drops the alpha, so the stroke's opacity goes in separately: red with an alpha of 128
  // gives "#ff0000" and "0.502".
  text.replace("@c", color.name(QColor::HexRgb).toLatin1());
  text.replace("@o", QByteArray::number(color.alphaF(), 'f', 3));
  return text;
}

qreal pixelRatio() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Without a screen, or with a ratio below 1, the picture is drawn at a ratio of 1.
  return screen ? qMax<qreal>(1.0, screen->devicePixelRatio()) : 1.0;
}

QPixmap render(AppIcon icon, const QColor& color, int size, qreal ratio) {
  // Sized in device pixels and rounded up: 18 at a ratio of 1.25 is 22.5, so 23.
  QPixmap result(qCeil(size * ratio), qCeil(size * ratio));
  result.fill(Qt::transparent);
  QSvgRenderer renderer(svg(icon, color));
  QPainter painter(&result);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter);
  painter.end();
  // Set only after the painting, which works in device pixels; from here on a 24 pixel picture at
  // a ratio of 1.5 counts as 16 wide.
  result.setDevicePixelRatio(ratio);
  return result;
}

// Each (icon, colour, size, pixel ratio) is drawn once: the screens ask for the same few dozen again and
// again. Pixmaps and icons are shared copies, so the cache costs one image per entry; the screens use far
// fewer entries than the bound, which only guards against a caller that varies colours endlessly.
struct Key {
  int icon;
  // Holds the alpha as well, so the faded picture of a disabled icon gets an entry of its own.
  QRgb color;
  int size;
  qreal ratio;
  friend bool operator==(const Key&, const Key&) = default;
};
// QHash finds this through the key's namespace. Equal keys have to hash alike, so it may use only
// fields that the comparison uses too.
size_t qHash(const Key& k, size_t seed = 0) { return qHashMulti(seed, k.icon, k.color, k.size, k.ratio); }

// The bound holds for each cache by itself, pixmaps and icons apart.
constexpr qsizetype kMaxEntries = 256;

template <typename V>
class Cache {
 public:
  template <typename Make>
  V get(const Key& key, Make make) {
    if (auto it = entries_.constFind(key); it != entries_.constEnd()) return *it;
    // A full table is emptied as a whole, with no record of which entry is oldest; pictures
    // already handed out are copies and stay valid.
    if (entries_.size() >= kMaxEntries) entries_.clear();
    return *entries_.insert(key, make());
  }

 private:
  QHash<Key, V> entries_;
};

}  // namespace

QPixmap pixmap(AppIcon icon, const QColor& color, int size) {
  static Cache<QPixmap> cache;
  // Read once, so that the key and the drawing use the same ratio.
  const qreal ratio = pixelRatio();
  return cache.get(Key{static_cast<int>(icon), color.rgba(), size, ratio},
                   [&] { return render(icon, color, size, ratio); });
}

QIcon icon(AppIcon icon, const QColor& color, int size) {
  static Cache<QIcon> cache;
  return cache.get(Key{static_cast<int>(icon), color.rgba(), size, pixelRatio()}, [&] {
    QIcon result;
    result.addPixmap(pixmap(icon, color, size), QIcon::Normal);
    QColor disabled = color;
    // The disabled picture has 38 % of the colour's own alpha: 0.5 becomes 0.19.
    disabled.setAlphaF(color.alphaF() * 0.38f);
    result.addPixmap(pixmap(icon, disabled, size), QIcon::Disabled);
    return result;
  });
}

}  // namespace appicons
