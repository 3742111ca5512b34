/*
 * Shows a calendar in a modal overlay and hands the chosen range back to a coroutine. A helper
 * object owned by the overlay builds the panel, turns presses on days into a start and an end, and
 * redraws the calendar and the caption after each accepted press. Saving writes the range into a
 * slot shared with the coroutine and then finishes the overlay. The coroutine reads that slot only
 * after an accepted finish.
 */
#include "features/log/presentation/date_range_picker.h"

#include <memory>

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextCharFormat>
#include <QVBoxLayout>

#include "app/theme/app_theme.h"
#include "app/theme/app_typography.h"
#include "shared/widgets/modal_overlay.h"

namespace {

const QString kDateFormat = QStringLiteral("MMM d, yyyy");

class RangeState : public QObject {
 public:
  // The overlay becomes the QObject parent, so this object and its connections live exactly as
  // long as the overlay. The result is held through a shared pointer because the caller reads it
  // after the overlay has finished.
  RangeState(ModalOverlay* overlay, QDate first, QDate last, std::optional<DateRange> initial,
             std::shared_ptr<std::optional<DateRange>> result)
      : QObject(overlay), overlay_(overlay), result_(std::move(result)) {
    if (initial) {
      start_ = initial->start;
      end_ = initial->end;
    }
    auto* column = new QVBoxLayout(overlay->panel());
    column->setContentsMargins(20, 18, 20, 14);
    column->setSpacing(8);
    auto* heading = new QLabel(QStringLiteral("Select range"));
    heading->setObjectName(QStringLiteral("rangePickerHeading"));
    AppTypography::sansFont(AppTheme::color(AppTheme::muted), 12, 500).applyTo(heading);
    column->addWidget(heading);
    shown_ = new QLabel;
    shown_->setObjectName(QStringLiteral("rangePickerValue"));
    AppTypography::textTheme().headlineSmall.applyTo(shown_);
    column->addWidget(shown_);

    calendar_ = new QCalendarWidget;
    calendar_->setObjectName(QStringLiteral("rangePickerCalendar"));
    calendar_->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    calendar_->setFirstDayOfWeek(Qt::Sunday);
    calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar_->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
    calendar_->setGridVisible(false);
    calendar_->setMinimumDate(first);
    calendar_->setMaximumDate(last);
    // Without an initial range the calendar opens on the last allowed day. This only selects a day
    // in the calendar: start_ stays invalid until a press.
    calendar_->setSelectedDate(start_.isValid() ? start_ : last);
    calendar_->setMinimumHeight(260);
    calendar_->setStyleSheet(
        QStringLiteral("QCalendarWidget QWidget#qt_calendar_navigationbar { background: %1; }"
                       "QCalendarWidget QToolButton { color: %2; font-family: \"%3\"; font-size: 14px; "
                       "font-weight: 500; padding: 4px 8px; }"
                       "QCalendarWidget QAbstractItemView { border: none; background: %1; "
                       "selection-background-color: %4; selection-color: #ffffff; }"
                       "QCalendarWidget QAbstractItemView:disabled { color: rgba(24, 26, 23, 90); }")
            .arg(AppTheme::color(AppTheme::paper).name(), AppTheme::color(AppTheme::ink).name(),
                 AppTypography::sansFamily, AppTheme::color(AppTheme::accent).name()));
    column->addWidget(calendar_);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    AppTheme::setButtonVariant(cancel, AppTheme::ButtonVariant::Text);
    save_ = new QPushButton(QStringLiteral("Save"));
    AppTheme::setButtonVariant(save_, AppTheme::ButtonVariant::Text);
    actions->addWidget(cancel);
    actions->addWidget(save_);
    column->addLayout(actions);

    connect(cancel, &QPushButton::clicked, overlay, [overlay] { overlay->finish(ModalOverlay::Rejected); });
    connect(save_, &QPushButton::clicked, this, [this] {
      // The result must be written before finish(), because finishing lets the waiting coroutine
      // go on and read it. A start without an end is stored as a range of one day.
      if (!start_.isValid()) return;
      *result_ = DateRange{start_, end_.isValid() ? end_ : start_};
      overlay_->finish(ModalOverlay::Accepted);
    });
    connect(calendar_, &QCalendarWidget::clicked, this, [this](QDate date) { press(date); });
    // The Enter key reports a day through activated, not clicked, so both signals lead to press().
    connect(calendar_, &QCalendarWidget::activated, this, [this](QDate date) { press(date); });
    refresh();
  }

 private:
  void press(QDate date) {
    if (!date.isValid() || date < calendar_->minimumDate() || date > calendar_->maximumDate()) return;
    // A press begins a new range when there is no start, when the range is already complete, or
    // when the day lies before the start. Pressing 5, 9, 12, 10 gives 5 alone, then 5 to 9, then
    // 12 alone, then 10 alone. A second press on the start itself makes a range of one day.
    if (!start_.isValid() || end_.isValid() || date < start_) {
      start_ = date;
      end_ = QDate();
    } else {
      end_ = date;
    }
    refresh();
  }

  void refresh() {
    // Formats stay on their dates until replaced, so without this reset the days of the former
    // range would keep their tint.
    calendar_->setDateTextFormat(QDate(), QTextCharFormat());  // clears every date's format
    if (start_.isValid()) {
      QTextCharFormat inside;
      QColor tint = AppTheme::color(AppTheme::accent);
      tint.setAlphaF(0.16f);
      inside.setBackground(tint);
      // With only a start chosen, both ends are the same day and the loop below runs once.
      const QDate last = end_.isValid() ? end_ : start_;
      for (QDate d = start_; d <= last; d = d.addDays(1)) calendar_->setDateTextFormat(d, inside);
      QTextCharFormat edge;
      edge.setBackground(AppTheme::color(AppTheme::accent));
      edge.setForeground(AppTheme::color(AppTheme::onAccent));
      // The edges come after the loop because a date holds one format: the solid colour has to
      // replace the tint set there.
      calendar_->setDateTextFormat(start_, edge);
      calendar_->setDateTextFormat(last, edge);
    }
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QString startText =
        start_.isValid() ? english.toString(start_, kDateFormat) : QStringLiteral("Start Date");
    const QString endText = end_.isValid() ? english.toString(end_, kDateFormat) : QStringLiteral("End Date");
    shown_->setText(startText + QStringLiteral(" – ") + endText);
    save_->setEnabled(start_.isValid());
  }

  ModalOverlay* overlay_;
  std::shared_ptr<std::optional<DateRange>> result_;
  QDate start_;
  QDate end_;
  QLabel* shown_;
  QCalendarWidget* calendar_;
  QPushButton* save_;
};

}  // namespace

QCoro::Task<std::optional<DateRange>> showDateRangePicker(QWidget* parent, QDate firstDate, QDate lastDate,
                                                          std::optional<DateRange> initialRange) {
  auto result = std::make_shared<std::optional<DateRange>>();
  auto* overlay = new ModalOverlay(parent, ModalOverlay::Placement::Center, 380);
  overlay->setObjectName(QStringLiteral("DateRangePicker"));
  // No pointer is kept here: the overlay deletes the object as its child.
  new RangeState(overlay, firstDate, lastDate, initialRange, result);
  const int code = co_await overlay->exec();
  // Any other way of closing gives no range, whatever was pressed in the calendar before.
  if (code != ModalOverlay::Accepted) co_return std::nullopt;
  co_return *result;
}
