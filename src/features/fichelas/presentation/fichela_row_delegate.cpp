/*
 * Measures and paints the rows of the folder list: the tag filter, the folder headers and the
 * fichelas. sizeHint records the viewport width and fills the index's height cache, which
 * remeasure refreshes at that same width for items that changed. paint takes its rectangles from
 * geometryOf, the pointer and keyboard state from the view, and the selection and printing state
 * from the model. A folder's card spans several rows, and each row paints only its own slice of
 * it.
 */
#include "features/fichelas/presentation/fichela_row_delegate.h"

#include <optional>
#include <utility>

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "features/fichelas/presentation/fichela_folder_list.h"
#include "features/fichelas/presentation/fichela_row_geometry.h"
#include "features/fichelas/presentation/fichela_rows_model.h"
#include "features/fichelas/presentation/print_actions_pill.h"
#include "shared/theme/app_theme.h"
#include "shared/widgets/icons.h"

namespace fichelas {

using theme::AppTheme;
using widgets::AppIcon;

using namespace rowgeometry;

namespace {

using Kind = FichelaRowsModel::Kind;

QColor withAlpha(QRgb rgb, double alpha) {
  QColor c = AppTheme::color(rgb);
  // Replaces the alpha of the colour rather than scaling it.
  c.setAlphaF(static_cast<float>(alpha));
  return c;
}

void paintChip(QPainter& painter, const QRect& rect, const QString& text, bool selected, bool hover,
               bool pressed, bool focus) {
  QColor fill = AppTheme::color(AppTheme::page);
  QColor border = AppTheme::color(AppTheme::line);
  QColor ink = AppTheme::color(AppTheme::muted);
  // Selection wins over hover and press, so a selected chip looks the same under the pointer.
  if (selected) {
    fill = withAlpha(AppTheme::accent, 0.12);
    border = AppTheme::color(AppTheme::accent);
    ink = QColor::fromRgba(0xFF7A2A0C);
  } else if (hover || pressed) {
    border = AppTheme::color(AppTheme::muted);
    if (pressed) fill = AppTheme::color(AppTheme::line);
  }
  painter.setPen(QPen(border, 1));
  painter.setBrush(fill);
  // A one-pixel pen is centred on its path, so the half-pixel inset puts the border on whole
  // pixels: a chip from x 10 to 50 has its path from 10.5 to 49.5 and its stroke from 10 to 50.
  painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
  if (focus) {
    painter.setPen(QPen(AppTheme::color(AppTheme::ink), 1.5));
    painter.setBrush(Qt::NoBrush);
    // The ring lies outside the chip, so its border stays visible, and the larger radius follows
    // the wider outline.
    painter.drawRoundedRect(QRectF(rect).adjusted(-1.5, -1.5, 1.5, 1.5), 5, 5);
  }
  painter.setPen(ink);
  // The font must be set before the text is shortened below, because painter.fontMetrics()
  // measures the current one.
  painter.setFont(metrics().tag);
  const QRect textRect = rect.adjusted(kChipPadH, 0, -kChipPadH, 0);
  painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                   painter.fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));
}

// The tag chips of a row (or of the filter), each with its hover, press and keyboard focus.
void paintChips(QPainter& painter, const QList<ChipPlace>& chips, const QStringList& tags,
                const std::optional<QString>& selectedTag, PartRef hover, PartRef pressed, PartRef focus) {
  for (const ChipPlace& chip : chips) {
    // chip.tag is a position in `tags`, so the chips must have been laid out from this same list.
    const QString& tag = tags[chip.tag];
    const PartRef part{RowPart::Tag, chip.tag};
    paintChip(painter, chip.rect, tag, selectedTag == tag, hover == part, pressed == part, focus == part);
  }
}

void drawFocusRing(QPainter& painter, const QRect& rect, int radius) {
  painter.save();
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(AppTheme::color(AppTheme::ink), 1.5));
  // The inset is half the pen width, which keeps the whole ring inside `rect` and so inside the
  // row's clip when `rect` is.
  painter.drawRoundedRect(QRectF(rect).adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
  painter.restore();
}

