#include "shared/widgets/tag_chip_row.h"

#include <QSet>

#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"
#include "shared/widgets/chip.h"
#include "shared/widgets/flow_layout.h"

namespace {

ChipLook lookFor(bool selected) {
  ChipLook look;
  look.font = AppTypography::monoFont(std::nullopt, 10).font();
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
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  hide();
}

Chip* TagChipRow::chip(const QString& tag) const {
  const auto it = chips_.find(tag);
  return it == chips_.end() ? nullptr : it->second;
}

void TagChipRow::setTags(const QStringList& tags, std::optional<QString> selectedTag) {
  tags_ = tags;
  selected_ = std::move(selectedTag);
  // Drop chips whose tag is gone (later: a tap may be what led here).
  for (auto it = chips_.begin(); it != chips_.end();) {
    if (!tags.contains(it->first)) {
      flow_->removeWidget(it->second);
      it->second->hide();
      it->second->deleteLater();
      it = chips_.erase(it);
    } else {
      ++it;
    }
  }
  int index = 0;
  QSet<QString> placed;
  for (const QString& tag : tags) {
    if (placed.contains(tag)) continue;  // a repeated tag shows once
    placed.insert(tag);
    Chip* c = nullptr;
    if (auto it = chips_.find(tag); it != chips_.end()) {
      c = it->second;
    } else {
      c = new Chip(tag, lookFor(false));
      connect(c, &Chip::clicked, this, [this, tag] {
        if (onTap_) onTap_(tag);
      });
      chips_.emplace(tag, c);
      flow_->addWidget(c);
    }
    flow_->moveWidget(c, index++);
  }
  for (const auto& [tag, c] : chips_) c->setLook(lookFor(selected_ && *selected_ == tag));
  setVisible(!tags.isEmpty());
  updateGeometry();
}
