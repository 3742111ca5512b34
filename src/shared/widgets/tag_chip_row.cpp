/*
 * Shows a list of tags as chips and reports taps without changing the selection itself. setTags
 * stores the new state, syncs the chips by tag, puts them in list order and hides the row when the
 * list is empty. A tap only calls the callback; the highlight moves when the caller passes a new
 * selected tag.
 */
#include "shared/widgets/tag_chip_row.h"

#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"
#include "shared/widgets/chip.h"
#include "shared/widgets/flow_layout.h"

namespace widgets {

using theme::AppTheme;

namespace {

ChipLook lookFor(bool selected) {
  ChipLook look;
  look.font = theme::AppTypography::monoFont(std::nullopt, 10).font();
  look.radius = 4;
  look.horizontalPadding = 6;
  look.verticalPadding = 2;
  if (selected) {
    QColor fill = AppTheme::color(AppTheme::accent);
    fill.setAlphaF(0.12f);
    look.fill = fill;
    look.border = AppTheme::color(AppTheme::accent);
    look.text = QColor::fromRgba(0xFF7A2A0C);
  } else {
    look.fill = AppTheme::color(AppTheme::page);
    look.border = AppTheme::color(AppTheme::line);
    look.text = AppTheme::color(AppTheme::muted);
  }
  return look;
}

}  // namespace

TagChipRow::TagChipRow(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TagChipRow"));
  flow_ = new FlowLayout(6, 4, this);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // The narrower the row, the more lines it wraps into, so its height has to be asked for by
  // width.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  hide();
}

Chip* TagChipRow::chip(const QString& tag) const { return chips_.find(tag); }

void TagChipRow::setTags(const QStringList& tags, std::optional<QString> selectedTag) {
  tags_ = tags;
  // Stored before the sync, because the look callback below reads it. A selected tag missing from
  // the list highlights nothing.
  selected_ = std::move(selectedTag);
  // A chip whose tag is gone leaves later: a tap may be what led here. A repeated tag shows once.
  const QList<Chip*> order = chips_.sync(
      tags, [](const QString& tag) { return tag; },
      [this](const QString& tag) {
        auto* c = new Chip(tag, lookFor(false));
        c->setOnTap([this, tag] {
          // onTap_ is read at the time of the tap, so a callback set or replaced after the chips
          // were made still applies.
          if (onTap_) onTap_(tag);
        });
        flow_->addWidget(c);
        return c;
      },
      [this](Chip* c, const QString& tag) { c->setLook(lookFor(selected_ && *selected_ == tag)); });
  for (int i = 0; i < order.size(); ++i) flow_->moveWidget(order[i], i);
  setVisible(!tags.isEmpty());
  updateGeometry();
}

}  // namespace widgets
