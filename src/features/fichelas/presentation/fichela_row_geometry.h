#pragma once

// Where everything of a row of the fichelas list is, for the rectangle the view gives the row: the folder
// card, the texts, the tag chips, the buttons and the print pill. The delegate paints and measures by it, the
// view finds what is under the pointer and where a control is by it, so both always agree.
#include <optional>

#include <QFont>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QStringList>

#include "features/fichelas/presentation/fichela_row_parts.h"
#include "features/fichelas/presentation/fichela_rows_model.h"
#include "features/fichelas/presentation/print_actions_pill.h"

namespace fichelas::rowgeometry {

// Spacing of the list and its cards.
constexpr int kSide = 32;       // the list's space at left and right
constexpr int kTop = 16;        // above the first row
constexpr int kFolderGap = 12;  // after each folder
constexpr int kRadius = 12;     // the folder card's corners
constexpr int kChipPadH = 6;    // a tag chip's text from its sides

// Fonts and their line heights, built on first use (they need the application's fonts).
struct Metrics {
  Metrics();
  QFont name, version, title, subtitle, tag, caption;
  int nameHeight, versionHeight, titleHeight, subtitleHeight, captionHeight, chipHeight;
};

const Metrics& metrics();

struct ChipPlace {
  QRect rect;
  int tag;
  bool elided;
};

// Chips of `tags` flowing from `origin` within `width`; each tag once, in order. `height` gets the height.
QList<ChipPlace> flowChips(const QStringList& tags, const QPoint& origin, int width, int* height = nullptr);

// Where everything of a row is, for a row rectangle as the view lays it out.
struct RowGeometry {
  QRect card;     // the folder card's outline as this row draws it (reaching past the row where it goes on)
  QRect content;  // the row's own area inside the card (hover and press fill)
  QRect divider;  // the hairline below the row, or empty
  // fichela rows
  QRect check, icon, name, version;
  QList<ChipPlace> chips;
  QRect edit, duplicate, remove;
  PrintPillGeometry pill;
  // headers
  QRect folderIcon, title, subtitle, chevron;
  // the tag section
  QRect caption;
};

// The first row carries the space above the list.
inline bool isFirst(int row) { return row == 0; }

// Heights of a fichela row's and a header's own area, without the hairline and the gap after a folder.
int fichelaContentHeight(const FichelaListItem& item, int rowWidth);
int headerContentHeight();

RowGeometry geometryOf(const FichelaRowsModel& model, int row, const QRect& rect);

// The pill's controls as parts of a row, both ways.
PillPart pillPartOf(RowPart part);
RowPart rowPartOf(PillPart part);
inline bool isPillPart(RowPart part) { return pillPartOf(part) != PillPart::None; }

// Where a part is in a row laid out as `g` (empty when the row has no such part).
QRect rectOf(const RowGeometry& g, PartRef part);

}  // namespace fichelas::rowgeometry
