/*
 * Builds the print log page and keeps it in step with the application's cells: a filter bar, a
 * summary with one chip per template, and a scrolling list of print attempts. A choice in the bar
 * is written to the filter cell only; the watches set at the end of the constructor then bring the
 * new filters, entries and summary back to the widgets. Members and templates are kept as the last
 * lists received, because the combos and the chip names are rebuilt from them. Picking a period
 * and reprinting are coroutines that can outlive the screen, so they test a guarded pointer after
 * waiting and before touching a widget.
 */
#include "features/printlog/presentation/print_log_screen.h"

#include <algorithm>

#include <QComboBox>
#include <QFrame>
#include <QHelpEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolTip>
#include <QVBoxLayout>

#include "features/auth/data/auth_providers.h"
#include "features/impressoras/application/usb_device_providers.h"
#include "features/print/application/print_providers.h"
#include "features/print/domain/print_exception.h"
#include "features/printlog/application/print_log_providers.h"
#include "features/printlog/presentation/date_range_picker.h"
#include "features/templates/application/template_providers.h"
#include "features/workspace/application/members_providers.h"
#include "features/workspace/application/workspace_providers.h"
#include "platform/cells/widget_binding.h"
#include "shared/core/date_text.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/icons.h"
#include "shared/widgets/screen_action.h"
#include "shared/widgets/shell_page.h"
#include "shared/widgets/snackbar_host.h"
#include "shared/widgets/state_stack.h"

