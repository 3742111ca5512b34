#pragma once

// The versions of one template, newest first. The subtitle is the template's name as stored when the screen
// opens; the list is live, its cards kept per version and updated in place.
#include <QDateTime>
#include <QFrame>
#include <QString>
#include <QWidget>

#include "features/templates/domain/template_records.h"
#include "platform/cells/async_value.h"
#include "shared/core/app_context.h"
#include "shared/widgets/keyed_rows.h"
#include "shared/widgets/state_stack.h"

class QLabel;
class QPushButton;
class QVBoxLayout;
namespace widgets {
class ShellPage;
}  // namespace widgets

namespace templates {

// One version: its number, its variable count and creation time, and the start of its id.
class VersionCard : public QFrame {
  Q_OBJECT

 public:
  explicit VersionCard(QWidget* parent = nullptr);
  void setVersion(const TemplateVersion& version);
  const TemplateVersion& version() const { return version_; }

  QLabel* numberLabel() const { return number_; }
  QLabel* countLabel() const { return count_; }
  QLabel* timeLabel() const { return time_; }
  QLabel* idLabel() const { return id_; }

 private:
  TemplateVersion version_;
  QLabel* number_;
  QLabel* count_;
  QLabel* time_;
  QLabel* id_;
};

class TemplateVersionHistoryScreen : public QWidget {
  Q_OBJECT

 public:
  TemplateVersionHistoryScreen(const core::AppContext& context, QString templateId,
                               QWidget* parent = nullptr);

  widgets::ShellPage* page() const { return page_; }
  QPushButton* backButton() const { return back_; }
  QStackedWidget* states() const { return states_; }
  widgets::PlaceholderSection* placeholder() const { return states_->placeholder(); }
  QList<templates::VersionCard*> cards() const { return order_; }

 private:
  void showVersions(const cells::AsyncValue<QList<TemplateVersion>>& state);

  core::AppContext context_;
  QString templateId_;
  widgets::ShellPage* page_;
  QPushButton* back_;
  widgets::StateStack* states_;
  QWidget* cardsHolder_;
  QVBoxLayout* cardColumn_;
  widgets::KeyedRows<templates::VersionCard> cardsById_;
  QList<templates::VersionCard*> order_;
};

}  // namespace templates
