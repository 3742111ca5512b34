#pragma once

// The page of "/log": every print attempt of the active workspace, newest first, narrowed by user, template
// and period, with the summed quantities, and a reprint button on each entry.
#include <optional>

#include <QCoroTask>
#include <QDate>
#include <QWidget>

#include "features/printlog/domain/print_log_filters.h"
#include "features/printlog/domain/print_log_items.h"
#include "features/printlog/presentation/print_log_list.h"
#include "features/templates/domain/template_records.h"
#include "features/workspace/domain/invite_models.h"
#include "platform/cells/async_value.h"
#include "shared/core/app_context.h"
#include "shared/widgets/press_guard.h"
#include "shared/widgets/state_stack.h"

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
namespace widgets {
class ShellPage;
}  // namespace widgets

namespace printlog {

class PrintLogListView;
class SummaryChips;

class PrintLogScreen : public QWidget {
  Q_OBJECT

 public:
  explicit PrintLogScreen(const core::AppContext& context, QWidget* parent = nullptr);

  widgets::ShellPage* page() const { return page_; }
  QComboBox* userFilter() const { return userCombo_; }
  QComboBox* templateFilter() const { return templateCombo_; }
  QPushButton* periodButton() const { return period_; }
  QPushButton* clearFiltersButton() const { return clear_; }
  // The summary box (hidden while there is nothing to sum), its line and its chips' texts in order.
  QFrame* summary() const { return summary_; }
  QString summaryLine() const;
  QStringList summaryChips() const;
  // The chips' texts as painted at the summary's width (long ones cut with an ellipsis).
  QStringList summaryChipsShown() const;

  using View = widgets::StateStack::View;
  View view() const { return states_->view(); }
  widgets::PlaceholderSection* placeholder() const { return states_->placeholder(); }
  // The list of entries (one painted row per listed record).
  PrintLogListView* entryList() const { return list_; }
  // The row of a log record as painted, in the list's viewport coordinates; none when not listed.
  std::optional<PrintLogRowLayout> row(const QString& recordId) const;
  QStringList rowIds() const;
  std::optional<QString> reprintingId() const { return reprintingId_; }

  // The last day the period picker offers; today when not set (tests set it).
  void setToday(QDate today) { today_ = today; }

 private:
  void showFilters();
  void showMembers(const cells::AsyncValue<QList<workspace::WorkspaceMemberProfile>>& state);
  void showTemplates(const cells::AsyncValue<QList<templates::TemplateListItem>>& state);
  void showSummary();
  void showItems(const cells::AsyncValue<QList<PrintLogListItem>>& state);
  void setFilters(const PrintLogFilters& filters);
  void setReprintingId(std::optional<QString> id);
  QCoro::Task<void> pickPeriod();
  QCoro::Task<void> reprint(PrintLogRecord record);
  QCoro::Task<void> runReprint(PrintLogRecord record);

  core::AppContext context_;
  widgets::ShellPage* page_;
  QComboBox* userCombo_;
  QComboBox* templateCombo_;
  QPushButton* period_;
  QPushButton* clear_;
  QFrame* summary_;
  QLabel* summaryLine_;
  SummaryChips* summaryChips_;
  QWidget* summaryChipsArea_;
  widgets::StateStack* states_;
  PrintLogListView* list_;
  std::optional<QString> reprintingId_;
  // Reprints by log entry id: a double click on "Reimprimir" reprints once.
  widgets::PressGuard reprints_;
  std::optional<PrintLogFilters> listedFilters_;  // the filters of the entries the list shows
  QList<workspace::WorkspaceMemberProfile> members_;
  QList<templates::TemplateListItem> templates_;
  QDate today_;
};

}  // namespace printlog