namespace printlog {

using theme::AppTheme;
using theme::AppTypography;

namespace {

// The filters carry no equality of their own on purpose: setting the same filter again restarts the query.
bool sameFilters(const PrintLogFilters& a, const PrintLogFilters& b) {
  // Compares the four fields by value; showItems uses the result to tell a refresh of the same
  // listing from a new one.
  return a.userId == b.userId && a.templateId == b.templateId && a.startDate == b.startDate &&
         a.endDate == b.endDate;
}

const QString kDay = QStringLiteral("dd/MM/yyyy");
const QString kAll = QStringLiteral("Todos");
constexpr int kFilterWidth = 180;

QLabel* makeLabel(const theme::TextStyle& style, const char* name) {
  auto* label = new QLabel;
  label->setObjectName(QLatin1String(name));
  style.applyTo(label);
  return label;
}

// A caption above a control, so the filter bar reads as labelled fields.
QWidget* captioned(const QString& caption, QWidget* control) {
  // The box starts without a parent and takes over the control through its layout, so the caller
  // has to place the returned box, not the control, in the bar.
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* label = new QLabel(caption);
  AppTypography::sansFont(AppTheme::color(AppTheme::muted), 12, 500).applyTo(label);
  column->addWidget(label);
  column->addWidget(control);
  return box;
}

}  // namespace

// The summary's chips, one per template, painted in one widget and wrapped onto rows. A long template name
// is cut with an ellipsis; its chip's tooltip holds the whole text.
class SummaryChips : public QWidget {
 public:
  SummaryChips() {
    setObjectName(QStringLiteral("summaryChips"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height-for-width is a flag inside the policy, so the policy is read back, changed and set
    // again; without it layouts would not ask heightForWidth for the wrapped height.
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    font_ = AppTypography::sansFont(std::nullopt, 12).font();
  }

  void setTexts(QStringList texts) {
    // Equal texts leave the arrangement and the painting untouched, so repeated summary updates
    // cost little. New texts make the kept arrangement stale, hence the -1 below; the cuts in
    // fitted_ stay valid because they are keyed by the text itself.
    if (texts == texts_) return;
    texts_ = std::move(texts);
    arrangedWidth_ = -1;
    updateGeometry();
    update();
  }
  const QStringList& texts() const { return texts_; }
  // Gives the texts as cut for the widget's present width, so the result can change after a resize
  // while texts() stays the same.
  QStringList shownTexts() const {
    QStringList shown;
    for (const Placed& chip : arrange(width()).chips) shown << chip.shown;
    return shown;
  }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return arrange(width).height; }
  // The height of `rows` rows of chips.
  int rowsHeight(int rows) const { return rows * (QFontMetrics(font_).height() + 6) + (rows - 1) * kGap; }
  // Takes 400 pixels as a nominal width. Asking for it also replaces the kept arrangement with the
  // one for 400, so the next paint at another width arranges again.
  QSize sizeHint() const override { return {400, heightForWidth(400)}; }
  // A zero minimum lets the scroll area shrink the chips to its viewport's width, where they wrap
  // instead of running out of sight sideways.
  QSize minimumSizeHint() const override { return {0, 0}; }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(font_);
    // Past three rows the chips scroll: only those in sight are painted.
    const QRect exposed = event->rect();
    for (const Placed& chip : arrange(width()).chips) {
      if (!chip.rect.intersects(exposed)) continue;
      p.setPen(QPen(AppTheme::color(AppTheme::line), 1));
      p.setBrush(AppTheme::color(AppTheme::page));
      // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it inside the
      // chip's rectangle.
      p.drawRoundedRect(QRectF(chip.rect).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
      p.setPen(AppTheme::color(AppTheme::ink));
      p.drawText(chip.rect.adjusted(kPadX, 0, -kPadX, 0), Qt::AlignCenter, chip.shown);
    }
  }

  // Answers a tooltip request only over a chip whose text was cut; the chip's rectangle is passed
  // along so the tip closes once the pointer leaves that chip. Elsewhere an open tip is hidden and
  // the event is marked ignored, so that Qt can offer it to the parent widget.
  bool event(QEvent* event) override {
    if (event->type() == QEvent::ToolTip) {
      auto* help = static_cast<QHelpEvent*>(event);
      for (const Placed& chip : arrange(width()).chips) {
        if (chip.rect.contains(help->pos()) && chip.shown != texts_[chip.index]) {
          QToolTip::showText(help->globalPos(), texts_[chip.index], this, chip.rect);
          return true;
        }
      }
      QToolTip::hideText();
      event->ignore();
      return true;
    }
    return QWidget::event(event);
  }

 private:
  static constexpr int kGap = 6;
  static constexpr int kPadX = 8;
  static constexpr int kMaxChip = 320;
  // A chip in widget coordinates. The index points into texts_, from which the tooltip takes the
  // uncut text, so an arrangement is valid only for the texts it was made from.
  struct Placed {
    int index;
    QRect rect;
    QString shown;
  };
  struct Arrangement {
    std::vector<Placed> chips;
    int height = 0;
  };
  // The cut of one text and the full chip width, padding included, independent of where the chip
  // lands.
  struct Fitted {
    QString shown;
    int width = 0;
  };

  // The layout asks for the height at a width many times, and the texts repeat across filters: the
  // arrangement is kept for the last width and each text's cut for the last chip width.
  const Arrangement& arrange(int width) const {
    // The result is a reference to the single kept arrangement: a later call with another width
    // overwrites it, so callers must not hold it across such a call.
    if (width == arrangedWidth_) return arranged_;
    const QFontMetrics fm(font_);
    const int h = fm.height() + 6;
    // The room for text inside a chip, never below 24 pixels. At width 400 it is min(320, 400) -
    // 16 = 304; at width 30 it would be 14, so 24 is used.
    const int widest = std::max(std::min(kMaxChip, width) - 2 * kPadX, 24);
    // Cuts depend only on this text width. From 320 pixels upwards it stays 304, so resizing a
    // wide page reuses them. The size check keeps the cache from growing without end as filters
    // bring new texts.
    if (widest != fittedWidest_ || fitted_.size() > 4096) {
      fitted_.clear();
      fittedWidest_ = widest;
    }
    Arrangement& a = arranged_;
    a.chips.clear();
    a.chips.reserve(static_cast<std::size_t>(texts_.size()));
    int x = 0;
    int y = 0;
    for (int i = 0; i < texts_.size(); ++i) {
      auto it = fitted_.find(texts_[i]);
      if (it == fitted_.end()) {
        // The cut goes in the middle, so both the start of the template name and the sum at the
        // end remain readable.
        const QString shown = fm.elidedText(texts_[i], Qt::ElideMiddle, widest);
        it = fitted_.insert(texts_[i], {shown, fm.horizontalAdvance(shown) + 2 * kPadX + 2});
      }
      const int w = it->width;
      // The first chip of a row stays there even if it is wider than the widget, which avoids an
      // empty row above it. At width 300 with two chips of 150, the second would start at 156 and
      // end at 306, so it moves to the next row.
      if (x > 0 && x + w > width) {
        x = 0;
        y += h + kGap;
      }
      a.chips.push_back({i, QRect(x, y, w, h), it->shown});
      x += w + kGap;
    }
    // Here y is the top of the last row. With chips 20 high, three rows give y = 52 and a height
    // of 72, the same as rowsHeight(3); the two formulas must stay in agreement, or the area would
    // cut the third row or leave a gap.
    a.height = texts_.isEmpty() ? 0 : y + h;
    arrangedWidth_ = width;
    return a;
  }

  QFont font_;
  QStringList texts_;
  // Marks for which width arranged_ was made; -1 matches no real width and so forces a new
  // arrangement.
  mutable int arrangedWidth_ = -1;
  mutable Arrangement arranged_;
  mutable int fittedWidest_ = -1;
  mutable QHash<QString, Fitted> fitted_;
};

namespace {

// The chips take at most three rows; more scroll inside the summary, so that many templates in the listed
// records never squeeze the entries off the page.
class SummaryChipsArea : public QScrollArea {
 public:
  static constexpr int kVisibleRows = 3;

