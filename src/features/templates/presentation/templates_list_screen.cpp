#include "features/templates/presentation/templates_list_screen.h"

#include <algorithm>

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "features/auth/data/auth_providers.h"
#include "features/templates/application/template_providers.h"
#include "features/templates/domain/template_exception.h"
#include "features/workspace/application/workspace_providers.h"
#include "platform/cells/widget_binding.h"
#include "shared/core/app_routes.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"
#include "shared/widgets/chip.h"
#include "shared/widgets/confirmation_dialog.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/icons.h"
#include "shared/widgets/screen_action.h"
#include "shared/widgets/shell_page.h"
#include "shared/widgets/snackbar_host.h"
#include "shared/widgets/state_stack.h"

namespace templates {

using core::AppRoutes;
using theme::AppTheme;
using widgets::AppIcon;
using widgets::showSnackbar;

namespace {

// The list's margin and the space between cards.
constexpr int kMargin = 24;
constexpr int kGap = 8;

QToolButton* iconButton(AppIcon icon, const QString& tooltip, const QString& name) {
  auto* button = new QToolButton;
  button->setObjectName(name);
  button->setIcon(appicons::icon(icon, AppTheme::color(AppTheme::muted), 20));
  button->setIconSize(QSize(20, 20));
  button->setToolTip(tooltip);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

widgets::ChipLook versionChipLook() {
  widgets::ChipLook look;
  look.fill = AppTheme::color(AppTheme::page);
  look.border = AppTheme::color(AppTheme::line);
  look.text = AppTheme::color(AppTheme::ink);
  look.font = theme::AppTypography::monoFont(std::nullopt, 11, 500).font();
  look.radius = 8;
  look.horizontalPadding = 8;
  look.verticalPadding = 3;
  return look;
}

}  // namespace

TemplateCard::TemplateCard(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("TemplateCard"));
  // Reached by Tab (a click opens the card anyway): Return, Enter or Space then open it.
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover, true);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 12, 10, 12);
  row->setSpacing(6);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  name_ = new widgets::ElidedLabel;
  name_->setObjectName(QStringLiteral("templateName"));
  theme::AppTypography::textTheme().titleMedium.applyTo(name_);
  count_ = new QLabel;
  count_->setObjectName(QStringLiteral("templateVariableCount"));
  theme::AppTypography::textTheme().bodySmall.applyTo(count_);
  texts->addWidget(name_);
  texts->addWidget(count_);
  row->addLayout(texts, 1);

  chip_ = new widgets::Chip(QStringLiteral("v1"), versionChipLook());
  chip_->setObjectName(QStringLiteral("templateVersionChip"));
  chip_->setCursor(Qt::PointingHandCursor);
  row->addWidget(chip_, 0, Qt::AlignVCenter);
  row->addSpacing(6);

  history_ =
      iconButton(AppIcon::History, QStringLiteral("Histórico de versões"), QStringLiteral("historyButton"));
  duplicate_ = iconButton(AppIcon::Copy, QStringLiteral("Duplicar"), QStringLiteral("duplicateButton"));
  delete_ = iconButton(AppIcon::Delete, QStringLiteral("Excluir"), QStringLiteral("deleteButton"));
  row->addWidget(history_);
  row->addWidget(duplicate_);
  row->addWidget(delete_);
}

