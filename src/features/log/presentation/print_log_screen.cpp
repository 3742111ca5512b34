/*
 * Builds the print log page once, then keeps it in step with providers: filter controls above, a
 * summary of quantities, and the entries as one widget per record. Choices in the controls go only
 * to the filters provider; the watches set at the end of the constructor bring the results back
 * through the show methods. Rows and chips are cached by record id and template id, so an update
 * edits, adds, moves or deletes single widgets. Reprinting and period picking are coroutines that
 * can outlive the screen, so each holds a guarded pointer and checks it after waiting.
 */
#include "features/log/presentation/print_log_screen.h"

#include <algorithm>

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

#include "app/theme/app_theme.h"
#include "app/theme/app_typography.h"
#include "core/date_text.h"
#include "features/auth/application/auth_providers.h"
#include "features/impressoras/application/usb_device_providers.h"
#include "features/log/application/print_log_providers.h"
#include "features/log/presentation/date_range_picker.h"
#include "features/print/application/print_providers.h"
#include "features/print/domain/print_exception.h"
#include "features/templates/application/template_providers.h"
#include "features/workspace/application/members_providers.h"
#include "features/workspace/application/workspace_providers.h"
#include "platform/cells/widget_binding.h"
#include "shared/widgets/chip.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/icons.h"
#include "shared/widgets/progress_ring.h"
#include "shared/widgets/shell_page.h"
#include "shared/widgets/snackbar_host.h"
#include "shared/widgets/state_stack.h"