  explicit SummaryChipsArea(SummaryChips* chips) : chips_(chips) {
    setObjectName(QStringLiteral("summaryChipsArea"));
    AppTheme::setRole(this, "clear");
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Resizing the chips with the viewport is what makes them wrap at its width; with the
    // horizontal bar off, they could not be reached by scrolling sideways.
    setWidgetResizable(true);
    setWidget(chips);
    // The vertical policy is fixed because fit() alone decides the height.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }

  // Fits the area to its chips, up to the visible rows.
  void fit() {
    // Before the first layout the viewport may have no width yet, so the area's own width stands
    // in; the resize that follows calls fit() again with the real one.
    const int width = viewport()->width() > 0 ? viewport()->width() : this->width();
    const int wanted = std::min(chips_->heightForWidth(width), chips_->rowsHeight(kVisibleRows));
    // Setting the height causes another resize, which calls fit() again. Acting only on a changed
    // height ends that loop.
    if (height() != wanted) setFixedHeight(wanted);
  }

 protected:
  // A new width can change the number of rows, so the height is fitted again after the base class
  // has laid out the viewport.
  void resizeEvent(QResizeEvent* event) override {
    QScrollArea::resizeEvent(event);
    fit();
  }

 private:
  // Owned by the scroll area since setWidget; this pointer only saves a cast.
  SummaryChips* chips_;
};

// Sets a combo's entries ("Todos" and one per value) and its current entry, without reporting a choice.
void syncCombo(QComboBox* combo, const QList<std::pair<QString, QString>>& entries,
               const std::optional<QString>& value) {
  // Refilling and selecting would otherwise emit index signals to listeners although nobody made a
  // choice.
  const QSignalBlocker block(combo);
  bool same = combo->count() == entries.size() + 1;
  for (int i = 0; same && i < entries.size(); ++i) {
    same =
        combo->itemData(i + 1).toString() == entries[i].first && combo->itemText(i + 1) == entries[i].second;
  }
  if (!same) {
    combo->clear();
    // The invalid QVariant marks "no filter"; the handlers of both combos test for it with
    // isValid().
    combo->addItem(kAll, QVariant());
    for (const auto& [id, label] : entries) {
      combo->addItem(label, id);
      // The box has a fixed width and cuts long labels, so the tooltip carries the whole one.
      combo->setItemData(combo->count() - 1, label, Qt::ToolTipRole);
    }
  }
  // A filter naming someone not listed (another workspace's id, a list still loading) selects no entry.
  combo->setCurrentIndex(value ? combo->findData(*value) : 0);
}

}  // namespace

// Builds the widgets from top to bottom and subscribes to the cells last, because the callbacks
// use the combos, the summary and the list made here.
PrintLogScreen::PrintLogScreen(const core::AppContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
  setObjectName(QStringLiteral("PrintLogScreen"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);

  auto* body = new QWidget;
  AppTheme::setRole(body, "page");
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(24, 20, 24, 0);
  column->setSpacing(16);

  // Filters bar.
  auto* bar = new QWidget;
  bar->setObjectName(QStringLiteral("LogFiltersBar"));
  auto* flow = new widgets::FlowLayout(12, 12, bar);
  flow->setContentsMargins(0, 0, 0, 0);
  userCombo_ = new widgets::ElidingComboBox;
  userCombo_->setObjectName(QStringLiteral("userFilter"));
  userCombo_->setFixedWidth(kFilterWidth);
  userCombo_->setAccessibleName(QStringLiteral("Usuário"));
  // Template names often differ only at their end ("… (cópia)"): cut in the middle.
  auto* templateBox = new widgets::ElidingComboBox;
  templateBox->setElideMode(Qt::ElideMiddle);
  templateCombo_ = templateBox;
  templateCombo_->setObjectName(QStringLiteral("templateFilter"));
  templateCombo_->setFixedWidth(kFilterWidth);
  templateCombo_->setAccessibleName(QStringLiteral("Template"));
  // The placeholder shows when the current index is -1, which syncCombo sets for a filter whose id
  // is not among the entries.
  for (QComboBox* combo : {userCombo_, templateCombo_}) {
    combo->addItem(kAll, QVariant());
    combo->setPlaceholderText(QStringLiteral("—"));
  }
  period_ = new QPushButton(QStringLiteral("Período"));
  period_->setObjectName(QStringLiteral("periodButton"));
  AppTheme::setButtonVariant(period_, AppTheme::ButtonVariant::Outlined);
  period_->setIcon(appicons::icon(widgets::AppIcon::DateRange, AppTheme::color(AppTheme::ink), 18));
  period_->setIconSize(QSize(18, 18));
  period_->setCursor(Qt::PointingHandCursor);
  clear_ = new QPushButton(QStringLiteral("Limpar filtros"));
  clear_->setObjectName(QStringLiteral("clearFilters"));
  AppTheme::setButtonVariant(clear_, AppTheme::ButtonVariant::Text);
  clear_->setCursor(Qt::PointingHandCursor);
  flow->addWidget(captioned(QStringLiteral("Usuário"), userCombo_));
  flow->addWidget(captioned(QStringLiteral("Template"), templateCombo_));
  // The blank caption takes the same height as a real one, so the buttons line up with the combos
  // and not with their captions.
  flow->addWidget(captioned(QStringLiteral(" "), period_));
  flow->addWidget(captioned(QStringLiteral(" "), clear_));
  column->addWidget(bar);

  connect(userCombo_, &QComboBox::activated, this, [this](int index) {
    const QVariant id = userCombo_->itemData(index);
    const PrintLogFilters current = context_.cells().read(printLogFiltersProvider);
    setFilters(id.isValid() ? current.copyWith({.userId = id.toString()})
                            : current.copyWith({.clearUserId = true}));
  });
  connect(templateCombo_, &QComboBox::activated, this, [this](int index) {
    const QVariant id = templateCombo_->itemData(index);
    const PrintLogFilters current = context_.cells().read(printLogFiltersProvider);
    setFilters(id.isValid() ? current.copyWith({.templateId = id.toString()})
                            : current.copyWith({.clearTemplateId = true}));
  });
  // The returned task is dropped on purpose of the slot's signature: a QCoro task starts at once
  // and runs on without its handle.
  connect(period_, &QPushButton::clicked, this, [this] { pickPeriod(); });
  connect(clear_, &QPushButton::clicked, this,
          [this] { context_.cells().notifier(printLogFiltersProvider).clear(); });

  // Summary.
  summary_ = new QFrame;
  summary_->setObjectName(QStringLiteral("LogSummary"));
  AppTheme::setRole(summary_, "surface");
  auto* summaryColumn = new QVBoxLayout(summary_);
  summaryColumn->setContentsMargins(16, 12, 16, 12);
  summaryColumn->setSpacing(8);
  summaryLine_ = makeLabel(AppTypography::sansFont(std::nullopt, 14, 500), "summaryLine");
  summaryColumn->addWidget(summaryLine_);
  summaryChips_ = new SummaryChips;
  summaryChipsArea_ = new SummaryChipsArea(summaryChips_);
  summaryColumn->addWidget(summaryChipsArea_);
  // Hidden until showSummary finds a total other than zero.
  summary_->hide();
  column->addWidget(summary_);

  // Entries: one painted row per record, in a list that scrolls on its own below the filters and summary.
  auto* listPage = new QWidget;
  auto* listColumn = new QVBoxLayout(listPage);
  listColumn->setContentsMargins(0, 0, 0, 24);
  list_ = new PrintLogListView;
  listColumn->addWidget(list_);
  // The list reports only an id, so the record is looked up among the items now in the model; an
  // id that has left it starts nothing.
  list_->setOnReprint([this](const QString& id) {
    for (const PrintLogListItem& item : list_->logModel()->items()) {
      if (item.record.id == id) {
        reprint(item.record);
        return;
      }
    }
  });
  states_ = new widgets::StateStack(listPage);
  // The stretch gives the entries the height left over by the filters and the summary.
  column->addWidget(states_, 1);

  page_ = new widgets::ShellPage(QStringLiteral("Log"), QStringLiteral("Histórico de impressões"), body);
  outer->addWidget(page_);

  // Every callback may use any widget or list member set up above, so new watches belong here and
  // not earlier. The filter and summary callbacks ignore their argument and read the cell again,
  // because their methods are also called from showMembers and showTemplates.
  cells::Container& cells = context_.cells();
  cells::watch(
      this, cells, workspace::workspaceMembersProvider,
      [this](const cells::AsyncValue<QList<workspace::WorkspaceMemberProfile>>& s) { showMembers(s); });
  cells::watch(this, cells, templates::workspaceTemplatesProvider,
               [this](const cells::AsyncValue<QList<templates::TemplateListItem>>& s) { showTemplates(s); });
  cells::watch(this, cells, printLogFiltersProvider, [this](const PrintLogFilters&) { showFilters(); });
  cells::watch(this, cells, printLogListItemsProvider,
               [this](const cells::AsyncValue<QList<PrintLogListItem>>& s) { showItems(s); });
  cells::watch(this, cells, printLogSummaryProvider,
               [this](const cells::AsyncValue<PrintLogSummary>&) { showSummary(); });
}

// Writes only to the cell; the combos and the period button follow through the watch on it, which
// keeps a single source for what is selected.
void PrintLogScreen::setFilters(const PrintLogFilters& filters) {
  context_.cells().notifier(printLogFiltersProvider).setState(filters);
}

void PrintLogScreen::showMembers(const cells::AsyncValue<QList<workspace::WorkspaceMemberProfile>>& state) {
  members_ = state.valueOr({});
  showFilters();
}

// Template names appear in both the combo and the chips, so both are rebuilt; the summary may have
// arrived before the names.
void PrintLogScreen::showTemplates(const cells::AsyncValue<QList<templates::TemplateListItem>>& state) {
  templates_ = state.valueOr({});
  showFilters();
  showSummary();
}

// Redraws the whole bar from the filter cell and the kept lists, so it can run in any order with
// their updates and as often as needed.
void PrintLogScreen::showFilters() {
  const PrintLogFilters filters = context_.cells().read(printLogFiltersProvider);
  QList<std::pair<QString, QString>> users;
  for (const workspace::WorkspaceMemberProfile& m : members_) users.append({m.userId, m.nome});
  syncCombo(userCombo_, users, filters.userId);
  QList<std::pair<QString, QString>> templates;
  for (const templates::TemplateListItem& t : templates_)
    if (!t.template_.unreadable) templates.append({t.template_.id, t.template_.nome});
  syncCombo(templateCombo_, templates, filters.templateId);

  // The start date decides whether a period is shown. Without an end date the start is used for
  // both sides, so 5 March 2024 alone reads "05/03/2024 – 05/03/2024".
  if (!filters.startDate) {
    period_->setText(QStringLiteral("Período"));
    period_->setStyleSheet(QString());
  } else {
    const QDateTime end = filters.endDate.value_or(*filters.startDate);
    period_->setText(filters.startDate->toString(kDay) + QStringLiteral(" – ") + end.toString(kDay));
    period_->setStyleSheet(QStringLiteral("QPushButton { font-family: \"%1\"; font-size: 12px; }")
                               .arg(AppTypography::monoFamily));
  }
  // The start date stands for the period here because pickPeriod sets both dates together.
  clear_->setVisible(filters.userId || filters.templateId || filters.startDate);
}

void PrintLogScreen::showSummary() {
  const cells::AsyncValue<PrintLogSummary> state = context_.cells().read(printLogSummaryProvider);
  const PrintLogSummary* summary = state.valueOrNull();
  // No value yet, or a total of zero, hides the whole frame; the old texts stay in the hidden
  // widgets, which is why the accessors below test for hiding first.
  if (!summary || summary->totalQuantity == 0) {
    summary_->hide();
    return;
  }
  summaryLine_->setText(QString::number(summary->totalQuantity) +
                        QStringLiteral(" fichela(s) no total (soma de quantidades)"));
  // Largest sum first; equal sums keep the order in which their templates first appear.
  std::vector<std::pair<QString, std::int64_t>> sums = summary->quantityByTemplate;
  std::stable_sort(sums.begin(), sums.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  // Maps ids to names for the chips. An id with no template in the list falls back to a general
  // word, so a sum of 12 reads "Template: 12" and still counts visibly.
  QHash<QString, QString> names;
  for (const templates::TemplateListItem& t : templates_) names.insert(t.template_.id, t.template_.nome);
  QStringList texts;
  for (const auto& [templateId, sum] : sums)
    texts << names.value(templateId, QStringLiteral("Template")) + QStringLiteral(": ") +
                 QString::number(sum);
  // The texts go in before fit() measures them. The explicit fit is needed because new texts can
  // change the number of rows without any change of width, and then no resize would call it.
  summaryChips_->setTexts(texts);
  summaryChipsArea_->setVisible(!texts.isEmpty());
  // The cast holds because the constructor stores a SummaryChipsArea in this member; the class is
  // local to this source file.
  static_cast<SummaryChipsArea*>(summaryChipsArea_)->fit();
  summary_->show();
}

QString PrintLogScreen::summaryLine() const {
  // Tests isHidden and not isVisible, so the answer depends on the frame's own state even while
  // the screen has not been shown.
  return summary_->isHidden() ? QString() : summaryLine_->text();
}

QStringList PrintLogScreen::summaryChips() const {
  return summary_->isHidden() ? QStringList() : summaryChips_->texts();
}

QStringList PrintLogScreen::summaryChipsShown() const {
  return summary_->isHidden() ? QStringList() : summaryChips_->shownTexts();
}

void PrintLogScreen::showItems(const cells::AsyncValue<QList<PrintLogListItem>>& state) {
  // Loading and error return before the model and listedFilters_ are touched, so the next result
  // is compared with the filters last listed, not with those of an unfinished query.
  if (state.isLoading()) {
    states_->showLoading();
    return;
  }
  if (state.hasError()) {
    states_->showPlaceholder(QStringLiteral("Não foi possível carregar o log."), state.errorMessage());
    return;
  }
  // Rows by record id: kept across updates (with the scroll position, the current row and the focus).
  list_->logModel()->setItems(state.value());
  // Other filters list other entries: they are shown from the newest, not at the old scroll offset.
  const PrintLogFilters filters = context_.cells().read(printLogFiltersProvider);
  // Nothing scrolls on the first result, when no filters have been listed, nor on a refresh under
  // equal filters, which keeps the reader's place.
  if (listedFilters_ && !sameFilters(*listedFilters_, filters)) list_->scrollToTop();
  listedFilters_ = filters;
  // The model has already been emptied by setItems at this point, so rowIds() agrees with the
  // placeholder.
  if (state.value().isEmpty()) {
    states_->showPlaceholder(QStringLiteral("Nenhuma impressão registrada ainda."),
                             QStringLiteral("Toda tentativa de impressão aparece aqui, inclusive falhas."));
    return;
  }
  states_->showList();
}

std::optional<PrintLogRowLayout> PrintLogScreen::row(const QString& recordId) const {
  return list_->rowLayout(recordId);
}

QStringList PrintLogScreen::rowIds() const {
  QStringList ids;
  for (const PrintLogListItem& item : list_->logModel()->items()) ids.append(item.record.id);
  return ids;
}

void PrintLogScreen::setReprintingId(std::optional<QString> id) {
  // The id is copied here before it is moved into the model; the other order would store a
  // moved-from value. An empty id takes the spinner away.
  reprintingId_ = id;
  list_->logModel()->setBusyId(std::move(id));
}

QCoro::Task<void> PrintLogScreen::pickPeriod() {
  // The picker can stay open while the screen is destroyed, so the pointer is guarded and the
  // context copied into the coroutine before waiting.
  QPointer<PrintLogScreen> self(this);
  const core::AppContext context = context_;
  const PrintLogFilters filters = context.cells().read(printLogFiltersProvider);
  std::optional<DateRange> initial;
  if (filters.startDate && filters.endDate)
    initial = DateRange{filters.startDate->date(), filters.endDate->date()};
  // A valid today_ replaces the system date as the last day that can be picked.
  const QDate today = today_.isValid() ? today_ : QDate::currentDate();
  const std::optional<DateRange> range =
      co_await showDateRangePicker(this, QDate(2024, 1, 1), today, initial);
  // Ends without a change if the picker gave no range or the screen is gone; setFilters below
  // needs the screen.
  if (!range || !self) co_return;
  // The filters are read again because they may have changed while the picker was open; only the
  // dates are replaced. Both are set to midnight, so a range of 1 to 3 March stores an end at
  // 00:00 on the 3rd, the start of that day.
  const PrintLogFilters current = context.cells().read(printLogFiltersProvider);
  setFilters(current.copyWith(
      {.startDate = QDateTime(range->start, QTime(0, 0)), .endDate = QDateTime(range->end, QTime(0, 0))}));
}

// Takes the record by value: the caller passes a reference into the model's items, which an update
// could replace while the coroutine waits.
QCoro::Task<void> PrintLogScreen::reprint(PrintLogRecord record) {
  // One press, one reprint: the entry's button is deaf while its reprint runs. A press on another entry
  // starts that entry's reprint at once. The second click of a double click never gets here (the list leaves
  // it unanswered), wherever the new entry on top has moved the rows under the pointer.
  const QString id = record.id;
  // The id was copied beforehand because the record is moved into runReprint, and it is still
  // needed to release the entry afterwards.
  if (!reprints_.tryBegin(id)) co_return;
  QPointer<PrintLogScreen> self(this);
  co_await runReprint(std::move(record));
  // Also reached after the early exits of runReprint, so a press that could not start does not
  // leave the entry locked. The guard is needed because reprints_ belongs to the screen.
  if (self) reprints_.end(id);
}

QCoro::Task<void> PrintLogScreen::runReprint(PrintLogRecord record) {
  QPointer<PrintLogScreen> self(this);
  const core::AppContext context = context_;
  const firebaseauth::AuthState user = context.cells().read(auth::currentUserProvider);
  const std::optional<workspace::UserWorkspace> workspace =
      workspace::activeWorkspaceOf(context.cells().read(workspace::activeWorkspaceProvider));
  // Without a signed-in user or an active workspace nothing is sent; this comes before the spinner
  // is set, so none has to be taken away.
  if (!user || !workspace) co_return;
  setReprintingId(record.id);
  // Messages belong to the row that asked; a row that has left the list shows none.
  // On a fresh start the first device list is awaited (the row shows its spinner meanwhile), so a connected
  // printer is not reported missing.
  const usb::UsbDeviceList devices = co_await impressoras::connectedUsbDevicesForPrint(context.cells());
  // The lambda is itself a coroutine that captures by reference, so both it and the locals it uses
  // must outlive its task. They do, because it is a named local and the task is awaited below,
  // within the same frame.
  const auto reprint = [&]() -> QCoro::Task<void> {
    // The local shared pointer keeps the service alive during the wait, even if its provider is
    // rebuilt.
    const std::shared_ptr<print::ReprintService> service =
        context.cells().read(print::reprintServiceProvider);
    co_await service->reprint(devices, record.id, user->uid, workspace->workspace.id);
  };
  const std::optional<QString> failure = co_await screenaction::failureOf<print::PrintException>(
      reprint(), screenaction::always(QStringLiteral("Não foi possível reimprimir.")));
  // A failure text wins; otherwise the success text depends on the record's quantity: 1 gives the
  // singular sentence, 3 gives "Reimpressão de 3 fichelas enviada".
  const QString message = failure.value_or(
      record.quantidade == 1 ? QStringLiteral("Reimpressão enviada com sucesso")
                             : QStringLiteral("Reimpressão de ") + QString::number(record.quantidade) +
                                   QStringLiteral(" fichelas enviada"));
  // From here on widgets are touched, so a screen closed during the print ends the coroutine
  // silently.
  if (!self) co_return;
  self->setReprintingId(std::nullopt);
  if (self->list_->logModel()->indexOf(record.id).isValid()) widgets::showSnackbar(self, message);
}

}  // namespace printlog
