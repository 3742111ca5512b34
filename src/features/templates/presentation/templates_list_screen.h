#pragma once

// The templates of the active workspace, by name, as cards: open one to edit it, see its version history,
// duplicate it or delete it. The list is live; only the cards in view exist, kept per template while in
// view and updated in place.
#include <functional>
#include <map>
#include <vector>

#include <QAbstractScrollArea>

#include <QCoroTask>
#include <QFrame>
#include <QString>
#include <QWidget>

#include "features/templates/domain/template_records.h"
#include "platform/cells/async_value.h"
#include "shared/core/app_context.h"
#include "shared/widgets/state_stack.h"

class QLabel;
class QPushButton;
class QToolButton;
namespace widgets {
class Chip;
class ElidedLabel;
class ShellPage;
}  // namespace widgets

namespace templates {

// One template: name and variable count, the version chip, and the history, duplicate and delete buttons.
// A press anywhere else on the card opens the template.
class TemplateCard : public QFrame {
  Q_OBJECT

 public:
  explicit TemplateCard(QWidget* parent = nullptr);

  void setItem(const TemplateListItem& item);
  const TemplateListItem& item() const { return item_; }

  widgets::ElidedLabel* nameLabel() const { return name_; }
  QLabel* countLabel() const { return count_; }
  widgets::Chip* versionChip() const { return chip_; }
  QToolButton* historyButton() const { return history_; }
  QToolButton* duplicateButton() const { return duplicate_; }
  QToolButton* deleteButton() const { return delete_; }
  void setOnOpen(std::function<void()> onOpen) { onOpen_ = std::move(onOpen); }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  TemplateListItem item_;
  widgets::ElidedLabel* name_;
  QLabel* count_;
  widgets::Chip* chip_ = nullptr;
  QToolButton* history_;
  QToolButton* duplicate_;
  QToolButton* delete_;
  bool hovered_ = false;
  bool pressed_ = false;
  std::function<void()> onOpen_;

  friend class TemplateCardList;
};

// The cards of a list of templates, 24 in and 8 apart, all of one height. Only the rows in view have a card:
// a card that scrolls out is given to a row that scrolls in, so the list costs what is on screen whatever
// its length. While its row stays in view a card keeps its template, across updates of the list too.
class TemplateCardList : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit TemplateCardList(QWidget* parent = nullptr);
  ~TemplateCardList() override;

  // One row per template id, the first of a repeated id kept.
  void setItems(const QList<TemplateListItem>& items);
  const QList<TemplateListItem>& items() const { return items_; }
  // The cards in view, in list order.
  const QList<TemplateCard*>& visibleCards() const { return visible_; }
  // Scrolls as little as needed to show the whole row.
  void ensureRowVisible(int row);
  int rowHeight() const { return rowHeight_; }

  using ItemCallback = std::function<void(const TemplateListItem& item)>;
  void setOnOpen(ItemCallback onOpen) { onOpen_ = std::move(onOpen); }
  void setOnHistory(ItemCallback onHistory) { onHistory_ = std::move(onHistory); }
  void setOnDuplicate(ItemCallback onDuplicate) { onDuplicate_ = std::move(onDuplicate); }
  void setOnDelete(ItemCallback onDelete) { onDelete_ = std::move(onDelete); }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void changeEvent(QEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TemplateCard* makeCard();
  // The card of `row`, scrolled into view; none for a row out of range.
  TemplateCard* cardAt(int row);
  TemplateCard* firstInView() const;
  TemplateCard* lastInView() const;
  void measure();
  void updateScrollRange();
  void placeCards();
  int rowOf(const TemplateCard* card) const;
  // The card in view that is `widget` or holds it as one of its buttons; null otherwise.
  TemplateCard* cardOf(QWidget* widget) const;
  // Calls `callback` with the card's template. Both by value: what the callback starts (a navigation) may
  // take the list and its cards with it.
  static void raise(ItemCallback callback, const TemplateCard* card);

  QList<TemplateListItem> items_;
  std::vector<TemplateCard*> pool_;        // every card made; those not in view are hidden
  std::map<QString, TemplateCard*> byId_;  // the cards in view, by template id
  QList<TemplateCard*> visible_;
  int rowHeight_ = 0;
  bool focusInside_ = false;
  bool placing_ = false;
  QMetaObject::Connection focusWatch_;
  ItemCallback onOpen_;
  ItemCallback onHistory_;
  ItemCallback onDuplicate_;
  ItemCallback onDelete_;
};

class TemplatesListScreen : public QWidget {
  Q_OBJECT

 public:
  explicit TemplatesListScreen(const core::AppContext& context, QWidget* parent = nullptr);

  widgets::ShellPage* page() const { return page_; }
  QPushButton* newButton() const { return new_; }
  // The cards in view, in list order.
  QList<templates::TemplateCard*> cards() const;
  templates::TemplateCardList* list() const { return list_; }
  QStackedWidget* states() const { return states_; }
  widgets::PlaceholderSection* placeholder() const { return states_->placeholder(); }

 private:
  void showList(const cells::AsyncValue<QList<TemplateListItem>>& state);
  QCoro::Task<void> deleteTemplate(TemplateListItem item);
  QCoro::Task<void> duplicateTemplate(TemplateListItem item);

  core::AppContext context_;
  widgets::ShellPage* page_;
  QPushButton* new_;
  widgets::StateStack* states_;
  templates::TemplateCardList* list_;
};

}  // namespace templates