void TemplateCard::setItem(const TemplateListItem& item) {
  item_ = item;
  // A document another client stored in a form this one cannot read keeps its row, saying what can be done.
  if (item.template_.unreadable) {
    name_->setFullText(item.template_.nome.isEmpty() ? QStringLiteral("Template ilegível") : item.template_.nome);
    count_->setText(QStringLiteral("Não foi possível ler este template. Exclua-o para tirá-lo da lista."));
  } else if (item.currentVersionUnreadable) {
    name_->setFullText(item.template_.nome);
    count_->setText(QStringLiteral("Não foi possível ler a versão atual. Abra o template e salve uma nova versão."));
  } else {
    name_->setFullText(item.template_.nome);
    const qsizetype count = item.currentVersion ? item.currentVersion->variaveis.size() : 0;
    count_->setText(QString::number(count) + QStringLiteral(" variáveis"));
  }
  const QString version = item.template_.numeroVersaoAtual < 1
                              ? QStringLiteral("v?")
                              : QStringLiteral("v") + QString::number(item.template_.numeroVersaoAtual);
  if (chip_->text() != version) {
    // The chip has no text setter: a new one takes its place.
    auto* replacement = new widgets::Chip(version, versionChipLook());
    replacement->setObjectName(QStringLiteral("templateVersionChip"));
    replacement->setCursor(Qt::PointingHandCursor);
    delete layout()->replaceWidget(chip_, replacement);  // the old layout item is ours
    delete chip_;
    chip_ = replacement;
  }
}

void TemplateCard::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    pressed_ = true;
    update();
  }
  QFrame::mousePressEvent(event);
}

void TemplateCard::mouseReleaseEvent(QMouseEvent* event) {
  const bool wasPressed = std::exchange(pressed_, false);
  update();
  if (event->button() == Qt::LeftButton && wasPressed && rect().contains(event->position().toPoint())) {
    if (auto onOpen = onOpen_) onOpen();
    return;
  }
  QFrame::mouseReleaseEvent(event);
}

void TemplateCard::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
    if (auto onOpen = onOpen_) onOpen();
    return;
  }
  QFrame::keyPressEvent(event);
}

void TemplateCard::focusInEvent(QFocusEvent* event) {
  QFrame::focusInEvent(event);
  update();
}

void TemplateCard::focusOutEvent(QFocusEvent* event) {
  QFrame::focusOutEvent(event);
  update();
}

void TemplateCard::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QFrame::enterEvent(event);
}

void TemplateCard::leaveEvent(QEvent* event) {
  hovered_ = false;
  pressed_ = false;
  update();
  QFrame::leaveEvent(event);
}

void TemplateCard::paintEvent(QPaintEvent*) {
  // A light card with a thin border; hover and press tint it with ink, as a ripple would.
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(AppTheme::color(AppTheme::line), 1));
  painter.setBrush(AppTheme::color(AppTheme::paper));
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.drawRoundedRect(box, 8, 8);
  if (hovered_ || pressed_) {
    QColor tint = AppTheme::color(AppTheme::ink);
    tint.setAlphaF(pressed_ ? 0.08f : 0.035f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawRoundedRect(box, 8, 8);
  }
  if (hasFocus()) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(AppTheme::color(AppTheme::accent), 2));
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 7.5, 7.5);
  }
}

TemplateCardList::TemplateCardList(QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName(QStringLiteral("templateList"));
  setFrameShape(QFrame::NoFrame);
  // The theme's clear scroll area, not a style sheet of its own: a widget's own sheet is matched again for
  // every card below it.
  setProperty("role", "clear");
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  verticalScrollBar()->setSingleStep(24);
  // Focus that comes into the list from outside starts at the cards in view, not at whichever card was made
  // first.
  focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    focusInside_ = now && viewport()->isAncestorOf(now);
  });
}

TemplateCardList::~TemplateCardList() {
  // The cards go in QWidget's destructor, which moves the focus: by then this is no longer a list.
  disconnect(focusWatch_);
}

void TemplateCardList::setItems(const QList<TemplateListItem>& items) {
  items_.clear();
  items_.reserve(items.size());
  QSet<QString> ids;
  for (const TemplateListItem& item : items) {
    if (ids.contains(item.template_.id)) continue;  // one card per template
    ids.insert(item.template_.id);
    items_ << item;
  }
  updateScrollRange();
  placeCards();
}

void TemplateCardList::raise(ItemCallback callback, const TemplateCard* card) {
  if (!callback) return;
  const TemplateListItem item = card->item();
  callback(item);
}

