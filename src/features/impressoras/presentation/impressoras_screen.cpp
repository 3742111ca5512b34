/*
 * Lists the workspace's printers as cards and runs the two actions on them, creating and removing.
 * The watched provider drives show(), which chooses between the loading, placeholder and list
 * states and matches the cards to the items by printer id. The actions are coroutines that await a
 * dialog, then a repository call, and end with a snackbar. They do not edit the cards themselves;
 * cards change only when the provider delivers a new list. Since the screen can be destroyed
 * during an await, each action checks a guarded pointer before it uses the screen again.
 */
#include "features/impressoras/presentation/impressoras_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "features/impressoras/application/impressora_providers.h"
#include "features/impressoras/presentation/create_impressora_dialog.h"
#include "features/impressoras/presentation/printer_status_dot.h"
#include "features/workspace/application/workspace_providers.h"
#include "platform/cells/widget_binding.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"
#include "shared/widgets/confirmation_dialog.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/icons.h"
#include "shared/widgets/screen_action.h"
#include "shared/widgets/shell_page.h"
#include "shared/widgets/snackbar_host.h"
#include "shared/widgets/state_stack.h"

namespace impressoras {

using theme::AppTheme;
using widgets::ElidedLabel;

namespace {

// One printer's card: the status dot, name, model · identifier, the online word, and the remove button.
class ImpressoraCard : public QFrame {
 public:
  // The id is fixed for the card's lifetime and also set as a property, from which cardIds() reads
  // it; everything else goes through setItem(), both now and on later updates.
  explicit ImpressoraCard(const ImpressoraListItem& item) : id_(item.impressora.id) {
    setObjectName(QStringLiteral("ImpressoraCard"));
    setProperty("impressoraId", id_);
    AppTheme::setRole(this, "surface");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 14, 12, 14);
    row->setSpacing(16);
    dot_ = new PrinterStatusDot(item.isOnline, 10);
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    nome_ = new ElidedLabel;
    nome_->setObjectName(QStringLiteral("impressoraNome"));
    theme::AppTypography::sansFont(std::nullopt, 15, 500).applyTo(nome_);
    details_ = new ElidedLabel;
    details_->setObjectName(QStringLiteral("impressoraDetails"));
    theme::AppTypography::sansFont(AppTheme::color(AppTheme::muted), 12).applyTo(details_);
    status_ = new QLabel;
    status_->setObjectName(QStringLiteral("impressoraStatus"));
    texts->addWidget(nome_);
    texts->addWidget(details_);
    texts->addWidget(status_);
    row->addLayout(texts, 1);
    auto* remove = new QToolButton;
    remove->setObjectName(QStringLiteral("removeImpressora"));
    remove->setToolTip(QStringLiteral("Remover"));
    remove->setAccessibleName(QStringLiteral("Remover"));
    remove->setIcon(appicons::icon(widgets::AppIcon::Delete, AppTheme::color(AppTheme::muted), 20));
    remove->setIconSize(QSize(20, 20));
    remove->setCursor(Qt::PointingHandCursor);
    QObject::connect(remove, &QToolButton::clicked, this, [this] {
      // The function is copied before the call, so the one being run stays alive even if the card
      // is deleted during it.
      if (auto onDelete = onDelete_) onDelete(id_);
    });
    row->addWidget(remove, 0, Qt::AlignVCenter);
    setItem(item);
  }

  // Called with the printer's id when its remove button is pressed.
  void setOnDelete(std::function<void(const QString&)> onDelete) { onDelete_ = std::move(onDelete); }

  // Sets every visible part again, so a kept card can switch between readable and unreadable, or
  // online and offline, without traces of its former state.
  void setItem(const ImpressoraListItem& item) {
    const LabelImpressora& p = item.impressora;
    if (p.unreadable) {
      // Stored by another client in a form this one cannot read: it can only be removed.
      nome_->setFullText(p.nome.isEmpty() ? QStringLiteral("Impressora ilegível") : p.nome);
      details_->setFullText(QStringLiteral("Não foi possível ler esta impressora. Remova-a e cadastre-a de novo."));
    } else {
      nome_->setFullText(p.nome);
      details_->setFullText(p.modelo + QStringLiteral(" · ") + p.usbIdentifier);
    }
    dot_->setOnline(item.isOnline);
    status_->setText(item.isOnline ? QStringLiteral("Online") : QStringLiteral("Offline"));
    // Applied on each update because the text colour depends on the online flag.
    theme::AppTypography::monoFont(PrinterStatusDot::colorFor(item.isOnline), 11).applyTo(status_);
  }

