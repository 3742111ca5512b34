#pragma once

// The templates of the active workspace, by name, as cards: open one to edit it, see its version history,
// duplicate it or delete it. The list is live; cards are kept per template and updated in place.
#include <map>

#include <QCoroTask>
#include <QFrame>
#include <QString>
#include <QWidget>

#include "core/app_context.h"
#include "features/templates/domain/template_records.h"
#include "platform/cells/async_value.h"
#include "shared/widgets/state_stack.h"

class Chip;
class ElidedLabel;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class ShellPage;

namespace templateslist {

// One template: name and variable count, the version chip, and the history, duplicate and delete buttons.
// A press anywhere else on the card opens the template.
class TemplateCard : public QFrame {
  Q_OBJECT

 public:
  explicit TemplateCard(QWidget* parent = nullptr);

  void setItem(const TemplateListItem& item);
  const TemplateListItem& item() const { return item_; }

  ElidedLabel* nameLabel() const { return name_; }
  QLabel* countLabel() const { return count_; }
  Chip* versionChip() const { return chip_; }
  QToolButton* historyButton() const { return history_; }
  QToolButton* duplicateButton() const { return duplicate_; }
  QToolButton* deleteButton() const { return delete_; }

 Q_SIGNALS:
  void openRequested();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  TemplateListItem item_;
  ElidedLabel* name_;
  QLabel* count_;
  Chip* chip_ = nullptr;
  QToolButton* history_;
  QToolButton* duplicate_;
  QToolButton* delete_;
  bool hovered_ = false;
  bool pressed_ = false;
};

}  // namespace templateslist

class TemplatesListScreen : public QWidget {
  Q_OBJECT

 public:
  explicit TemplatesListScreen(const AppContext& context, QWidget* parent = nullptr);

  ShellPage* page() const { return page_; }
  QPushButton* newButton() const { return new_; }
  // The cards in list order.
  QList<templateslist::TemplateCard*> cards() const;
  QStackedWidget* states() const { return states_; }
  PlaceholderSection* placeholder() const { return states_->placeholder(); }

 private:
  void showList(const cells::AsyncValue<QList<TemplateListItem>>& state);
  QCoro::Task<void> deleteTemplate(TemplateListItem item);
  QCoro::Task<void> duplicateTemplate(TemplateListItem item);

  AppContext context_;
  ShellPage* page_;
  QPushButton* new_;
  StateStack* states_;
  QWidget* cardsHolder_;
  QVBoxLayout* cardColumn_;
  std::map<QString, templateslist::TemplateCard*> cardsById_;
  QList<templateslist::TemplateCard*> order_;
};