TemplateCard* TemplateCardList::makeCard() {
  auto* card = new TemplateCard(viewport());
  card->hide();
  card->setOnOpen([this, card] { raise(onOpen_, card); });
  connect(card->historyButton(), &QToolButton::clicked, this, [this, card] { raise(onHistory_, card); });
  connect(card->duplicateButton(), &QToolButton::clicked, this, [this, card] { raise(onDuplicate_, card); });
  connect(card->deleteButton(), &QToolButton::clicked, this, [this, card] { raise(onDelete_, card); });
  card->installEventFilter(this);
  for (QToolButton* button : {card->historyButton(), card->duplicateButton(), card->deleteButton()})
    button->installEventFilter(this);
  pool_.push_back(card);
  return card;
}

void TemplateCardList::measure() {
  if (rowHeight_ > 0) return;
  // Every card is one line of name over one of count, so one card measured serves them all.
  TemplateCard* card = pool_.empty() ? makeCard() : pool_.front();
  TemplateListItem sample = card->item();
  if (sample.template_.nome.isEmpty()) {
    sample.template_.nome = QStringLiteral("Ág");
    sample.template_.numeroVersaoAtual = 1;
    card->setItem(sample);
  }
  card->ensurePolished();
  rowHeight_ = qMax(card->sizeHint().height(), card->minimumSizeHint().height());
}

void TemplateCardList::updateScrollRange() {
  if (!items_.isEmpty()) measure();
  const qsizetype n = items_.size();
  const int content = n == 0 ? 0 : static_cast<int>(2 * kMargin + n * rowHeight_ + (n - 1) * kGap);
  const int height = viewport()->height();
  verticalScrollBar()->setPageStep(qMax(24, height - 48));
  verticalScrollBar()->setRange(0, qMax(0, content - height));
}

void TemplateCardList::placeCards() {
  // Hiding the focused card moves the focus, which must not scroll the list while its cards are being placed.
  const QScopedValueRollback<bool> placing(placing_, true);
  const qsizetype n = items_.size();
  std::map<QString, TemplateCard*> next;
  QList<TemplateCard*> visible;
  if (n > 0) {
    measure();
    const int step = rowHeight_ + kGap;
    const int top = verticalScrollBar()->value();
    const int count = static_cast<int>(n);
    // The rows that show at least one line of pixels: from the first whose bottom is below the top edge to
    // the last whose top is above the bottom edge.
    const int below = top - kMargin - rowHeight_;
    const int first = qBound(0, below < 0 ? 0 : below / step + 1, count - 1);
    const int reach = top + viewport()->height() - kMargin;
    const int last = qBound(first, reach <= 0 ? 0 : (reach - 1) / step, count - 1);
    // A card whose template stays in view keeps it; the others serve the rows that came into view.
    for (int row = first; row <= last; ++row) {
      const QString& id = items_[row].template_.id;
      if (auto found = byId_.find(id); found != byId_.end()) {
        next[id] = found->second;
        byId_.erase(found);
      }
    }
    QSet<TemplateCard*> kept;
    for (const auto& [id, card] : next) kept.insert(card);
    std::vector<TemplateCard*> spare;
    for (TemplateCard* card : pool_) {
      if (!kept.contains(card)) spare.push_back(card);
    }
    std::reverse(spare.begin(), spare.end());  // taken from the back: the first made are used first
    const bool pointerInside = viewport()->underMouse();
    const int width = qMax(0, viewport()->width() - 2 * kMargin);
    for (int row = first; row <= last; ++row) {
      const TemplateListItem& item = items_[row];
      TemplateCard*& card = next[item.template_.id];
      if (!card) {
        card = spare.empty() ? makeCard() : spare.back();
        if (!spare.empty()) spare.pop_back();
        // A press begun on the template the card showed before is not a press on this one, nor is the focus
        // on one of its buttons: a key would act on another template than the one the user went to.
        card->pressed_ = false;
        if (card == QApplication::focusWidget() || card->isAncestorOf(QApplication::focusWidget()))
          setFocus(Qt::OtherFocusReason);
      }
      if (!(card->item() == item)) card->setItem(item);
      card->setGeometry(kMargin, kMargin + row * step - top, width, rowHeight_);
      // The pointer stays still while the cards move under it: the tint follows the card under it now.
      const bool hovered = pointerInside && card->rect().contains(card->mapFromGlobal(QCursor::pos()));
      if (card->hovered_ != hovered) {
        card->hovered_ = hovered;
        if (!hovered) card->pressed_ = false;
        card->update();
      }
      if (card->isHidden()) card->show();
      visible << card;
    }
    for (TemplateCard* card : spare) {
      if (!card->isHidden()) card->hide();
      card->hovered_ = card->pressed_ = false;
    }
  } else {
    for (TemplateCard* card : pool_) {
      if (!card->isHidden()) card->hide();
    }
  }
  byId_ = std::move(next);
  visible_ = visible;
}

