/*
 * Shows a modal calendar in which two presses choose the first and last day of a range, and hands
 * that range back to the awaiting coroutine. showDateRangePicker builds the overlay and a
 * RangeState owned by it, then waits for the overlay to finish. RangeState turns presses into
 * start_ and end_, and refresh passes them on to the calendar and the text above it. Save writes
 * the shared result before it finishes the overlay. RangeCalendar paints each day from the range
 * it was last given, so QCalendarWidget's own selected date has no part in what looks chosen. An
 * invalid QDate stands for an end not chosen yet.
 */
#include "features/printlog/presentation/date_range_picker.h"

#include <memory>

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"
#include "shared/widgets/icons.h"
#include "shared/widgets/modal_overlay.h"

namespace printlog {

using theme::AppTheme;
using theme::AppTypography;
using widgets::ModalOverlay;

RangeCalendar::RangeCalendar(QWidget* parent) : QCalendarWidget(parent) {
  setObjectName(QStringLiteral("rangePickerCalendar"));
  // The month arrows: the application's chevron turned left and right, on its round tool buttons.
  const QPixmap chevron = appicons::pixmap(widgets::AppIcon::ChevronDown, AppTheme::color(AppTheme::ink), 20);
  // The keys are the object names Qt gives its internal month buttons. QTransform turns positive
  // angles clockwise on screen, so 90 makes the downward chevron point left and -90 right.
  const std::pair<const char*, qreal> arrows[] = {{"qt_calendar_prevmonth", 90},
                                                  {"qt_calendar_nextmonth", -90}};
  for (const auto& [name, degrees] : arrows) {
    if (auto* button = findChild<QToolButton*>(QLatin1String(name))) {
      QIcon icon(chevron.transformed(QTransform().rotate(degrees), Qt::SmoothTransformation));
      button->setIcon(icon);
      button->setIconSize(QSize(20, 20));
      button->setFixedSize(36, 36);
      button->setCursor(Qt::PointingHandCursor);
    }
  }
}

void RangeCalendar::setRange(QDate start, QDate end) {
  start_ = start;
  end_ = end;
  // paintCell reads start_ and end_ only while painting, and a new range can change cells anywhere
  // on the page, so the whole grid is repainted.
  if (QWidget* g = grid()) g->update();
}

QRect RangeCalendar::paintedRect(QDate date) const {
  // A date keeps the cell it last had after another month is shown, so a rectangle here doesn't
  // prove that the date is visible now.
  const auto it = painted_.find(date);
  return it == painted_.end() ? QRect() : it->second;
}

QWidget* RangeCalendar::grid() const {
  // The view is an internal child of QCalendarWidget, found by its object name. The cells are
  // painted on its viewport, so updates have to go there, not to the calendar.
  auto* view = findChild<QAbstractItemView*>(QStringLiteral("qt_calendar_calendarview"));
  return view ? view->viewport() : nullptr;
}

// The base implementation isn't called, so background, band, circle and number all have to be
// drawn here. Each call also notes the cell for paintedRect, which is why painted_ is mutable.
void RangeCalendar::paintCell(QPainter* painter, const QRect& rect, QDate date) const {
  painted_[date] = rect;
  const QColor ink = AppTheme::color(AppTheme::ink);
  const QColor accent = AppTheme::color(AppTheme::accent);
  const bool offered = date >= minimumDate() && date <= maximumDate();
  // A start without an end counts as a range of one day: last equals start_, which gives one
  // filled circle and no band.
  const QDate last = end_.isValid() ? end_ : start_;
  const bool inRange = start_.isValid() && date >= start_ && date <= last;
  const bool edge = start_.isValid() && (date == start_ || date == last);

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->fillRect(rect, AppTheme::color(AppTheme::paper));
  // The circle is 4 pixels smaller than the cell's shorter side: a cell of 48 by 36 gives a
  // diameter of 32.
  const int d = std::min(rect.width(), rect.height()) - 4;
  const QRectF circle(rect.center().x() - d / 2.0 + 0.5, rect.center().y() - d / 2.0 + 0.5, d, d);
  if (inRange && start_ != last) {
    // The band between the ends; at an end only the half towards the other end.
    QColor band = accent;
    band.setAlphaF(0.16f);
    QRectF strip(rect.left(), circle.top(), rect.width(), circle.height());
    // For a range from the 10th to the 14th, the 10th gets the right half of the band, the 14th
    // the left half, and the 11th to 13th its full width, so the band joins up across cells.
    if (date == start_) strip.setLeft(circle.center().x());
    if (date == last) strip.setRight(circle.center().x());
    painter->fillRect(strip, band);
  }
  if (edge) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(accent);
    painter->drawEllipse(circle);
  } else if (date == maximumDate()) {  // the last date offered is today
    painter->setPen(QPen(ink, 1));
    painter->setBrush(Qt::NoBrush);
    // The half pixel inset keeps the one pixel outline within the size of a filled circle.
    painter->drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
  }
  QColor text = ink;
  // The order matters: an end of the range keeps its contrast colour in whichever month it falls,
  // and a day not offered is faded before the neighbouring month is considered.
  if (edge) {
    text = AppTheme::color(AppTheme::onAccent);
  } else if (!offered) {
    text.setAlphaF(0.28f);  // not pickable: faded, whatever month it belongs to
  } else if (date.month() != monthShown()) {
    text = AppTheme::color(AppTheme::muted);
  }
  const QFont font =
      AppTypography::sansFont(std::nullopt, 13, edge ? std::optional<int>(600) : std::nullopt).font();
  painter->setFont(font);
  painter->setPen(text);
  painter->drawText(rect, Qt::AlignCenter, QString::number(date.day()));
  painter->restore();
}

