/*
 * Edits a list of tags through a text field, closable chips and tappable suggestions. Enter, the
 * add button and a suggestion tap all lead to addTag, and a chip's close button to removeTag. Both
 * build a new list and report it through onChanged_ but leave tags_ alone; the chips follow when
 * setTags receives the list. Typing refreshes the suggestions, which are filtered by the text and
 * by the tags already present.
 */
#include "shared/widgets/tag_input_field.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/text/text.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"
#include "shared/widgets/chip.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/icons.h"
#include "shared/widgets/whole_value_field.h"

namespace widgets {

using theme::AppTheme;

namespace {

ChipLook chipLook(QRgb fill) {
  ChipLook look;
  look.fill = AppTheme::color(fill);
  look.border = AppTheme::color(AppTheme::line);
  look.text = AppTheme::color(AppTheme::ink);
  look.font = theme::AppTypography::monoFont(std::nullopt, 11).font();
  look.radius = 8;
  look.horizontalPadding = 8;
  look.verticalPadding = 3;
  return look;
}

// Returns a box whose height depends on its width, as wrapped chips need, and hands its layout
// back through `flow`. The box has no parent until the caller adds it to a layout.
QWidget* flowBox(FlowLayout*& flow) {
  auto* box = new QWidget;
  flow = new FlowLayout(6, 6, box);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  box->setSizePolicy(policy);
  return box;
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
  theme::AppTypography::sansFont(AppTheme::color(AppTheme::muted), 12).applyTo(label_);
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

  // Also fires when addTag clears the field, which brings back the suggestions the typed text had
  // filtered out.
  connect(field_, &QLineEdit::textChanged, this, [this] { syncSuggestionChips(); });
  connect(field_, &QLineEdit::returnPressed, this, [this] { addTag(field_->text()); });
  connect(add_, &QToolButton::clicked, this, [this] { addTag(field_->text()); });

  // Run once here so that a box with nothing to show starts hidden.
  syncTagChips();
  syncSuggestionChips();
}

// Keeps the order of suggestions_ and stops at the limit, so earlier matches win. The query is
// trimmed and lower-cased, while suggestions are compared as they stand: typing " Re " searches
// for "re" and finds both "red" and "core". An empty query matches every suggestion that is not
// yet a tag.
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
  // The suggestions depend on the tags too: one that has just become a tag must go, and one whose
  // tag was removed may return.
  syncSuggestionChips();
}

void TagInputField::setSuggestions(const QStringList& suggestions) {
  suggestions_ = suggestions;
  syncSuggestionChips();
}

Chip* TagInputField::tagChip(const QString& tag) const { return tagChips_.find(tag); }

Chip* TagInputField::suggestionChip(const QString& suggestion) const {
  return suggestionChips_.find(suggestion);
}

// The rule sees the whole list with the new text at the end and decides what remains, so
// acceptance is judged by length. With tags {a, b} and text "a", a rule that drops duplicates
// turns {a, b, a} into {a, b}: 2 equals 2, and the text counts as rejected. rule_ is called
// unchecked, so it must be callable.
void TagInputField::addTag(const QString& text) {
  QStringList next = tags_;
  next.append(text);
  next = rule_(next);
  if (next.size() == tags_.size()) return;  // rejected: nothing reported, the text stays
  // `next` is complete by now, as clearing the field refreshes the suggestion chips straight away,
  // including the one whose tap may have led here.
  field_->clear();
  if (onChanged_) onChanged_(next);
}

// Drops every entry equal to `tag` and reports the result without passing it through rule_. The
// new list is finished before the callback runs, so `tag` is not needed once the caller starts
// updating the chips.
void TagInputField::removeTag(const QString& tag) {
  QStringList next;
  for (const QString& t : tags_) {
    if (t != tag) next.append(t);
  }
  if (onChanged_) onChanged_(next);
}

void TagInputField::syncTagChips() {
  // A chip whose tag is gone leaves later: its own press may be what led here.
  const QList<Chip*> order = tagChips_.sync(
      tags_, [](const QString& tag) { return tag; },
      [this](const QString& tag) {
        auto* chip = new Chip(tag, chipLook(AppTheme::page), true);
        chip->setCursor(Qt::ArrowCursor);
        chip->setOnClose([this, tag] { removeTag(tag); });
        tagsFlow_->addWidget(chip);
        return chip;
      },
      [](Chip*, const QString&) {});
  // Chips kept from the last sync may sit at other positions, so each one is moved to its place in
  // the new order.
  for (int i = 0; i < order.size(); ++i) tagsFlow_->moveWidget(order[i], i);
  tagsBox_->setVisible(!tags_.isEmpty());
}

void TagInputField::syncSuggestionChips() {
  const QStringList visible = visibleSuggestions();
  const QList<Chip*> order = suggestionChips_.sync(
      visible, [](const QString& suggestion) { return suggestion; },
      [this](const QString& suggestion) {
        auto* chip = new Chip(suggestion, chipLook(0xFFFFFFFF));
        // A suggestion takes the same path as typed text: the rule can still reject it, and
        // accepting it clears the field.
        chip->setOnTap([this, suggestion] { addTag(suggestion); });
        suggestionsFlow_->addWidget(chip);
        return chip;
      },
      [](Chip*, const QString&) {});
  for (int i = 0; i < order.size(); ++i) suggestionsFlow_->moveWidget(order[i], i);
  suggestionsBox_->setVisible(!visible.isEmpty());
}

}  // namespace widgets
