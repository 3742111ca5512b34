#include "features/workspace/presentation/workspace_selector_sheet.h"

#include <optional>

#include <QLabel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "features/workspace/application/workspace_providers.h"
#include "features/workspace/presentation/workspace_creation.h"
#include "platform/cells/widget_binding.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/icons.h"
#include "shared/widgets/initials_badge.h"
#include "shared/widgets/keyed_rows.h"
#include "shared/widgets/modal_overlay.h"
#include "shared/widgets/snackbar_host.h"
#include "shared/widgets/state_stack.h"

namespace workspace {

using core::AppContext;
using theme::AppTheme;
using widgets::ModalOverlay;

namespace {

QString roleText(WorkspaceRole role) {
  return role == WorkspaceRole::admin ? QStringLiteral("admin") : QStringLiteral("usuário");
}

// One workspace of the list: avatar with its initials, name, the user's role there; marked when active.
// Takes the keyboard: Return, Enter or Space choose it, Down and Up go to the next and previous tile.
class WorkspaceTile : public QWidget {
 public:
  WorkspaceTile() {
    setObjectName(QStringLiteral("WorkspaceTile"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(12);
    avatar_ = new widgets::InitialsBadge(QString(), 36, widgets::InitialsBadge::Shape::Circle,
                                         AppTheme::color(AppTheme::page), AppTheme::color(AppTheme::ink));
    row->addWidget(avatar_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    name_ = new widgets::ElidedLabel;
    name_->setObjectName(QStringLiteral("tileName"));
    theme::AppTypography::textTheme().titleMedium.applyTo(name_);
    role_ = new QLabel;
    role_->setObjectName(QStringLiteral("tileRole"));
    theme::AppTypography::textTheme().bodySmall.applyTo(role_);
    texts->addWidget(name_);
    texts->addWidget(role_);
    row->addLayout(texts, 1);
    check_ = new QLabel;
    check_->setObjectName(QStringLiteral("tileCheck"));
    check_->setPixmap(appicons::pixmap(widgets::AppIcon::Check, AppTheme::color(AppTheme::accent), 20));
    row->addWidget(check_);
  }

  void setOnTap(std::function<void()> onTap) { onTap_ = std::move(onTap); }
  // Called with this tile and +1 (Down) or -1 (Up).
  void setOnStep(std::function<void(WorkspaceTile*, int)> onStep) { onStep_ = std::move(onStep); }

  void display(const UserWorkspace& workspace, bool active) {
    workspace_ = workspace;
    avatar_->setText(workspace.initials());
    avatar_->setColors(AppTheme::color(active ? AppTheme::accent : AppTheme::page),
                       AppTheme::color(active ? AppTheme::onAccent : AppTheme::ink));
    // A workspace document another client damaged stays the user's workspace; its name may be lost.
    name_->setFullText(workspace.workspace.unreadable && workspace.workspace.nome.isEmpty()
                           ? QStringLiteral("Workspace (nome ilegível)")
                           : workspace.workspace.nome);
    role_->setText(roleText(workspace.member.role));
    check_->setVisible(active);
    active_ = active;
  }
  bool active() const { return active_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    const bool focused = hasFocus();
    if (!underMouse() && !focused) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor hover = AppTheme::color(AppTheme::ink);
    hover.setAlphaF(focused ? 0.07f : 0.05f);
    painter.setBrush(hover);
    painter.drawRoundedRect(rect(), 10, 10);
    if (focused) {
      painter.setBrush(Qt::NoBrush);
      painter.setPen(QPen(AppTheme::color(AppTheme::accent), 2));
      painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 9, 9);
    }
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
  }
  void keyPressEvent(QKeyEvent* event) override {
    switch (event->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Space:
        if (onTap_) onTap_();
        return;
      case Qt::Key_Down:
      case Qt::Key_Up:
        if (onStep_) onStep_(this, event->key() == Qt::Key_Down ? 1 : -1);
        return;
      default:
        QWidget::keyPressEvent(event);
    }
  }
  void focusInEvent(QFocusEvent* event) override {
    QWidget::focusInEvent(event);
    update();
  }
  void focusOutEvent(QFocusEvent* event) override {
    QWidget::focusOutEvent(event);
    update();
  }

 private:
  std::function<void()> onTap_;
  std::function<void(WorkspaceTile*, int)> onStep_;
  UserWorkspace workspace_;
  widgets::InitialsBadge* avatar_;
  widgets::ElidedLabel* name_;
  QLabel* role_;
  QLabel* check_;
  bool active_ = false;
};

// The sheet's body: follows the workspace list and the active workspace while it is open.
class SelectorSheetBody : public QWidget {
 public:
  SelectorSheetBody(ModalOverlay* overlay, AppContext context) : overlay_(overlay), context_(context) {
    setObjectName(QStringLiteral("WorkspaceSelectorSheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("Trocar workspace"));
    title->setObjectName(QStringLiteral("sheetTitle"));
    theme::AppTypography::textTheme().headlineSmall.applyTo(title);
    column->addWidget(title);

    auto* list = new QWidget;
    list_ = new QVBoxLayout(list);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(2);
    states_ = new widgets::StateStack(list, widgets::StateStack::Style::Inline);
    column->addWidget(states_);

    create_ = new QPushButton(QStringLiteral("Criar novo workspace"));
    create_->setObjectName(QStringLiteral("sheetCreate"));
    AppTheme::setButtonVariant(create_, AppTheme::ButtonVariant::Outlined);
    create_->setIcon(appicons::icon(widgets::AppIcon::Plus, AppTheme::color(AppTheme::ink), 18));
    column->addSpacing(4);
    column->addWidget(create_);

    cells::watch(this, context_.cells(), userWorkspacesProvider,
                 [this](const cells::AsyncValue<QList<UserWorkspace>>& state) { showList(state); });
    cells::listen(this, context_.cells(), activeWorkspaceProvider,
                  [this](const cells::AsyncValue<std::optional<UserWorkspace>>&) {
                    showList(context_.cells().read(userWorkspacesProvider));
                  });
  }

  QPushButton* createButton() const { return create_; }

 private:
  void showList(const cells::AsyncValue<QList<UserWorkspace>>& state) {
    const QList<UserWorkspace>* list = state.valueOrNull();
    if (state.isLoading()) {
      states_->showLoading();
    } else if (state.hasError()) {
      states_->showFailure(QStringLiteral("Não foi possível carregar workspaces."));
    } else if (list->isEmpty()) {
      states_->showPlaceholder(QStringLiteral("Nenhum workspace disponível."));
    } else {
      states_->showList();
    }

    const QList<UserWorkspace> shown = list ? *list : QList<UserWorkspace>();
    const std::optional<UserWorkspace> active =
        activeWorkspaceOf(context_.cells().read(activeWorkspaceProvider));
    const QList<WorkspaceTile*> tiles = tiles_.sync(
        shown, [](const UserWorkspace& w) { return w.workspace.id; },
        [this](const UserWorkspace& w) {
          const QString id = w.workspace.id;
          auto* tile = new WorkspaceTile;
          tile->setOnTap([this, id] { select(id); });
          tile->setOnStep([this](WorkspaceTile* from, int step) { stepFrom(from, step); });
          tile->setProperty("workspaceId", id);
          return tile;
        },
        [&active](WorkspaceTile* tile, const UserWorkspace& w) {
          tile->display(w, active && active->workspace.id == w.workspace.id);
        });
    keyedrows::placeAtTop(list_, tiles);
    // Tab goes down the tiles in the order shown, then to "Criar novo workspace".
    QWidget* previous = nullptr;
    for (WorkspaceTile* tile : shownTiles()) {
      if (previous) QWidget::setTabOrder(previous, tile);
      previous = tile;
    }
    if (previous) QWidget::setTabOrder(previous, create_);
    if (isVisible()) placeInitialFocus();
  }

 public:
  // The sheet opens on the active workspace (else the first), so the keyboard starts where the user is.
  // Called once the body is in the sheet (a focus chosen before is lost on the way), and when the list
  // arrives after the sheet has opened.
  void placeInitialFocus() {
    const QList<WorkspaceTile*> tiles = shownTiles();
    if (focusPlaced_ || tiles.isEmpty()) return;
    focusPlaced_ = true;
    WorkspaceTile* first = tiles.first();
    for (WorkspaceTile* tile : tiles) {
      if (tile->active()) first = tile;
    }
    first->setFocus(Qt::OtherFocusReason);
  }

 private:

  QList<WorkspaceTile*> shownTiles() const {
    QList<WorkspaceTile*> tiles;
    for (int i = 0; i < list_->count(); ++i) {
      auto* tile = dynamic_cast<WorkspaceTile*>(list_->itemAt(i)->widget());
      // A tile whose workspace left the list is on its way out.
      if (tile && tiles_.find(tile->property("workspaceId").toString()) == tile) tiles << tile;
    }
    return tiles;
  }

  // Down from the last tile reaches "Criar novo workspace"; Up from the first stays.
  void stepFrom(WorkspaceTile* from, int step) {
    const QList<WorkspaceTile*> tiles = shownTiles();
    const qsizetype next = tiles.indexOf(from) + step;
    if (next >= 0 && next < tiles.size()) {
      tiles.at(next)->setFocus(Qt::TabFocusReason);
    } else if (next >= tiles.size()) {
      create_->setFocus(Qt::TabFocusReason);
    }
  }

  void select(const QString& id) {
    const cells::AsyncValue<QList<UserWorkspace>> state = context_.cells().read(userWorkspacesProvider);
    for (const UserWorkspace& w : state.valueOr({})) {
      if (w.workspace.id == id) {
        selectWorkspace(overlay_, context_, w);
        return;
      }
    }
  }

  // A failure leaves the sheet open without a message.
  static QCoro::Task<void> selectWorkspace(QPointer<ModalOverlay> overlay, AppContext context,
                                           UserWorkspace w) {
    bool done = false;
    try {
      co_await context.cells().notifier(activeWorkspaceProvider).selectWorkspace(w);
      done = true;
    } catch (...) {
    }
    if (done && overlay) overlay->finish(ModalOverlay::Accepted);
  }

  QPointer<ModalOverlay> overlay_;
  AppContext context_;
  widgets::StateStack* states_;
  QVBoxLayout* list_;
  QPushButton* create_;
  widgets::KeyedRows<WorkspaceTile> tiles_;
  bool focusPlaced_ = false;
};

}  // namespace

QCoro::Task<void> showWorkspaceSelectorSheet(QWidget* from, AppContext context) {
  QPointer<QWidget> anchor(from);
  auto* overlay = new ModalOverlay(from, ModalOverlay::Placement::Bottom, 560);
  overlay->setObjectName(QStringLiteral("WorkspaceSelectorOverlay"));
  auto* panelLayout = new QVBoxLayout(overlay->panel());
  panelLayout->setContentsMargins(0, 0, 0, 0);
  auto* body = new SelectorSheetBody(overlay, context);
  panelLayout->addWidget(body);
  body->placeInitialFocus();
  // The creation dialog opens in the same press that closes the sheet. Opened once this task resumed (a
  // queued call), it came after the keys already waiting in the window's queue: a name typed at once went
  // to the page behind, and the dialog's field kept only its end.
  std::optional<QCoro::Task<bool>> creation;
  QObject::connect(body->createButton(), &QPushButton::clicked, overlay,
                   [overlay, anchor, context, &creation] {
                     if (creation) return;
                     overlay->finish(ModalOverlay::Rejected);
                     // The sheet has closed, so a failure is shown on the window that opened it.
                     creation.emplace(createWorkspaceWithDialog(anchor, context));
                   });
  co_await overlay->exec();
  if (creation) co_await *creation;
}

}  // namespace workspace
