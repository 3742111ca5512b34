/*
 * Turns a row's kind, its texts and the rectangle the view gives it into the places of its parts.
 * Heights are measured from the item and the row's width, and geometryOf then lays the parts out
 * in a rectangle of that height, so both must add up the same paddings and gaps. Chips wrap by
 * flowChips in both steps, which keeps the measured height and the painted lines equal. Fonts,
 * line heights and tag widths are kept in function statics, so laying out a row again costs
 * little.
 */
#include "features/fichelas/presentation/fichela_row_geometry.h"

#include <utility>

#include <QFontMetrics>
#include <QHash>

#include "shared/theme/app_typography.h"

namespace fichelas::rowgeometry {

namespace {

using Kind = FichelaRowsModel::Kind;

constexpr int kRowPadLeft = 12;   // inside a fichela row
constexpr int kRowPadRight = 14;  //
constexpr int kRowPadV = 10;      //
constexpr int kRowGap = 10;       // between the row's columns
constexpr int kCheckWidth = 32;   // the check box, or the blank in its place
constexpr int kIconSize = 22;     // the document icon's box
constexpr int kButton = 30;       // edit, duplicate, delete
constexpr int kButtonGap = 2;     //
constexpr int kHeaderPadH = 16;
constexpr int kHeaderPadV = 12;
// Keeps the pill and its padding inside the row even when name and version together are shorter.
constexpr int kMinRowHeight = PrintPillGeometry::height + 2 * kRowPadV;

constexpr int kChipGapH = 6;
constexpr int kChipGapV = 4;

// Measuring text is the costly part of a layout, so each tag's width is kept by its text, without
// the chip's padding.
int tagTextWidth(const QString& tag) {
  static QHash<QString, int> widths;
  if (auto it = widths.constFind(tag); it != widths.constEnd()) return *it;
  // Emptied whole once past 4096 tags, which bounds the memory; a dropped tag is just measured
  // again.
  if (widths.size() > 4096) widths.clear();
  static const QFontMetrics fm(metrics().tag);
  return *widths.insert(tag, fm.horizontalAdvance(tag));
}

// The quick sum counts repeated tags too, so it can only be too wide; flowChips, which skips them,
// then decides.
int chipsHeight(const QStringList& tags, int width) {
  if (tags.isEmpty()) return 0;
  // Most rows fit on one line: add the widths before laying them out.
  int sum = 0;
  for (const QString& tag : tags) sum += tagTextWidth(tag) + 2 * kChipPadH + kChipGapH;
  // The last chip has no gap after it. Two tags of 40 px text sum to 2 * (40 + 12 + 6) = 116, so
  // they need 110 px for one line, the same limit flowChips wraps at.
  if (sum - kChipGapH <= width) return metrics().chipHeight;
  int height = 0;
  flowChips(tags, QPoint(), width, &height);
  return height;
}

int cardLeft(const QRect& rect) { return rect.left() + kSide; }
// QRect::right() is the last pixel inside, so widths between the two edges are right - left + 1.
int cardRight(const QRect& rect) { return rect.right() - kSide; }

// What is left for the texts once the card's two border pixels, the columns before them (86 px)
// and the buttons and pill after them are taken off. geometryOf places those columns with the same
// constants; a column changed in one place only would make the texts overlap the edit button or
// wrap the chips at another width than measured.
int textColumnWidth(int rowWidth) {
  const int inner = rowWidth - 2 * kSide - 2;
  const int left = kRowPadLeft + kCheckWidth + kRowGap + kIconSize + kRowGap;
  const int right =
      kRowPadRight + PrintPillGeometry::width() + kButtonGap + 3 * kButton + 2 * kButtonGap + kRowGap;
  return qMax(40, inner - left - right);
}

// One table serves both lookups, so a new pill control needs a single entry here to be known in
// both directions.
constexpr std::pair<RowPart, PillPart> kPillParts[] = {
    {RowPart::PrintOne, PillPart::PrintOne}, {RowPart::Print5, PillPart::Print5},
    {RowPart::Print10, PillPart::Print10},   {RowPart::Print20, PillPart::Print20},
    {RowPart::More, PillPart::More},
};

}  // namespace

Metrics::Metrics() {
  const theme::TextTheme& t = theme::AppTypography::textTheme();
  name = t.titleMedium.font();
  version = t.labelMedium.font();
  title = t.titleLarge.font();
  subtitle = t.labelMedium.font();
  tag = theme::AppTypography::monoFont(std::nullopt, 10).font();
  caption = theme::AppTypography::monoFont(std::nullopt, 11, 500).font();
  nameHeight = QFontMetrics(name).height();
  versionHeight = QFontMetrics(version).height();
  titleHeight = QFontMetrics(title).height();
  subtitleHeight = QFontMetrics(subtitle).height();
  captionHeight = QFontMetrics(caption).height();
  chipHeight = QFontMetrics(tag).height() + 4;
}

// The single instance lasts as long as the program, so measuring and painting use the same fonts.
const Metrics& metrics() {
  static const Metrics m;
  return m;
}

QList<ChipPlace> flowChips(const QStringList& tags, const QPoint& origin, int width, int* height) {
  QList<ChipPlace> out;
  const int h = metrics().chipHeight;
  int x = 0;
  int y = 0;
  for (int i = 0; i < tags.size(); ++i) {
    if (tags.indexOf(tags[i]) != i) continue;  // a repeated tag shows once
    int w = tagTextWidth(tags[i]) + 2 * kChipPadH;
    const bool elided = w > width;
    // A chip too wide for the line is cut to it, but not below 24 px, so in a narrower column it
    // reaches past the edge.
    w = qMin(w, qMax(24, width));
    // Only a chip that is not first on its line wraps, or one wider than the line would leave an
    // empty line above it. In 100 px, chips of 60, 50 and 30 give 66 + 50 > 100, so the second
    // starts a new line and the third follows it at x = 56.
    if (x > 0 && x + w > width) {
      x = 0;
      y += h + kChipGapV;
    }
    // The position in `tags` is kept, not the one in the result, since skipped repeats make the
    // two differ.
    out.append(ChipPlace{QRect(origin.x() + x, origin.y() + y, w, h), i, elided});
    x += w + kChipGapH;
  }
  if (height) *height = out.isEmpty() ? 0 : y + h;
  return out;
}

// The 2 px before the version and the 4 px before the chips are repeated in geometryOf and must
// change together with it.
int fichelaContentHeight(const FichelaListItem& item, int rowWidth) {
  const Metrics& m = metrics();
  int h = kRowPadV + m.nameHeight + 2 + m.versionHeight + kRowPadV;
  if (!item.fichela.tags.isEmpty()) h += 4 + chipsHeight(item.fichela.tags, textColumnWidth(rowWidth));
  return qMax(h, kMinRowHeight);
}

// The leading 1 is the card's top border; 24 is the folder icon's side, the least the middle may
// take.
int headerContentHeight() {
  const Metrics& m = metrics();
  return 1 + kHeaderPadV + qMax(24, m.titleHeight + 1 + m.subtitleHeight) + kHeaderPadV;
}

RowGeometry geometryOf(const FichelaRowsModel& model, int row, const QRect& rect) {
  RowGeometry g;
  const FichelaRowsModel::Row& r = model.row(row);
  const Metrics& m = metrics();
  const int top = rect.top() + (isFirst(row) ? kTop : 0);
  const int left = cardLeft(rect);
  const int right = cardRight(rect);

  if (r.kind == Kind::Tags) {
    g.caption = QRect(left, top, right - left + 1, m.captionHeight);
    g.chips = flowChips(model.filterTags(), QPoint(left, g.caption.bottom() + 1 + 8), right - left + 1);
    return g;
  }

  if (r.kind == Kind::Header) {
    const int height = headerContentHeight();
    // A header is marked last in its folder only when the folder is closed.
    const bool open = !r.lastInFolder;
    // An open folder's card runs 24 px past the row, so its rounded bottom corners fall outside
    // it; a closed one ends with one pixel of border under the content.
    g.card = QRect(left, top, right - left + 1, open ? rect.bottom() - top + 1 + 2 * kRadius : height + 1);
    g.content = QRect(left + 1, top + 1, right - left - 1, height - 1);
    if (open) g.divider = QRect(left + 1, top + height, right - left - 1, 1);
    const int textLeft = left + 1 + kHeaderPadH + 24 + 12;
    const int midY = top + height / 2;
    g.folderIcon = QRect(left + 1 + kHeaderPadH, midY - 12, 24, 24);
    g.chevron = QRect(right - kHeaderPadH - 20, midY - 10, 20, 20);
    const int textWidth = g.chevron.left() - 12 - textLeft;
    const int textTop = midY - (m.titleHeight + 1 + m.subtitleHeight) / 2;
    g.title = QRect(textLeft, textTop, textWidth, m.titleHeight);
    g.subtitle = QRect(textLeft, textTop + m.titleHeight + 1, textWidth, m.subtitleHeight);
    return g;
  }

  const FichelaListItem& item = model.itemOf(r);
  const int height = fichelaContentHeight(item, rect.width());
  // Starts 24 px above the row to keep the top corners out of it. The last row's card ends one
  // border pixel below its content, leaving out the gap after the folder; the others run 24 px
  // below too.
  g.card = QRect(left, rect.top() - 2 * kRadius, right - left + 1,
                 r.lastInFolder ? height + 2 * kRadius + 1 : rect.height() + 4 * kRadius);
  g.content = QRect(left + 1, top, right - left - 1, height);
  if (!r.lastInFolder)
    g.divider = QRect(left + 1 + kCheckWidth + 56, top + height, right - left - 57 - kCheckWidth, 1);

  const int x0 = left + 1 + kRowPadLeft;
  // Placed whether or not selection mode is on, so the texts do not shift when it changes.
  g.check = QRect(x0, top + kRowPadV, kCheckWidth, 22);
  g.icon = QRect(x0 + kCheckWidth + kRowGap, top + kRowPadV, kIconSize, kIconSize);
  const int textLeft = g.icon.right() + 1 + kRowGap;
  const int textWidth = textColumnWidth(rect.width());
  g.name = QRect(textLeft, top + kRowPadV, textWidth, m.nameHeight);
  g.version = QRect(textLeft, g.name.bottom() + 1 + 2, textWidth, m.versionHeight);
  if (!item.fichela.tags.isEmpty())
    g.chips = flowChips(item.fichela.tags, QPoint(textLeft, g.version.bottom() + 1 + 4), textWidth);

  const int midY = top + height / 2;
  // Pill and buttons are placed from the right edge inwards: with 14 px free inside the border,
  // delete, duplicate and edit start 32, 64 and 96 px left of the pill.
  const int pillLeft = right - 1 - kRowPadRight - PrintPillGeometry::width() + 1;
  g.pill = PrintPillGeometry::at(QPoint(pillLeft, midY - PrintPillGeometry::height / 2));
  g.remove = QRect(pillLeft - kButtonGap - kButton, midY - kButton / 2, kButton, kButton);
  g.duplicate = g.remove.translated(-(kButton + kButtonGap), 0);
  g.edit = g.duplicate.translated(-(kButton + kButtonGap), 0);
  return g;
}

PillPart pillPartOf(RowPart part) {
  for (const auto& [row, pill] : kPillParts)
    if (row == part) return pill;
  return PillPart::None;
}

RowPart rowPartOf(PillPart part) {
  for (const auto& [row, pill] : kPillParts)
    if (pill == part) return row;
  return RowPart::None;
}

QRect rectOf(const RowGeometry& g, PartRef part) {
  switch (part.part) {
    case RowPart::Header:
      return g.content;
    case RowPart::Check:
      return g.check;
    case RowPart::Name:
      return g.name;
    case RowPart::Tag:
      // Looked up by the tag's position; in the tags a, b, a position 2 has no chip and gives an
      // empty rectangle.
      for (const ChipPlace& chip : g.chips)
        if (chip.tag == part.tag) return chip.rect;
      return {};
    case RowPart::Edit:
      return g.edit;
    case RowPart::Duplicate:
      return g.duplicate;
    case RowPart::Delete:
      return g.remove;
    default:
      return isPillPart(part.part) ? g.pill.rect(pillPartOf(part.part)) : QRect();
  }
}

}  // namespace fichelas::rowgeometry