int TemplateCardList::rowOf(const TemplateCard* card) const {
  for (qsizetype row = 0; row < items_.size(); ++row) {
    if (items_[row].template_.id == card->item().template_.id) return static_cast<int>(row);
  }
  return -1;
}

void TemplateCardList::ensureRowVisible(int row) {
  if (row < 0 || row >= items_.size()) return;
  measure();
  const int top = kMargin + row * (rowHeight_ + kGap);
  QScrollBar* bar = verticalScrollBar();
  const int height = viewport()->height();
  // The first and the last card come with the list's margin, the others with the space between cards.
  const int above = row == 0 ? kMargin : kGap;
  const int under = row == items_.size() - 1 ? kMargin : kGap;
  if (top - above < bar->value()) {
    bar->setValue(top - above);
  } else if (top + rowHeight_ + under > bar->value() + height) {
    bar->setValue(top + rowHeight_ + under - height);
  }
}

void TemplateCardList::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  updateScrollRange();
  placeCards();
}

void TemplateCardList::scrollContentsBy(int, int) { placeCards(); }

void TemplateCardList::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    rowHeight_ = 0;
    updateScrollRange();
    placeCards();
  }
  QAbstractScrollArea::changeEvent(event);
}

TemplateCard* TemplateCardList::cardAt(int row) {
  if (row < 0 || row >= items_.size()) return nullptr;
  ensureRowVisible(row);
  const auto found = byId_.find(items_[row].template_.id);
  return found == byId_.end() ? nullptr : found->second;
}

TemplateCard* TemplateCardList::cardOf(QWidget* widget) const {
  if (!widget) return nullptr;
  auto* card = qobject_cast<TemplateCard*>(widget);
  if (!card) card = qobject_cast<TemplateCard*>(widget->parentWidget());
  return card && card->parentWidget() == viewport() ? card : nullptr;
}

bool TemplateCardList::focusNextPrevChild(bool next) {
  // Cards are reused out of order, so the focus chain of the widgets says nothing about the rows: Tab walks
  // the buttons card by card in list order, bringing each card into view.
  QWidget* focus = QApplication::focusWidget();
  if (focus == this && next && !visible_.isEmpty()) {
    // From the list itself (where the keys scroll it) into the first card in view.
    firstInView()->setFocus(Qt::TabFocusReason);
    return true;
  }
  TemplateCard* card = cardOf(focus);
  if (!card || card->parentWidget() != viewport()) return QAbstractScrollArea::focusNextPrevChild(next);
  if (placing_ || card->isHidden()) {
    // The focused card scrolled out and was put aside: the focus stays with the list, whose keys scroll it,
    // rather than pulling the list back to the next card.
    setFocus(Qt::OtherFocusReason);
    return true;
  }
  // The card itself (Return opens it), then its buttons.
  const QList<QWidget*> buttons = {card, card->historyButton(), card->duplicateButton(),
                                   card->deleteButton()};
  const qsizetype index = buttons.indexOf(focus);
  const Qt::FocusReason reason = next ? Qt::TabFocusReason : Qt::BacktabFocusReason;
  if (index >= 0 && (next ? index + 1 < buttons.size() : index > 0)) {
    buttons[index + (next ? 1 : -1)]->setFocus(reason);
    return true;
  }
  if (TemplateCard* target = cardAt(rowOf(card) + (next ? 1 : -1))) {
    (next ? static_cast<QWidget*>(target) : target->deleteButton())->setFocus(reason);
    return true;
  }
  // Past the first or the last card: on to the widgets around the list.
  for (QWidget* w = focus;;) {
    w = next ? w->nextInFocusChain() : w->previousInFocusChain();
    if (!w || w == focus) return true;
    if (isAncestorOf(w) || w->window() != window()) continue;
    if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy()) {
      w->setFocus(reason);
      return true;
    }
  }
}

