#pragma once

// Edits a list of tags: a label, a one-line field with an add button, the current tags as removable chips and
// up to six suggestions that add themselves when pressed. Every addition goes through the tag rule the caller
// passes in (the list after the addition, normalised); a rejected one changes nothing and keeps the typed text. Controlled: the caller
// keeps the list, receives each new list through `onChanged` and passes it back with setTags. The typed text
// survives setTags and is cleared after an accepted addition.
#include <functional>

#include <QStringList>
#include <QWidget>

#include "shared/widgets/keyed_rows.h"

class QLabel;
class QLineEdit;
class QToolButton;

namespace widgets {

class Chip;
class FlowLayout;

class TagInputField : public QWidget {
  Q_OBJECT

 public:
  // Normalises a list of tags; an addition that does not make the list longer is rejected.
  using TagRule = std::function<QStringList(const QStringList&)>;

  TagInputField(const QString& label, const QString& hintText, TagRule rule, QWidget* parent = nullptr);

  void setTags(const QStringList& tags);
  void setSuggestions(const QStringList& suggestions);
  void setOnChanged(std::function<void(const QStringList&)> onChanged) { onChanged_ = std::move(onChanged); }

  QStringList tags() const { return tags_; }
  QStringList suggestions() const { return suggestions_; }
  // The suggestions on screen, in order.
  QStringList visibleSuggestions() const;

  QLineEdit* field() const { return field_; }
  QToolButton* addButton() const { return add_; }
  Chip* tagChip(const QString& tag) const;
  Chip* suggestionChip(const QString& suggestion) const;

  static constexpr int maxVisibleSuggestions = 6;

 private:
  void addTag(const QString& text);
  void removeTag(const QString& tag);
  void syncTagChips();
  void syncSuggestionChips();

  QStringList tags_;
  QStringList suggestions_;
  TagRule rule_;
  std::function<void(const QStringList&)> onChanged_;
  QLabel* label_;
  QLineEdit* field_;
  QToolButton* add_;
  QWidget* tagsBox_;
  FlowLayout* tagsFlow_;
  QWidget* suggestionsBox_;
  FlowLayout* suggestionsFlow_;
  KeyedRows<Chip> tagChips_;
  KeyedRows<Chip> suggestionChips_;
};

}  // namespace widgets
