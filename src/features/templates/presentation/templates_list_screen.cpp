#include "features/templates/presentation/templates_list_screen.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/theme/app_theme.h"
#include "app/theme/app_typography.h"
#include "core/app_routes.h"
#include "features/auth/application/auth_providers.h"
#include "features/templates/application/template_providers.h"
#include "features/templates/domain/template_exception.h"
#include "features/templates/presentation/card_column.h"
#include "features/workspace/application/workspace_providers.h"
#include "platform/cells/widget_binding.h"
#include "shared/widgets/chip.h"
#include "shared/widgets/confirmation_dialog.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/icons.h"
#include "shared/widgets/shell_page.h"
#include "shared/widgets/snackbar_host.h"
#include "shared/widgets/state_stack.h"

namespace templateslist {

namespace {

QToolButton* iconButton(AppIcon icon, const QString& tooltip, const QString& name) {
  auto* button = new QToolButton;
  button->setObjectName(name);
  button->setIcon(appicons::icon(icon, AppTheme::color(AppTheme::muted), 20));
  button->setIconSize(QSize(20, 20));
  button->setToolTip(tooltip);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

ChipLook versionChipLook() {
  ChipLook look;
  look.fill = AppTheme::color(AppTheme::page);
  look.border = AppTheme::color(AppTheme::line);
  look.text = AppTheme::color(AppTheme::ink);
  look.font = AppTypography::monoFont(std::nullopt, 11, 500).font();
  look.radius = 8;
  look.horizontalPadding = 8;
  look.verticalPadding = 3;
  return look;
}

}  // namespace

TemplateCard::TemplateCard(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("TemplateCard"));
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover, true);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 12, 10, 12);
  row->setSpacing(6);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  name_ = new ElidedLabel;
  name_->setObjectName(QStringLiteral("templateName"));
  AppTypography::textTheme().titleMedium.applyTo(name_);
  count_ = new QLabel;
  count_->setObjectName(QStringLiteral("templateVariableCount"));
  AppTypography::textTheme().bodySmall.applyTo(count_);
  texts->addWidget(name_);
  texts->addWidget(count_);
  row->addLayout(texts, 1);

  chip_ = new Chip(QStringLiteral("v1"), versionChipLook());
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
  name_->setFullText(item.template_.nome);
  const qsizetype count = item.currentVersion ? item.currentVersion->variaveis.size() : 0;
  count_->setText(QString::number(count) + QStringLiteral(" variáveis"));
  const QString version = item.template_.numeroVersaoAtual < 1
                              ? QStringLiteral("v?")
                              : QStringLiteral("v") + QString::number(item.template_.numeroVersaoAtual);
  if (chip_->text() != version) {
    // The chip has no text setter: a new one takes its place.
    auto* replacement = new Chip(version, versionChipLook());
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
    Q_EMIT openRequested();
    return;
  }
  QFrame::mouseReleaseEvent(event);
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
}

}  // namespace templateslist

using templateslist::TemplateCard;

TemplatesListScreen::TemplatesListScreen(const AppContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
  setObjectName(QStringLiteral("TemplatesListScreen"));

  new_ = new QPushButton(QStringLiteral("Novo template"));
  new_->setObjectName(QStringLiteral("newTemplateButton"));
  AppTheme::setButtonVariant(new_, AppTheme::ButtonVariant::Filled);
  new_->setIcon(appicons::icon(AppIcon::Plus, AppTheme::color(AppTheme::onAccent), 18));
  new_->setIconSize(QSize(18, 18));
  new_->setCursor(Qt::PointingHandCursor);
  connect(new_, &QPushButton::clicked, this, [this] { context_.go(AppRoutes::templatesNew); });

  QScrollArea* scroll = cardcolumn::makeScroll(QStringLiteral("templateList"), cardsHolder_, cardColumn_);
  states_ = new StateStack(scroll);
  states_->setObjectName(QStringLiteral("templateListStates"));
  states_->loadingPage()->setObjectName(QStringLiteral("templateListLoading"));

  page_ = new ShellPage(QStringLiteral("Templates"), QStringLiteral("Estruturas ZPL reutilizáveis"), states_,
                        {new_});
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(page_);

  cells::watch(this, context_.cells(), workspaceTemplatesProvider,
               [this](const cells::AsyncValue<QList<TemplateListItem>>& state) { showList(state); });
}