bool TemplateCardList::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) {
    auto* button = static_cast<QWidget*>(watched);
    TemplateCard* card = cardOf(button);
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (card && !focusInside_ && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) &&
        !visible_.isEmpty()) {
      // Coming in from outside: the first card in view going forward, the last going back.
      focusInside_ = true;
      TemplateCard* entry = reason == Qt::TabFocusReason ? firstInView() : lastInView();
      QWidget* target = reason == Qt::TabFocusReason ? static_cast<QWidget*>(entry) : entry->deleteButton();
      if (target != button) {
        target->setFocus(reason);
        return false;
      }
    }
    if (card) ensureRowVisible(rowOf(card));
  }
  return QAbstractScrollArea::eventFilter(watched, event);
}

TemplateCard* TemplateCardList::firstInView() const {
  for (TemplateCard* card : visible_) {
    if (card->y() >= 0) return card;
  }
  return visible_.front();
}

TemplateCard* TemplateCardList::lastInView() const {
  for (auto it = visible_.rbegin(); it != visible_.rend(); ++it) {
    if ((*it)->geometry().bottom() < viewport()->height()) return *it;
  }
  return visible_.back();
}

using templates::TemplateCard;

TemplatesListScreen::TemplatesListScreen(const core::AppContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
  setObjectName(QStringLiteral("TemplatesListScreen"));

  new_ = new QPushButton(QStringLiteral("Novo template"));
  new_->setObjectName(QStringLiteral("newTemplateButton"));
  AppTheme::setButtonVariant(new_, AppTheme::ButtonVariant::Filled);
  new_->setIcon(appicons::icon(AppIcon::Plus, AppTheme::color(AppTheme::onAccent), 18));
  new_->setIconSize(QSize(18, 18));
  new_->setCursor(Qt::PointingHandCursor);
  connect(new_, &QPushButton::clicked, this, [this] { context_.go(AppRoutes::templatesNew); });

  list_ = new templates::TemplateCardList;
  list_->setOnOpen(
      [this](const TemplateListItem& item) { context_.go(AppRoutes::templateEdit(item.template_.id)); });
  list_->setOnHistory(
      [this](const TemplateListItem& item) { context_.go(AppRoutes::templateHistory(item.template_.id)); });
  list_->setOnDuplicate([this](const TemplateListItem& item) { duplicateTemplate(item); });
  list_->setOnDelete([this](const TemplateListItem& item) { deleteTemplate(item); });
  states_ = new widgets::StateStack(list_);
  states_->setObjectName(QStringLiteral("templateListStates"));
  states_->loadingPage()->setObjectName(QStringLiteral("templateListLoading"));

  page_ = new widgets::ShellPage(QStringLiteral("Templates"), QStringLiteral("Estruturas ZPL reutilizáveis"),
                                 states_, {new_});
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(page_);

  cells::watch(this, context_.cells(), workspaceTemplatesProvider,
               [this](const cells::AsyncValue<QList<TemplateListItem>>& state) { showList(state); });
}

QList<TemplateCard*> TemplatesListScreen::cards() const { return list_->visibleCards(); }