namespace {

const QString kDay = QStringLiteral("dd/MM/yyyy");
const QString kAll = QStringLiteral("Todos");
constexpr int kFilterWidth = 180;

QLabel* makeLabel(const TextStyle& style, const char* name) {
  auto* label = new QLabel;
  label->setObjectName(QLatin1String(name));
  style.applyTo(label);
  return label;
}

// "rgba(...)" of a colour at 12 % opacity: the badge background of the status colours.
QString tint12(QRgb rgb) {
  const QColor c = AppTheme::color(rgb);
  // Qt style sheets read an integer alpha on a 0-255 scale, and 31 / 255 is about 0.12.
  return QStringLiteral("rgba(%1, %2, %3, 31)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// A caption above a control, so the filter bar reads as labelled fields.
QWidget* captioned(const QString& caption, QWidget* control) {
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

// One log entry: status badge and time, fichela, template · printer · quantity, user, the reprint origin,
// the failure reason, and the reprint button at the right.
class LogEntryRow : public QWidget {
 public:
  // Builds the widgets with no entry data; setItem must follow before the row has anything to
  // show. The callback receives the row's own id, which stays fixed for the row's lifetime.
  LogEntryRow(const QString& id, std::function<void(const QString&)> onReprint) : id_(id) {
    setObjectName(QStringLiteral("LogEntryRow"));
    // rowIds() reads this property back from the layout, so it needs no knowledge of the row's
    // type.
    setProperty("recordId", id);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    divider_ = new QFrame;
    divider_->setFixedHeight(1);
    divider_->setStyleSheet(
        QStringLiteral("background: %1; border: none;").arg(AppTheme::color(AppTheme::line).name()));
    outer->addWidget(divider_);

    auto* row = new QHBoxLayout;
    // Kept because setItem changes the left margin according to the kind of entry.
    row_ = row;
    row->setContentsMargins(20, 12, 20, 12);
    row->setSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* first = new QHBoxLayout;
    first->setSpacing(10);
    badge_ = makeLabel(AppTypography::sansFont(std::nullopt, 11, 600), "statusBadge");
    first->addWidget(badge_);
    time_ = makeLabel(AppTypography::monoFont(AppTheme::color(AppTheme::muted), 12), "entryTime");
    first->addWidget(time_);
    first->addStretch(1);
    texts->addLayout(first);
    texts->addSpacing(2);
    fichela_ = makeLabel(AppTypography::textTheme().titleMedium, "entryFichela");
    texts->addWidget(fichela_);
    details_ = makeLabel(AppTypography::sansFont(std::nullopt, 13), "entryDetails");
    texts->addWidget(details_);
    user_ = makeLabel(AppTypography::textTheme().bodySmall, "entryUser");
    texts->addWidget(user_);
    origin_ = makeLabel(AppTypography::monoFont(AppTheme::color(AppTheme::muted), 11), "entryOrigin");
    texts->addWidget(origin_);
    reason_ = makeLabel(AppTypography::sansFont(AppTheme::color(AppTheme::error), 12), "entryReason");
    reason_->setWordWrap(true);
    reason_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(reason_);
    row->addLayout(texts, 1);

    button_ = new QPushButton(QStringLiteral("Reimprimir"));
    button_->setObjectName(QStringLiteral("reprintButton"));
    AppTheme::setButtonVariant(button_, AppTheme::ButtonVariant::Outlined);
    button_->setStyleSheet(QStringLiteral(
        "QPushButton { min-height: 30px; max-height: 30px; padding: 0 14px; border-radius: 15px; "
        "font-size: 12px; }"));
    // The label is emptied while busy, so this minimum keeps the button from collapsing around the
    // spinner.
    button_->setMinimumWidth(104);
    button_->setCursor(Qt::PointingHandCursor);
    // A child of the button but in no layout, so setBusy has to place it by hand.
    spinner_ = new ProgressRing(16, 2, AppTheme::color(AppTheme::ink), button_);
    spinner_->hide();
    // The row is the connection's context object, so the callback goes away with the row.
    QObject::connect(button_, &QPushButton::clicked, this,
                     [this, onReprint = std::move(onReprint)] { onReprint(id_); });
    row->addWidget(button_, 0, Qt::AlignVCenter);
    outer->addLayout(row);
  }

  // Rewrites every text and visibility that depends on the item, because the same row is reused
  // when its record or the looked-up names change. Names that are absent fall back to a generic
  // word, or to the user id for the author.
  void setItem(const PrintLogListItem& item) {
    const PrintLogRecord& r = item.record;
    // Two outcomes only: any status other than sucesso is shown as "Falha" in the error colour.
    const bool ok = r.status == PrintLogStatus::sucesso;
    const bool reprint = r.reimpressaoDe.has_value();
    // A reprint is indented by 32 pixels (52 instead of 20), which sets it apart from an original
    // print.
    row_->setContentsMargins(reprint ? 52 : 20, 12, 20, 12);
    badge_->setText(ok ? QStringLiteral("Sucesso") : QStringLiteral("Falha"));
    const QRgb tone = ok ? AppTheme::success : AppTheme::error;
    badge_->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: 4px; padding: 1px 8px; }")
            .arg(AppTheme::color(tone).name(), tint12(tone)));
    time_->setText(formatLocalDateTime(r.timestamp));
    fichela_->setText(item.fichelaName.value_or(QStringLiteral("Fichela")));
    details_->setText(item.templateName.value_or(QStringLiteral("Template")) + QStringLiteral(" · ") +
                      item.impressoraName.value_or(QStringLiteral("Impressora")) + QStringLiteral(" · qtd ") +
                      QString::number(r.quantidade));
    user_->setText(QStringLiteral("Por ") + item.userName.value_or(r.userId));
    origin_->setVisible(reprint);
    // The guard is needed even when reprintRef has a value: value_or evaluates its argument first,
    // and dereferencing an empty reimpressaoDe is undefined.
    if (reprint)
      origin_->setText(QStringLiteral("↳ reimpressão de ") + item.reprintRef.value_or(*r.reimpressaoDe));
    // A reason stored on a successful entry stays hidden; a failure without a reason takes no
    // extra line.
    const bool showReason = !ok && r.motivoFalha.has_value();
    reason_->setVisible(showReason);
    if (showReason) reason_->setText(*r.motivoFalha);
  }

  // The divider sits above the row, so the topmost row hides its own. Called again on each update,
  // since another record may have become the first.
  void setFirst(bool first) { divider_->setVisible(!first); }

  // Disabling the button also blocks a second click on this row while its reprint runs.
  void setBusy(bool busy) {
    button_->setEnabled(!busy);
    button_->setText(busy ? QString() : QStringLiteral("Reimprimir"));
    spinner_->setVisible(busy);
    // Recomputed on each call from the current sizes: a ring 16 wide in a button 104 wide goes to
    // x = (104 - 16) / 2 = 44.
    spinner_->move((button_->width() - spinner_->width()) / 2, (button_->height() - spinner_->height()) / 2);
  }

 private:
  QString id_;
  QFrame* divider_;
  QHBoxLayout* row_;
  QLabel* badge_;
  QLabel* time_;
  QLabel* fichela_;
  QLabel* details_;
  QLabel* user_;
  QLabel* origin_;
  QLabel* reason_;
  QPushButton* button_;
  ProgressRing* spinner_;
};

ChipLook summaryChipLook() {
  ChipLook look;
  look.fill = AppTheme::color(AppTheme::page);
  look.border = AppTheme::color(AppTheme::line);
  look.text = AppTheme::color(AppTheme::ink);
  look.font = AppTypography::sansFont(std::nullopt, 12).font();
  look.radius = 8;
  look.horizontalPadding = 8;
  look.verticalPadding = 3;
  return look;
}

// Sets a combo's entries ("Todos" and one per value) and its current entry, without reporting a choice.
void syncCombo(QComboBox* combo, const QList<std::pair<QString, QString>>& entries,
               const std::optional<QString>& value) {
  // Holds back the combo's signals until return, as clear() and setCurrentIndex() would otherwise
  // report index changes nobody made.
  const QSignalBlocker block(combo);
  bool same = combo->count() == entries.size() + 1;
  for (int i = 0; same && i < entries.size(); ++i) {
    same =
        combo->itemData(i + 1).toString() == entries[i].first && combo->itemText(i + 1) == entries[i].second;
  }
  // Refilled only on a real difference, so an update that changes nothing leaves the existing
  // items alone.
  if (!same) {
    combo->clear();
    // The invalid QVariant marks "no filter"; the activated handlers test it with isValid().
    combo->addItem(kAll, QVariant());
    for (const auto& [id, label] : entries) combo->addItem(label, id);
  }
  // A filter naming someone not listed (another workspace's id, a list still loading) selects no entry.
  combo->setCurrentIndex(value ? combo->findData(*value) : 0);
}

}  // namespace

// Creates the fixed widget tree; rows and summary chips come later from showItems and showSummary.
PrintLogScreen::PrintLogScreen(const AppContext& context, QWidget* parent)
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
  auto* flow = new FlowLayout(12, 12, bar);
  flow->setContentsMargins(0, 0, 0, 0);
  userCombo_ = new QComboBox;
  userCombo_->setObjectName(QStringLiteral("userFilter"));
  userCombo_->setFixedWidth(kFilterWidth);
  userCombo_->setAccessibleName(QStringLiteral("Usuário"));
  templateCombo_ = new QComboBox;
  templateCombo_->setObjectName(QStringLiteral("templateFilter"));
  templateCombo_->setFixedWidth(kFilterWidth);
  templateCombo_->setAccessibleName(QStringLiteral("Template"));
  for (QComboBox* combo : {userCombo_, templateCombo_}) {
    combo->addItem(kAll, QVariant());
    combo->setPlaceholderText(QStringLiteral("—"));
  }
  period_ = new QPushButton(QStringLiteral("Período"));
  period_->setObjectName(QStringLiteral("periodButton"));
  AppTheme::setButtonVariant(period_, AppTheme::ButtonVariant::Outlined);
  period_->setIcon(appicons::icon(AppIcon::DateRange, AppTheme::color(AppTheme::ink), 18));
  period_->setIconSize(QSize(18, 18));
  period_->setCursor(Qt::PointingHandCursor);
  clear_ = new QPushButton(QStringLiteral("Limpar filtros"));
  clear_->setObjectName(QStringLiteral("clearFilters"));
  AppTheme::setButtonVariant(clear_, AppTheme::ButtonVariant::Text);
  clear_->setCursor(Qt::PointingHandCursor);
  flow->addWidget(captioned(QStringLiteral("Usuário"), userCombo_));
  flow->addWidget(captioned(QStringLiteral("Template"), templateCombo_));
  // The blank caption takes the same height as a real one, so the buttons line up with the combos
  // beside them.
  flow->addWidget(captioned(QStringLiteral(" "), period_));
  flow->addWidget(captioned(QStringLiteral(" "), clear_));
  column->addWidget(bar);