QList<TemplateCard*> TemplatesListScreen::cards() const { return order_; }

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

  // Cards are kept per template id and only moved, updated, added or removed.
  std::map<QString, TemplateCard*> next;
  QList<TemplateCard*> order;
  for (const TemplateListItem& item : items) {
    const QString& id = item.template_.id;
    if (next.count(id)) continue;  // one card per template
    TemplateCard* card = nullptr;
    if (auto found = cardsById_.find(id); found != cardsById_.end()) {
      card = found->second;
      cardsById_.erase(found);
    } else {
      card = new TemplateCard(cardsHolder_);
      connect(card, &TemplateCard::openRequested, this,
              [this, card] { context_.go(AppRoutes::templateEdit(card->item().template_.id)); });
      connect(card->historyButton(), &QToolButton::clicked, this,
              [this, card] { context_.go(AppRoutes::templateHistory(card->item().template_.id)); });
      connect(card->duplicateButton(), &QToolButton::clicked, this,
              [this, card] { duplicateTemplate(card->item()); });
      connect(card->deleteButton(), &QToolButton::clicked, this,
              [this, card] { deleteTemplate(card->item()); });
    }
    if (!(card->item() == item)) card->setItem(item);
    next[id] = card;
    order << card;
  }
  cardcolumn::place(cardColumn_, cardsById_, order);
  cardsById_ = std::move(next);
  order_ = order;
}

QCoro::Task<void> TemplatesListScreen::deleteTemplate(TemplateListItem item) {
  QPointer<TemplatesListScreen> self(this);
  cells::Container& container = context_.cells();
  ConfirmationDialogOptions options;
  options.title = QStringLiteral("Excluir template?");
  options.message = QStringLiteral("O template \"") + shortenedName(item.template_.nome) +
                    QStringLiteral(
                        "\" deixará de aparecer na lista e não poderá ser usado para criar novas fichelas. "
                        "Fichelas já criadas a partir dele continuam funcionando e imprimindo normalmente.");
  options.fullName = item.template_.nome;
  options.confirmLabel = QStringLiteral("Excluir");
  options.destructive = true;
  const bool confirmed = co_await showConfirmationDialog(this, options);
  if (!confirmed || !self) co_return;

  const auto user = container.read(accounts::currentUserProvider);
  if (!user) co_return;
  const std::shared_ptr<TemplateRepository> repository = container.read(templateRepositoryProvider);
  QString message = QStringLiteral("Template excluído.");
  try {
    co_await repository->deleteTemplate(item.template_.id, user->uid);
  } catch (const TemplateException& e) {
    message = e.message();
  } catch (...) {
    message = QStringLiteral("Não foi possível excluir o template.");
  }
  // The card leaves when the live list reports the change.
  if (self) showSnackbar(self, message);
}

QCoro::Task<void> TemplatesListScreen::duplicateTemplate(TemplateListItem item) {
  QPointer<TemplatesListScreen> self(this);
  const AppContext context = context_;
  ConfirmationDialogOptions options;
  options.title = QStringLiteral("Criar cópia do template?");
  options.message = QStringLiteral("Um novo template será criado com o mesmo ZPL e variáveis de \"") +
                    shortenedName(item.template_.nome) +
                    QStringLiteral("\". Você poderá editar os campos antes de salvar.");
  options.fullName = item.template_.nome;
  options.confirmLabel = QStringLiteral("Criar cópia");
  const bool confirmed = co_await showConfirmationDialog(this, options);
  if (!confirmed || !self) co_return;

  const auto user = context.cells().read(accounts::currentUserProvider);
  const auto workspace =
      workspaces::activeWorkspaceOf(context.cells().read(workspaces::activeWorkspaceProvider));
  if (!user || !workspace) co_return;
  if (!item.currentVersion) {
    showSnackbar(this, QStringLiteral("Não foi possível ler os dados do template."));
    co_return;
  }
  const TemplateVersion& source = *item.currentVersion;
  const std::shared_ptr<TemplateRepository> repository = context.cells().read(templateRepositoryProvider);
  std::optional<LabelTemplate> copy;
  QString failure;
  try {
    copy = co_await repository->createTemplate(workspace->workspace.id, user->uid,
                                               item.template_.nome + QStringLiteral(" (cópia)"),
                                               source.zplRaw, source.variaveis, source.dimensions);
  } catch (const TemplateException& e) {
    failure = e.message();
  } catch (...) {
    failure = QStringLiteral("Não foi possível criar a cópia.");
  }
  if (!self) co_return;
  if (copy) {
    showSnackbar(self, QStringLiteral("Cópia criada."));
    context.go(AppRoutes::templateEdit(copy->id));
  } else {
    showSnackbar(self, failure);
  }
}