void TemplatesListScreen::showList(const cells::AsyncValue<QList<TemplateListItem>>& state) {
  if (state.hasError()) {
    states_->showPlaceholder(QStringLiteral("Não foi possível carregar templates."));
    return;
  }
  if (!state.hasValue()) {
    states_->showLoading();
    return;
  }
  const QList<TemplateListItem>& items = state.value();
  if (items.isEmpty()) {
    states_->showPlaceholder(QStringLiteral("Nenhum template ainda."),
                             QStringLiteral("Crie um template ZPL para reutilizar em fichelas."));
  } else {
    states_->showList();
  }
  // The scroll position stays; cards whose template is still in view are updated in place.
  list_->setItems(items);
}

QCoro::Task<void> TemplatesListScreen::deleteTemplate(TemplateListItem item) {
  QPointer<TemplatesListScreen> self(this);
  cells::Container& container = context_.cells();
  widgets::ConfirmationDialogOptions options;
  options.title = QStringLiteral("Excluir template?");
  options.message = QStringLiteral("O template \"") + widgets::shortenedName(item.template_.nome) +
                    QStringLiteral(
                        "\" deixará de aparecer na lista e não poderá ser usado para criar novas fichelas. "
                        "Fichelas já criadas a partir dele continuam funcionando e imprimindo normalmente.");
  options.fullName = item.template_.nome;
  options.confirmLabel = QStringLiteral("Excluir");
  options.destructive = true;
  const bool confirmed = co_await widgets::showConfirmationDialog(this, options);
  if (!confirmed || !self) co_return;

  const auto user = container.read(auth::currentUserProvider);
  if (!user) co_return;
  const std::shared_ptr<TemplateRepository> repository = container.read(templateRepositoryProvider);
  const auto remove = [&]() -> QCoro::Task<void> {
    co_await repository->deleteTemplate(item.template_.id, user->uid);
  };
  const std::optional<QString> failure = co_await screenaction::failureOf<TemplateException>(
      remove(), screenaction::saveFailure(QStringLiteral("Não foi possível excluir o template.")));
  // The card leaves when the live list reports the change.
  if (self) showSnackbar(self, failure.value_or(QStringLiteral("Template excluído.")));
}

QCoro::Task<void> TemplatesListScreen::duplicateTemplate(TemplateListItem item) {
  QPointer<TemplatesListScreen> self(this);
  const core::AppContext context = context_;
  widgets::ConfirmationDialogOptions options;
  options.title = QStringLiteral("Criar cópia do template?");
  options.message = QStringLiteral("Um novo template será criado com o mesmo ZPL e variáveis de \"") +
                    widgets::shortenedName(item.template_.nome) +
                    QStringLiteral("\". Você poderá editar os campos antes de salvar.");
  options.fullName = item.template_.nome;
  options.confirmLabel = QStringLiteral("Criar cópia");
  const bool confirmed = co_await widgets::showConfirmationDialog(this, options);
  if (!confirmed || !self) co_return;

  const auto user = context.cells().read(auth::currentUserProvider);
  const auto workspace =
      workspace::activeWorkspaceOf(context.cells().read(workspace::activeWorkspaceProvider));
  if (!user || !workspace) co_return;
  if (!item.currentVersion) {
    showSnackbar(this, QStringLiteral("Não foi possível ler os dados do template."));
    co_return;
  }
  const TemplateVersion& source = *item.currentVersion;
  const std::shared_ptr<TemplateRepository> repository = context.cells().read(templateRepositoryProvider);
  std::optional<LabelTemplate> copy;
  const auto duplicate = [&]() -> QCoro::Task<void> {
    copy = co_await repository->createTemplate(workspace->workspace.id, user->uid,
                                               item.template_.nome + QStringLiteral(" (cópia)"),
                                               source.zplRaw, source.variaveis, source.dimensions);
  };
  const std::optional<QString> failure = co_await screenaction::failureOf<TemplateException>(
      duplicate(), screenaction::saveFailure(QStringLiteral("Não foi possível criar a cópia.")));
  if (!self) co_return;
  if (copy) {
    showSnackbar(self, QStringLiteral("Cópia criada."));
    context.go(AppRoutes::templateEdit(copy->id));
  } else {
    showSnackbar(self, failure.value_or(QString()));
  }
}

}  // namespace templates