  // activated fires only for a choice by the user, unlike currentIndexChanged, so syncing the
  // combo cannot write the filter back. The new value is merged into the current filters, which
  // keeps the template and period.
  connect(userCombo_, &QComboBox::activated, this, [this](int index) {
    const QVariant id = userCombo_->itemData(index);
    const PrintLogFilters current = context_.cells().read(printLogFiltersProvider);
    setFilters(id.isValid() ? current.copyWith({.userId = id.toString()})
                            : current.copyWith({.clearUserId = true}));
  });
  connect(templateCombo_, &QComboBox::activated, this, [this](int index) {
    const QVariant id = templateCombo_->itemData(index);
    const PrintLogFilters current = context_.cells().read(printLogFiltersProvider);
    // Clearing has its own flag, separate from passing an id.
    setFilters(id.isValid() ? current.copyWith({.templateId = id.toString()})
                            : current.copyWith({.clearTemplateId = true}));
  });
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
  summaryChipsBox_ = new QWidget;
  summaryChips_ = new FlowLayout(6, 6, summaryChipsBox_);
  summaryChips_->setContentsMargins(0, 0, 0, 0);
  summaryColumn->addWidget(summaryChipsBox_);
  // Stays hidden until showSummary finds a total other than zero.
  summary_->hide();
  column->addWidget(summary_);

