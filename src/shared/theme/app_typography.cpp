#include "shared/theme/app_typography.h"

#include <QDirIterator>
#include <QFontDatabase>
#include <QPalette>
#include <QResource>
#include <QThreadPool>
#include <QWidget>

namespace theme {

namespace {

TextStyle makeStyle(const QString& family, std::optional<QColor> color, std::optional<int> fontSize,
                    std::optional<int> fontWeight) {
  return TextStyle{family, color.value_or(QColor::fromRgba(AppTypography::defaultColor)), fontSize,
                   fontWeight};
}

}  // namespace

QFont TextStyle::font() const {
  QFont f;
  f.setFamilies(QStringList{family});
  if (fontSize) f.setPixelSize(*fontSize);
  if (fontWeight) f.setWeight(static_cast<QFont::Weight>(*fontWeight));
  return f;
}

void TextStyle::applyTo(QWidget* widget) const {
  widget->setFont(font());
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  widget->setPalette(palette);
}

QString TextStyle::styleSheet() const {
  QString css = QStringLiteral("font-family: \"%1\";").arg(family);
  if (fontSize) css += QStringLiteral(" font-size: %1px;").arg(*fontSize);
  if (fontWeight) css += QStringLiteral(" font-weight: %1;").arg(*fontWeight);
  css += QStringLiteral(" color: %1;").arg(color.name(QColor::HexRgb));
  return css;
}

TextStyle AppTypography::sansFont(std::optional<QColor> color, std::optional<int> fontSize,
                                  std::optional<int> fontWeight) {
  return makeStyle(sansFamily, color, fontSize, fontWeight);
}

TextStyle AppTypography::monoFont(std::optional<QColor> color, std::optional<int> fontSize,
                                  std::optional<int> fontWeight) {
  return makeStyle(monoFamily, color, fontSize, fontWeight);
}

const TextTheme& AppTypography::textTheme() {
  // Kept on the heap and never destroyed: widgets may still copy styles while the process winds down.
  static const TextTheme* const theme = [] {
    const QColor muted = QColor::fromRgba(0xFF54544C);
    return new TextTheme{
        .displayLarge = monoFont(std::nullopt, 22, 600),
        .displayMedium = monoFont(std::nullopt, 18, 600),
        .displaySmall = monoFont(std::nullopt, 16, 600),
        .headlineMedium = sansFont(std::nullopt, 20, 500),
        .headlineSmall = sansFont(std::nullopt, 18, 500),
        .titleLarge = sansFont(std::nullopt, 16, 500),
        .titleMedium = sansFont(std::nullopt, 14, 500),
        .bodyLarge = sansFont(std::nullopt, 14),
        .bodyMedium = sansFont(std::nullopt, 13),
        .bodySmall = sansFont(muted, 12),
        .labelLarge = sansFont(std::nullopt, 13, 500),
        .labelMedium = monoFont(muted, 11),
        .labelSmall = monoFont(muted, 10),
    };
  }();
  return *theme;
}

namespace {

QStringList addEmbeddedFaces() {
  QStringList families;
  QDirIterator it(QStringLiteral(":/fonts"), QStringList{QStringLiteral("*.ttf")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    // The faces are stored uncompressed in the program's read-only data, which lives as long as the
    // process: handing the font database those bytes in place spares copying about 1.5 MB at every start
    // (only the tables read are paged in).
    const QResource resource(it.next());
    const QByteArray data =
        resource.compressionAlgorithm() == QResource::NoCompression
            ? QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), resource.size())
            : resource.uncompressedData();
    const int id = QFontDatabase::addApplicationFontFromData(data);
    if (id < 0) continue;
    for (const QString& family : QFontDatabase::applicationFontFamilies(id)) {
      if (!families.contains(family)) families.append(family);
    }
  }
  return families;
}

}  // namespace

QStringList AppTypography::registerFonts() {
  // Added once; a caller arriving while another thread adds them waits for it (QFontDatabase itself is
  // thread-safe).
  static const QStringList families = addEmbeddedFaces();
  return families;
}

void AppTypography::startRegisteringFonts() {
  // The global pool: the application object waits for its work before it goes, so a start that fails
  // meanwhile still ends cleanly.
  QThreadPool::globalInstance()->start([] { registerFonts(); });
}

}  // namespace theme