void paintCheckBox(QPainter& painter, const QRect& area, bool checked, bool focus) {
  const QRectF box(area.left() + 7, area.top() + 2, 18, 18);
  painter.save();
  if (checked) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppTheme::color(AppTheme::accent));
    painter.drawRoundedRect(box, 3, 3);
    // The 14-pixel check is centred in the 18-pixel box: (18 - 14) / 2 = 2.
    painter.drawPixmap(box.topLeft() + QPointF(2, 2), appicons::pixmap(AppIcon::Check, Qt::white, 14));
  } else {
    painter.setPen(QPen(AppTheme::color(AppTheme::muted), 2));
    painter.setBrush(Qt::NoBrush);
    // The two-pixel pen on a path inset by one pixel fills the same 18-pixel box as the checked
    // state, so the box does not change size when toggled.
    painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 2, 2);
  }
  if (focus) {
    painter.setPen(QPen(AppTheme::color(AppTheme::ink), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box.adjusted(-3, -3, 3, 3), 5, 5);
  }
  painter.restore();
}

}  // namespace

// The view is also the parent object, which deletes the delegate with it, so view_ does not
// outlive the view.
FichelaRowDelegate::FichelaRowDelegate(FichelasFolderList* view) : QAbstractItemDelegate(view), view_(view) {}

// Tells whether a height that was already cached came out different. Slots at -1 are skipped, as
// sizeHint measures them when it needs them; so a slot whose height was forgotten beforehand never
// counts as moved.
bool FichelaRowDelegate::remeasure(const FichelaListIndex& index, const QList<int>& items) {
  bool moved = false;
  std::vector<int>& heights = index.heightsAt(width_);
  for (const int i : items) {
    if (i < 0 || i >= static_cast<int>(heights.size())) continue;
    int& cached = heights[static_cast<std::size_t>(i)];
    if (cached < 0) continue;
    const int height = fichelaContentHeight(index.items()[i], width_);
    moved = moved || height != cached;
    cached = height;
  }
  return moved;
}

QSize FichelaRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  const FichelaRowsModel& model = *view_->rows();
  width_ = view_->viewport()->width();
  const int row = index.row();
  const FichelaRowsModel::Row& r = model.row(row);
  int h = 0;
  switch (r.kind) {
    case Kind::Tags: {
      int chips = 0;
      // flowChips is called only for the total height it writes to `chips`; the origin does not
      // matter, but the width must leave out both side margins.
      flowChips(model.filterTags(), QPoint(), width_ - 2 * kSide, &chips);
      h = metrics().captionHeight + 8 + chips + 16;
      break;
    }
    case Kind::Header:
      h = headerContentHeight() + (r.lastInFolder ? 1 + kFolderGap : 1);
      break;
    case Kind::Fichela: {
      // The cache holds the bare content height. The extras for the last row of a folder and for
      // the first and last row of the list are added afterwards, because filtering or folding can
      // change a row's place without changing its content.
      int& cached = model.listIndex().heightsAt(width_)[static_cast<std::size_t>(r.item)];
      if (cached < 0) cached = fichelaContentHeight(model.itemOf(r), width_);
      h = cached + (r.lastInFolder ? 1 + kFolderGap : 1);
      break;
    }
  }
  // Both extras apply when the list has a single row.
  if (isFirst(row)) h += kTop;
  if (row == model.rowCount() - 1) h += bottomPadding_;
  // The width of the hint carries no information, as paint takes the row's width from the
  // viewport.
  return QSize(1, h);
}

void FichelaRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  const FichelaRowsModel& model = *view_->rows();
  const int row = index.row();
  const FichelaRowsModel::Row& r = model.row(row);
  const QRect rect(option.rect.left(), option.rect.top(), view_->viewport()->width(), option.rect.height());
  const RowGeometry g = geometryOf(model, row, rect);
  const bool current = view_->hasFocus() && view_->currentIndex() == index;
  const PartRef hover = view_->hoverIndex_ == index ? view_->hoverPart_ : PartRef{};
  const PartRef pressed = view_->pressIndex_ == index ? view_->pressPart_ : PartRef{};
  // The focused part shows only while keyboardFocus_ is set, so a current row without it gets its
  // tint but no ring.
  const PartRef focus = current && view_->keyboardFocus_ ? view_->keyPart_ : PartRef{};

  painter->save();
  // Needed because the card is drawn whole in every row it spans and would otherwise cover the
  // neighbouring rows.
  painter->setClipRect(rect);
  painter->setRenderHint(QPainter::Antialiasing);
  const Metrics& m = metrics();

  if (r.kind == Kind::Tags) {
    painter->setFont(m.caption);
    painter->setPen(AppTheme::color(AppTheme::muted));
    painter->drawText(g.caption, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("FILTRAR POR TAG"));
    paintChips(*painter, g.chips, model.filterTags(), model.selectedTag(), hover, pressed, focus);
    // Tab lands here first when there are tags: the row shows it has the focus before any chip is chosen.
    if (current && view_->keyboardFocus_ && focus.part == RowPart::None) {
      QRect area = g.caption;
      for (const ChipPlace& chip : g.chips) area = area.united(chip.rect);
      drawFocusRing(*painter, area.adjusted(-6, -4, 6, 4), 6);
    }
    painter->restore();
    return;
  }

  // The card: paper with a hairline border and rounded corners, drawn whole and clipped to this row.
  painter->setPen(QPen(AppTheme::color(AppTheme::line), 1));
  painter->setBrush(AppTheme::color(AppTheme::paper));
  painter->drawRoundedRect(QRectF(g.card).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
  painter->setPen(Qt::NoPen);
  // Fills inside the card keep its rounded corners.
  QPainterPath inside;
  // One pixel inside the card, with the radius reduced by as much, so that fills leave the border
  // uncovered.
  inside.addRoundedRect(QRectF(g.card).adjusted(1, 1, -1, -1), kRadius - 1, kRadius - 1);

  auto fill = [&](const QColor& color) {
    painter->save();
    // Intersecting keeps the row's clip in force; replacing it would let a fill run into other
    // rows.
    painter->setClipPath(inside, Qt::IntersectClip);
    painter->fillRect(g.content, color);
    painter->restore();
  };

  if (r.kind == Kind::Header) {
    const QString& templateId = model.folders()[r.folder].templateId;
    const bool open = model.isExpanded(templateId);
    if (pressed.part == RowPart::Header) {
      fill(withAlpha(AppTheme::ink, 0.12));
    } else if (hover.part == RowPart::Header) {
      fill(withAlpha(AppTheme::ink, 0.04));
    }
    // Laid over the hover or press tint rather than instead of it, so a current header still
    // reacts to the pointer.
    if (current) fill(withAlpha(AppTheme::accent, 0.06));
    if (!g.divider.isEmpty()) painter->fillRect(g.divider, AppTheme::color(AppTheme::line));
    painter->drawPixmap(g.folderIcon.topLeft() + QPoint(1, 1),
                        appicons::pixmap(open ? AppIcon::FolderOpen : AppIcon::FolderClosed,
                                         AppTheme::color(AppTheme::accent), 22));
    painter->drawPixmap(g.chevron.topLeft(),
                        appicons::pixmap(open ? AppIcon::ChevronUp : AppIcon::ChevronDown,
                                         AppTheme::color(AppTheme::muted), 20));
    painter->setFont(m.title);
    painter->setPen(AppTheme::color(AppTheme::ink));
    painter->drawText(
        g.title, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(m.title).elidedText(model.folderTitle(r.folder), Qt::ElideRight, g.title.width()));
    painter->setFont(m.subtitle);
    painter->setPen(AppTheme::color(AppTheme::muted));
    painter->drawText(g.subtitle, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(m.subtitle)
                          .elidedText(model.folderSubtitle(r.folder), Qt::ElideRight, g.subtitle.width()));
    if (focus.part == RowPart::Header) drawFocusRing(*painter, g.content.adjusted(2, 2, -2, -2), 10);
    painter->restore();
    return;
  }

  const FichelaListItem& item = model.itemOf(r);
  const bool selecting = model.selectionMode();
  const bool checked = selecting && model.isSelected(item.fichela.id);
  // In selection mode the whole row is tinted for any part under the pointer except a tag, since a
  // chip shows its own hover and press. Outside it, the buttons and the pill show theirs.
  if (selecting && pressed.part != RowPart::None && pressed.part != RowPart::Tag) {
    fill(withAlpha(AppTheme::ink, 0.10));
  } else if (selecting && hover.part != RowPart::None && hover.part != RowPart::Tag) {
    fill(withAlpha(AppTheme::ink, 0.04));
  }
  if (current) fill(withAlpha(AppTheme::accent, 0.06));
  if (!g.divider.isEmpty()) painter->fillRect(g.divider, AppTheme::color(AppTheme::line));

  if (selecting) paintCheckBox(*painter, g.check, checked, focus.part == RowPart::Check);
  painter->drawPixmap(g.icon.topLeft() + QPoint(1, 1),
                      appicons::pixmap(AppIcon::Document, AppTheme::color(AppTheme::muted), 20));
  painter->setFont(m.name);
  painter->setPen(AppTheme::color(AppTheme::ink));
  // Cut in the middle, as names are everywhere else: two names that differ only at their end (a copy's
  // " (cópia)", a lot number) still read apart.
  painter->drawText(g.name, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(m.name).elidedText(fichelaRowName(item), Qt::ElideMiddle, g.name.width()));
  painter->setFont(m.version);
  painter->setPen(AppTheme::color(AppTheme::muted));
  painter->drawText(g.version, Qt::AlignLeft | Qt::AlignVCenter,
                    fichelaRowVersion(item));
  paintChips(*painter, g.chips, item.fichela.tags, model.selectedTag(), hover, pressed, focus);

  if (!selecting) {
    const bool printing = model.isPrinting(item.fichela.id);
    // Edit, duplicate and delete differ only in part, place and icon, so one loop draws them. In
    // selection mode they and the print pill are left out.
    const std::pair<RowPart, std::pair<QRect, AppIcon>> buttons[] = {
        {RowPart::Edit, {g.edit, AppIcon::Edit}},
        {RowPart::Duplicate, {g.duplicate, AppIcon::Copy}},
        {RowPart::Delete, {g.remove, AppIcon::Delete}},
    };
    for (const auto& [part, look] : buttons) {
      const auto& [box, icon] = look;
      if (pressed.part == part || hover.part == part) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(withAlpha(AppTheme::ink, pressed.part == part ? 0.12 : 0.06));
        painter->drawEllipse(QRectF(box));
      }
      // QRect::center() rounds down for an even size: in a box 32 pixels wide starting at 0 it is
      // 15, and 15 - 8 = 7 = (32 - 18) / 2. Subtracting half the icon, 9, would put it one pixel
      // off.
      painter->drawPixmap(box.center() - QPoint(8, 8),
                          appicons::pixmap(icon, AppTheme::color(AppTheme::muted), 18));
      // Half the height as radius makes the ring round, like the hover disc under it.
      if (focus.part == part) drawFocusRing(*painter, box, box.height() / 2);
    }
    PrintPillLook pill;
    pill.hover = pillPartOf(hover.part);
    pill.pressed = pillPartOf(pressed.part);
    pill.focus = pillPartOf(focus.part);
    pill.printing = printing;
    // The delegate keeps no animation state: the angle is read from the view at each paint, so the
    // ring turns only when the view changes it and repaints the row.
    pill.ringAngle = view_->ringAngle_;
    paintPrintPill(*painter, g.pill, pill);
  }
  painter->restore();
}

}  // namespace fichelas
