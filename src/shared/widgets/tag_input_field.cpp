#include "shared/widgets/tag_input_field.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/text/text.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"
#include "shared/widgets/chip.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/icons.h"
#include "shared/widgets/whole_value_field.h"

namespace {

ChipLook chipLook(QRgb fill) {
  ChipLook look;
  look.fill = AppTheme::color(fill);
  look.border = AppTheme::color(AppTheme::line);
  look.text = AppTheme::color(AppTheme::ink);
  look.font = AppTypography::monoFont(std::nullopt, 11).font();
  look.radius = 8;
  look.horizontalPadding = 8;
  look.verticalPadding = 3;
  return look;
}

QWidget* flowBox(FlowLayout*& flow) {
  auto* box = new QWidget;
  flow = new FlowLayout(6, 6, box);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  box->setSizePolicy(policy);
  return box;
}

void dropChip(FlowLayout* flow, Chip* chip) {
  // Later: the chip's own press may be what led here.
  flow->removeWidget(chip);
  chip->hide();
  chip->deleteLater();
}

}  // namespace

TagInputField::TagInputField(const QString& label, const QString& hintText, TagRule rule, QWidget* parent)
    : QWidget(parent), rule_(std::move(rule)) {
  setObjectName(QStringLiteral("TagInputField"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);

  label_ = new QLabel(label);
  label_->setObjectName(QStringLiteral("tagInputLabel"));
  AppTypography::sansFont(AppTheme::color(AppTheme::muted), 12).applyTo(label_);
  column->addWidget(label_);

  auto* row = new QHBoxLayout;
  row->setSpacing(4);
  field_ = takeWholeValues(new QLineEdit);
  field_->setObjectName(QStringLiteral("tagInputText"));
  field_->setPlaceholderText(hintText);
  add_ = new QToolButton;
  add_->setObjectName(QStringLiteral("tagInputAdd"));
  add_->setToolTip(QStringLiteral("Adicionar tag"));
  add_->setIcon(appicons::icon(AppIcon::Plus, AppTheme::color(AppTheme::ink), 20));
  add_->setIconSize(QSize(20, 20));
  add_->setCursor(Qt::PointingHandCursor);
  row->addWidget(field_, 1);
  row->addWidget(add_);
  column->addLayout(row);

  tagsBox_ = flowBox(tagsFlow_);
  tagsBox_->setObjectName(QStringLiteral("tagInputTags"));
  column->addWidget(tagsBox_);
  suggestionsBox_ = flowBox(suggestionsFlow_);
  suggestionsBox_->setObjectName(QStringLiteral("tagInputSuggestions"));
  column->addWidget(suggestionsBox_);

  connect(field_, &QLineEdit::textChanged, this, [this] { syncSuggestionChips(); });
  connect(field_, &QLineEdit::returnPressed, this, [this] { addTag(field_->text()); });
  connect(add_, &QToolButton::clicked, this, [this] { addTag(field_->text()); });

  syncTagChips();
  syncSuggestionChips();
}

QStringList TagInputField::visibleSuggestions() const {
  const QString query = text::trim(field_->text()).toLower();
  QStringList visible;
  for (const QString& suggestion : suggestions_) {
    if (visible.size() == maxVisibleSuggestions) break;
    if (tags_.contains(suggestion)) continue;
    if (query.isEmpty() || suggestion.contains(query, Qt::CaseSensitive)) visible.append(suggestion);
  }
  return visible;
}

void TagInputField::setTags(const QStringList& tags) {
  tags_ = tags;
  syncTagChips();
  syncSuggestionChips();
}

void TagInputField::setSuggestions(const QStringList& suggestions) {
  suggestions_ = suggestions;
  syncSuggestionChips();
}

Chip* TagInputField::tagChip(const QString& tag) const {
  const auto it = tagChips_.find(tag);
  return it == tagChips_.end() ? nullptr : it->second;
}

Chip* TagInputField::suggestionChip(const QString& suggestion) const {
  const auto it = suggestionChips_.find(suggestion);
  return it == suggestionChips_.end() ? nullptr : it->second;
}

void TagInputField::addTag(const QString& text) {
  QStringList next = tags_;
  next.append(text);
  next = rule_(next);
  if (next.size() == tags_.size()) return;  // rejected: nothing reported, the text stays
  field_->clear();
  if (onChanged_) onChanged_(next);
}

void TagInputField::removeTag(const QString& tag) {
  QStringList next;
  for (const QString& t : tags_) {
    if (t != tag) next.append(t);
  }
  if (onChanged_) onChanged_(next);
}

void TagInputField::syncTagChips() {
  for (auto it = tagChips_.begin(); it != tagChips_.end();) {
    if (!tags_.contains(it->first)) {
      dropChip(tagsFlow_, it->second);
      it = tagChips_.erase(it);
    } else {
      ++it;
    }
  }
  int index = 0;
  QSet<QString> placed;
  for (const QString& tag : tags_) {
    if (placed.contains(tag)) continue;
    placed.insert(tag);
    Chip* chip = tagChip(tag);
    if (!chip) {
      chip = new Chip(tag, chipLook(AppTheme::page), true);
      chip->setCursor(Qt::ArrowCursor);
      connect(chip, &Chip::closeClicked, this, [this, tag] { removeTag(tag); });
      tagChips_.emplace(tag, chip);
      tagsFlow_->addWidget(chip);
    }
    tagsFlow_->moveWidget(chip, index++);
  }
  tagsBox_->setVisible(!tags_.isEmpty());
}

void TagInputField::syncSuggestionChips() {
  const QStringList visible = visibleSuggestions();
  for (auto it = suggestionChips_.begin(); it != suggestionChips_.end();) {
    if (!visible.contains(it->first)) {
      dropChip(suggestionsFlow_, it->second);
      it = suggestionChips_.erase(it);
    } else {
      ++it;
    }
  }
  int index = 0;
  for (const QString& suggestion : visible) {
    Chip* chip = suggestionChip(suggestion);
    if (!chip) {
      chip = new Chip(suggestion, chipLook(0xFFFFFFFF));
      connect(chip, &Chip::clicked, this, [this, suggestion] { addTag(suggestion); });
      suggestionChips_.emplace(suggestion, chip);
      suggestionsFlow_->addWidget(chip);
    }
    suggestionsFlow_->moveWidget(chip, index++);
  }
  suggestionsBox_->setVisible(!visible.isEmpty());
}