  // Entries.
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("logEntries"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  auto* listPage = new QWidget;
  AppTheme::setRole(listPage, "page");
  auto* listColumn = new QVBoxLayout(listPage);
  // The bottom gap is inside the scrolled page, not in the outer column, so it appears only after
  // the last entry.
  listColumn->setContentsMargins(0, 0, 0, 24);
  auto* card = new QFrame;
  card->setObjectName(QStringLiteral("logEntriesCard"));
  AppTheme::setRole(card, "surface");
  rows_ = new QVBoxLayout(card);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(0);
  listColumn->addWidget(card);
  // Takes up the spare height, so a short list keeps its card at the top at its natural height.
  listColumn->addStretch(1);
  scroll->setWidget(listPage);
  states_ = new StateStack(scroll);
  column->addWidget(states_, 1);

  page_ = new ShellPage(QStringLiteral("Log"), QStringLiteral("Histórico de impressões"), body);
  outer->addWidget(page_);

  cells::Container& cells = context_.cells();
  // Subscribed last, because the handlers write to the widgets created above.
  cells::watch(
      this, cells, workspaces::workspaceMembersProvider,
      [this](const cells::AsyncValue<QList<workspaces::WorkspaceMemberProfile>>& s) { showMembers(s); });
  cells::watch(this, cells, workspaceTemplatesProvider,
               [this](const cells::AsyncValue<QList<TemplateListItem>>& s) { showTemplates(s); });
  cells::watch(this, cells, printLogFiltersProvider, [this](const PrintLogFilters&) { showFilters(); });
  cells::watch(this, cells, printLogListItemsProvider,
               [this](const cells::AsyncValue<QList<PrintLogListItem>>& s) { showItems(s); });
  // The value is ignored here: showSummary reads the provider itself, since showTemplates also
  // calls it without one.
  cells::watch(this, cells, printLogSummaryProvider,
               [this](const cells::AsyncValue<PrintLogSummary>&) { showSummary(); });
}

// Touches no control directly; the watch on the filters provider calls showFilters to refresh the
// bar.
void PrintLogScreen::setFilters(const PrintLogFilters& filters) {
  context_.cells().notifier(printLogFiltersProvider).setState(filters);
}

void PrintLogScreen::showMembers(const cells::AsyncValue<QList<workspaces::WorkspaceMemberProfile>>& state) {
  // No value gives an empty list, so a user filter set in the meantime shows "—" until the members
  // arrive and the combo is synced again.
  members_ = state.valueOr({});
  showFilters();
}

void PrintLogScreen::showTemplates(const cells::AsyncValue<QList<TemplateListItem>>& state) {
  templates_ = state.valueOr({});
  showFilters();
  // The chips carry template names, so they must be redrawn when names arrive or change.
  showSummary();
}

// Derives the whole bar from the filters and the two cached lists, so it can be called after a
// change to any of them, in any order.
void PrintLogScreen::showFilters() {
  const PrintLogFilters filters = context_.cells().read(printLogFiltersProvider);
  QList<std::pair<QString, QString>> users;
  for (const workspaces::WorkspaceMemberProfile& m : members_) users.append({m.userId, m.nome});
  syncCombo(userCombo_, users, filters.userId);
  QList<std::pair<QString, QString>> templates;
  for (const TemplateListItem& t : templates_) templates.append({t.template_.id, t.template_.nome});
  syncCombo(templateCombo_, templates, filters.templateId);

  if (!filters.startDate) {
    period_->setText(QStringLiteral("Período"));
    // Drops the monospace override left by an earlier period, returning the button to its normal
    // style.
    period_->setStyleSheet(QString());
  } else {
    // A start without an end is shown as a single day, for example "05/03/2025 – 05/03/2025".
    const QDateTime end = filters.endDate.value_or(*filters.startDate);
    period_->setText(filters.startDate->toString(kDay) + QStringLiteral(" – ") + end.toString(kDay));
    period_->setStyleSheet(QStringLiteral("QPushButton { font-family: \"%1\"; font-size: 12px; }")
                               .arg(AppTypography::monoFamily));
  }
  clear_->setVisible(filters.userId || filters.templateId || filters.startDate);
}

void PrintLogScreen::showSummary() {
  const cells::AsyncValue<PrintLogSummary> state = context_.cells().read(printLogSummaryProvider);
  const PrintLogSummary* summary = state.valueOrNull();
  // Having no value and having a zero total look the same: the whole box is hidden, and its old
  // texts remain in place unseen.
  if (!summary || summary->totalQuantity == 0) {
    summary_->hide();
    return;
  }
  summaryLine_->setText(QString::number(summary->totalQuantity) +
                        QStringLiteral(" fichela(s) no total (soma de quantidades)"));
  // Largest sum first; equal sums keep the order in which their templates first appear.
  std::vector<std::pair<QString, std::int64_t>> sums = summary->quantityByTemplate;
  // Sums of A 5, B 12, C 5 become B, A, C; a plain sort could swap A and C between updates.
  std::stable_sort(sums.begin(), sums.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  QHash<QString, QString> names;
  for (const TemplateListItem& t : templates_) names.insert(t.template_.id, t.template_.nome);

  QSet<QString> ids;
  for (const auto& entry : sums) ids.insert(entry.first);
  // Chips of templates no longer in the summary go first, so the positions assigned below count
  // only current ones. erase returns the next iterator, hence no increment in that branch.
  for (auto it = chipsByTemplate_.begin(); it != chipsByTemplate_.end();) {
    if (!ids.contains(it->first)) {
      delete it->second;
      it = chipsByTemplate_.erase(it);
    } else {
      ++it;
    }
  }
  int index = 0;
  for (const auto& [templateId, sum] : sums) {
    const QString text =
        names.value(templateId, QStringLiteral("Template")) + QStringLiteral(": ") + QString::number(sum);
    // A reference into the map: a new template gets a null slot here, and the assignments below
    // store straight into it.
    Chip*& chip = chipsByTemplate_[templateId];
    // A changed text means a new chip. This covers a new sum as well as a name that arrives late,
    // when "Template: 12" turns into the real name.
    if (chip && chip->text() != text) {
      delete chip;
      chip = nullptr;
    }
    if (!chip) {
      chip = new Chip(text, summaryChipLook());
      chip->setObjectName(QStringLiteral("summaryChip"));
      summaryChips_->addWidget(chip);
    }
    // Runs for kept chips too, since a changed sum can alter the order without adding or removing
    // a template.
    summaryChips_->moveWidget(chip, index++);
  }
  summaryChipsBox_->setVisible(!sums.empty());
  summary_->show();
}

QString PrintLogScreen::summaryLine() const {
  // isHidden() reports only an explicit hide, so the text is still returned when the screen itself
  // is not on display.
  return summary_->isHidden() ? QString() : summaryLine_->text();
}

QStringList PrintLogScreen::summaryChips() const {
  QStringList texts;
  if (summary_->isHidden()) return texts;
  // Walks the layout instead of the map, so the texts come in the order shown.
  for (int i = 0; i < summaryChips_->count(); ++i) {
    if (auto* chip = qobject_cast<Chip*>(summaryChips_->itemAt(i)->widget())) texts.append(chip->text());
  }
  return texts;
}

// Loading and error return before touching the rows, so rows built earlier survive and are reused
// by the next value.
void PrintLogScreen::showItems(const cells::AsyncValue<QList<PrintLogListItem>>& state) {
  if (state.isLoading()) {
    states_->showLoading();
    return;
  }
  if (state.hasError()) {
    states_->showPlaceholder(QStringLiteral("Não foi possível carregar o log."), state.errorMessage());
    return;
  }
  const QList<PrintLogListItem>& items = state.value();
  // Rows by record id: kept across updates, removed when their record leaves the list, in the list's order.
  QSet<QString> ids;
  for (const PrintLogListItem& item : items) ids.insert(item.record.id);
  for (auto it = rowsById_.begin(); it != rowsById_.end();) {
    if (!ids.contains(it->first)) {
      // Deleting the widget also takes it out of its layout.
      delete it->second;
      it = rowsById_.erase(it);
    } else {
      ++it;
    }
  }
  int index = 0;
  for (const PrintLogListItem& item : items) {
    QWidget*& row = rowsById_[item.record.id];
    if (!row) {
      // The row captures only its id and looks the record up at the click, because it outlives the
      // item it was built from. If the record is no longer listed, the click does nothing.
      auto* entry = new LogEntryRow(item.record.id, [this](const QString& id) {
        for (const PrintLogListItem& current : context_.cells().read(printLogListItemsProvider).valueOr({})) {
          if (current.record.id == id) {
            reprint(current.record);
            return;
          }
        }
      });
      // A row created while its record is being reprinted must start busy; later changes reach it
      // through setReprintingId.
      entry->setBusy(reprintingId_ == item.record.id);
      row = entry;
    }
    auto* entry = static_cast<LogEntryRow*>(row);
    entry->setItem(item);
    entry->setFirst(index == 0);
    // Inserting a widget already in the layout moves it. With rows A, B and a new C in front, C
    // goes to 0, A to 1 and B to 2.
    rows_->insertWidget(index++, row);
  }
  if (items.isEmpty()) {
    states_->showPlaceholder(QStringLiteral("Nenhuma impressão registrada ainda."),
                             QStringLiteral("Toda tentativa de impressão aparece aqui, inclusive falhas."));
    return;
  }
  states_->showList();
}

QWidget* PrintLogScreen::row(const QString& recordId) const {
  const auto it = rowsById_.find(recordId);
  return it == rowsById_.end() ? nullptr : it->second;
}

QStringList PrintLogScreen::rowIds() const {
  QStringList ids;
  for (int i = 0; i < rows_->count(); ++i) {
    if (QWidget* w = rows_->itemAt(i)->widget()) ids.append(w->property("recordId").toString());
  }
  return ids;
}

// Visits every row, so the previous busy row is released in the same pass; nullopt equals no id
// and frees them all.
void PrintLogScreen::setReprintingId(std::optional<QString> id) {
  reprintingId_ = std::move(id);
  for (const auto& [recordId, row] : rowsById_)
    static_cast<LogEntryRow*>(row)->setBusy(reprintingId_ == recordId);
}

QCoro::Task<void> PrintLogScreen::pickPeriod() {
  // Becomes null if the screen is destroyed while the picker is open.
  QPointer<PrintLogScreen> self(this);
  const AppContext context = context_;
  const PrintLogFilters filters = context.cells().read(printLogFiltersProvider);
  std::optional<DateRange> initial;
  // The picker gets a preselection only when both ends are set.
  if (filters.startDate && filters.endDate)
    initial = DateRange{filters.startDate->date(), filters.endDate->date()};
  const QDate today = today_.isValid() ? today_ : QDate::currentDate();
  const std::optional<DateRange> range =
      co_await showDateRangePicker(this, QDate(2024, 1, 1), today, initial);
  if (!range || !self) co_return;
  // Read again after the wait: the user or template filter may have changed while the picker was
  // open, and the earlier copy would undo that.
  const PrintLogFilters current = context.cells().read(printLogFiltersProvider);
  // Both ends are stored at local midnight, so they name days rather than moments: for 5 March,
  // endDate is 00:00 on the 5th.
  setFilters(current.copyWith(
      {.startDate = QDateTime(range->start, QTime(0, 0)), .endDate = QDateTime(range->end, QTime(0, 0))}));
}

// Takes the record by value so the coroutine owns it across the wait; the caller passes an element
// of a list that may be gone by then.
QCoro::Task<void> PrintLogScreen::reprint(PrintLogRecord record) {
  QPointer<PrintLogScreen> self(this);
  const AppContext context = context_;
  const firebaseauth::AuthState user = context.cells().read(accounts::currentUserProvider);
  const std::optional<workspaces::UserWorkspace> workspace =
      workspaces::activeWorkspaceOf(context.cells().read(workspaces::activeWorkspaceProvider));
  // Leaves before any row is marked busy, so there is nothing to undo.
  if (!user || !workspace) co_return;
  setReprintingId(record.id);
  // Messages belong to the row that asked; a row that has left the list shows none.
  const QPointer<QWidget> origin = row(record.id);
  const usb::UsbDeviceList devices = latestConnectedUsbDevices(context.cells());
  QString message;
  try {
    // The local shared_ptr keeps the service alive until the reprint finishes, even if the
    // provider lets go of it.
    const std::shared_ptr<ReprintService> service = context.cells().read(reprintServiceProvider);
    co_await service->reprint(devices, record.id, user->uid, workspace->workspace.id);
    message = record.quantidade == 1
                  ? QStringLiteral("Reimpressão enviada com sucesso")
                  : QStringLiteral("Reimpressão de ") + QString::number(record.quantidade) +
                        QStringLiteral(" fichelas enviada");
  } catch (const PrintException& e) {
    message = e.message();
  } catch (...) {
    message = QStringLiteral("Não foi possível reimprimir.");
  }
  // Must come before any member is used: past this point the screen is known to exist.
  if (!self) co_return;
  self->setReprintingId(std::nullopt);
  if (origin) showSnackbar(self, message);
}