namespace {

const QString kDateFormat = QStringLiteral("MMM d, yyyy");

// Holds the choice while the picker is open: nothing, a start alone, or a start and an end. The
// overlay is its parent and deletes it, while the result lives in a shared pointer and so can
// outlast both.
class RangeState : public QObject {
 public:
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

    calendar_ = new RangeCalendar;
    calendar_->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    calendar_->setFirstDayOfWeek(Qt::Sunday);
    calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar_->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
    calendar_->setGridVisible(false);
    calendar_->setMinimumDate(first);
    calendar_->setMaximumDate(last);
    // This only decides which month the calendar opens on: that of the start, or that of the last
    // date offered. The limits are set first so that the date is judged against them.
    calendar_->setSelectedDate(start_.isValid() ? start_ : last);
    calendar_->setMinimumHeight(260);
    calendar_->setStyleSheet(
        QStringLiteral(
            "QCalendarWidget QWidget#qt_calendar_navigationbar { background: %1; }"
            "QCalendarWidget QToolButton { color: %2; font-family: \"%3\"; font-size: 14px; "
            "font-weight: 500; padding: 4px 8px; }"
            "QCalendarWidget QToolButton#qt_calendar_prevmonth, "
            "QCalendarWidget QToolButton#qt_calendar_nextmonth { padding: 6px; border-radius: 18px; }"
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
      // refresh disables the button without a start; this check also keeps an invalid date out of
      // the result however the click arrives.
      if (!start_.isValid()) return;
      *result_ = DateRange{start_, end_.isValid() ? end_ : start_};
      // The result must be written before this call, since finishing the overlay lets the waiting
      // coroutine go on and read it.
      overlay_->finish(ModalOverlay::Accepted);
    });
    connect(calendar_, &QCalendarWidget::clicked, this, [this](QDate date) { press(date); });
    // Enter on the keyboard arrives as activated, so it takes the same path as a mouse click.
    connect(calendar_, &QCalendarWidget::activated, this, [this](QDate date) { press(date); });
    refresh();
  }

 private:
  // Pressing the 12th and then the 15th gives 12 to 15; a third press begins a new range. Pressing
  // the 12th and then the 9th moves the start to the 9th and leaves the end open. Pressing the
  // 12th twice gives a range of one day.
  void press(QDate date) {
    if (!date.isValid() || date < calendar_->minimumDate() || date > calendar_->maximumDate()) return;
    if (!start_.isValid() || end_.isValid() || date < start_) {
      start_ = date;
      end_ = QDate();
    } else {
      end_ = date;
    }
    refresh();
  }

  // Every change of start_ or end_ has to be followed by this call, which keeps the painted range,
  // the text and the Save button in step.
  void refresh() {
    calendar_->setRange(start_, end_);
    // The locale is fixed, so month names stay English whatever the system's language is.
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
  RangeCalendar* calendar_;
  QPushButton* save_;
};

}  // namespace

QCoro::Task<std::optional<DateRange>> showDateRangePicker(QWidget* parent, QDate firstDate, QDate lastDate,
                                                          std::optional<DateRange> initialRange) {
  // Shared with RangeState, so reading it after the wait doesn't depend on the overlay or its
  // children still existing.
  auto result = std::make_shared<std::optional<DateRange>>();
  auto* overlay = new ModalOverlay(parent, ModalOverlay::Placement::Center, 380);
  overlay->setObjectName(QStringLiteral("DateRangePicker"));
  // No pointer is kept: the object belongs to the overlay through Qt's parent and child ownership.
  new RangeState(overlay, firstDate, lastDate, initialRange, result);
  const int code = co_await overlay->exec();
  if (code != ModalOverlay::Accepted) co_return std::nullopt;
  co_return *result;
}

}  // namespace printlog