 private:
  QString id_;
  PrinterStatusDot* dot_;
  ElidedLabel* nome_;
  ElidedLabel* details_;
  QLabel* status_;
  std::function<void(const QString&)> onDelete_;
};

}  // namespace

ImpressorasScreen::ImpressorasScreen(const core::AppContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
  setObjectName(QStringLiteral("ImpressorasScreen"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);

  create_ = new QPushButton(QStringLiteral("Nova impressora"));
  create_->setObjectName(QStringLiteral("newImpressora"));
  AppTheme::setButtonVariant(create_, AppTheme::ButtonVariant::Filled);
  create_->setIcon(appicons::icon(widgets::AppIcon::Plus, AppTheme::color(AppTheme::onAccent), 18));
  create_->setIconSize(QSize(18, 18));
  create_->setCursor(Qt::PointingHandCursor);
  // The returned task is dropped; the coroutine keeps running without it.
  connect(create_, &QPushButton::clicked, this, [this] { createImpressora(); });

  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("impressorasList"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* list = new QWidget;
  AppTheme::setRole(list, "page");
  auto* listLayout = new QVBoxLayout(list);
  listLayout->setContentsMargins(32, 32, 32, 32);
  listLayout->setSpacing(0);
  // The cards have a layout of their own above the stretch, so they stay at the top and cardIds()
  // meets no stretch item.
  cards_ = new QVBoxLayout;
  cards_->setSpacing(8);
  listLayout->addLayout(cards_);
  listLayout->addStretch(1);
  scroll->setWidget(list);
  states_ = new widgets::StateStack(scroll);
  AppTheme::setRole(states_, "page");

  // The button is handed to the page beside the state stack, not inside it, so changing the state
  // does not replace it.
  page_ = new widgets::ShellPage(QStringLiteral("Impressoras"),
                                 QStringLiteral("Dispositivos USB do workspace"), states_, {create_});
  outer->addWidget(page_);

  cells::watch(this, context_.cells(), impressoraListItemsProvider,
               [this](const cells::AsyncValue<QList<ImpressoraListItem>>& state) { show(state); });
}

// Loading and failure return before the cards are synced, so the existing cards stay behind the
// other state and are reused by the next list. An empty list is synced first, which removes the
// last cards before the placeholder appears.
void ImpressorasScreen::show(const cells::AsyncValue<QList<ImpressoraListItem>>& state) {
  if (state.isLoading()) {
    states_->showLoading();
    return;
  }
  if (state.hasError()) {
    states_->showPlaceholder(QStringLiteral("Não foi possível carregar impressoras."), state.errorMessage());
    return;
  }
  const QList<ImpressoraListItem>& items = state.value();
  // Cards by printer id: kept across updates, removed when their printer is gone, in the list's order.
  const QList<QWidget*> cards = cardsById_.sync(
      items, [](const ImpressoraListItem& item) { return item.impressora.id; },
      [this](const ImpressoraListItem& item) -> QWidget* {
        auto* card = new ImpressoraCard(item);
        // The item is looked up again at the time of the press instead of being captured, because
        // a kept card outlives the item it was built from: after a rename, the question shows the
        // new name. If the id is no longer listed, nothing happens.
        card->setOnDelete([this](const QString& id) {
          for (const ImpressoraListItem& current :
               context_.cells().read(impressoraListItemsProvider).valueOr({})) {
            if (current.impressora.id == id) {
              deleteImpressora(current);
              return;
            }
          }
        });
        return card;
      },
      [](QWidget* card, const ImpressoraListItem& item) {
        // The cast holds because the factory above creates nothing but ImpressoraCard objects in
        // this map.
        static_cast<ImpressoraCard*>(card)->setItem(item);
      });
  keyedrows::placeAtTop(cards_, cards);
  if (items.isEmpty()) {
    states_->showPlaceholder(QStringLiteral("Nenhuma impressora cadastrada."),
                             QStringLiteral("Conecte uma impressora USB e cadastre para usar na impressão."));
    return;
  }
  states_->showList();
}

QWidget* ImpressorasScreen::card(const QString& impressoraId) const { return cardsById_.find(impressoraId); }

// Read from the layout rather than from the map, so the ids come in the order in which the cards
// are laid out.
QStringList ImpressorasScreen::cardIds() const {
  QStringList ids;
  for (int i = 0; i < cards_->count(); ++i) {
    if (QWidget* w = cards_->itemAt(i)->widget()) ids.append(w->property("impressoraId").toString());
  }
  return ids;
}

QCoro::Task<void> ImpressorasScreen::createImpressora() {
  QPointer<ImpressorasScreen> self(this);
  // A copy in the coroutine's frame, because the member goes away with the screen while the save
  // may still be running.
  const core::AppContext context = context_;
  const std::optional<CreateImpressoraRequest> request =
      co_await showCreateImpressoraDialog(this, context.cells());
  // Covers both a dialog closed without a request and a screen destroyed while it was open.
  if (!request || !self) co_return;
  // A workspace that is still loading, failed or absent takes no printer; the request is dropped silently.
  const std::optional<workspace::UserWorkspace> workspace =
      workspace::activeWorkspaceOf(context.cells().read(workspace::activeWorkspaceProvider));
  // The workspace is read after the dialog closes, so the printer goes to the one active at that
  // moment, not the one active when the dialog opened.
  if (!workspace) co_return;
  // Captures this frame's locals by reference, and its own coroutine reaches them through the
  // lambda object. Both stay alive because the task is awaited below before this function ends.
  const auto create = [&]() -> QCoro::Task<void> {
    // The local pointer holds the repository until the awaited call has finished.
    const std::shared_ptr<ImpressoraRepository> repository =
        context.cells().read(impressoraRepositoryProvider);
    co_await repository->createImpressora(request->nome, request->modelo, request->usbIdentifier,
                                          workspace->workspace.id);
  };
  const std::optional<QString> failure = co_await screenaction::failureOf<ImpressoraException>(
      create(), screenaction::saveFailure(QStringLiteral("Não foi possível cadastrar a impressora.")));
  // A save that has started runs to its end even if the screen is gone; only the message is
  // skipped then. An unset failure means success.
  if (self) widgets::showSnackbar(self, failure.value_or(QStringLiteral("Impressora cadastrada.")));
}

// The item is taken by value because the caller's loop variable is gone after the first
// suspension, while the name and id are still needed.
QCoro::Task<void> ImpressorasScreen::deleteImpressora(ImpressoraListItem item) {
  QPointer<ImpressorasScreen> self(this);
  const core::AppContext context = context_;
  // The question carries a shortened name so that a long one does not swell the sentence, and the
  // full name is passed separately as the last field.
  widgets::ConfirmationDialogOptions question{
      QStringLiteral("Remover impressora"),
      QStringLiteral("Remover \"") + widgets::shortenedName(item.impressora.nome) +
          QStringLiteral("\"? O histórico de impressão manterá a referência como impressora removida."),
      QStringLiteral("Remover"), true, item.impressora.nome};
  const bool confirmed = co_await widgets::showConfirmationDialog(this, std::move(question));
  // Nothing is removed without a confirmation, nor when the screen was destroyed while the
  // question was open.
  if (!confirmed || !self) co_return;
  const auto remove = [&]() -> QCoro::Task<void> {
    const std::shared_ptr<ImpressoraRepository> repository =
        context.cells().read(impressoraRepositoryProvider);
    // Only the id is needed, so a printer whose data cannot be read is removed in the same way as
    // any other.
    co_await repository->deleteImpressora(item.impressora.id);
  };
  const std::optional<QString> failure = co_await screenaction::failureOf(
      remove(), screenaction::saveFailure(QStringLiteral("Não foi possível remover a impressora.")));
  if (self) widgets::showSnackbar(self, failure.value_or(QStringLiteral("Impressora removida.")));
}

}  // namespace impressoras
