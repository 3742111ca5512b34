#include "features/fichelas/presentation/print_actions_pill.h"

#include <coroutine>
#include <memory>
#include <optional>

#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "app/theme/app_theme.h"
#include "app/theme/app_typography.h"
#include "features/fichelas/presentation/fichela_view_helpers.h"
#include "features/print/application/printer_choice.h"
#include "features/print/domain/print_exception.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/icons.h"
#include "shared/widgets/progress_ring.h"

namespace fichelas {

namespace {

constexpr int kPillHeight = 32;
const QColor kOnAccent = Qt::white;

QString pillButtonStyle() {
  return QStringLiteral(
      "QToolButton { background: transparent; border: none; border-radius: 14px; color: white; padding: 0 "
      "6px; "
      "font-weight: 700; }"
      "QToolButton:hover { background: rgba(255,255,255,0.18); }"
      "QToolButton:disabled { color: rgba(255,255,255,0.6); }");
}

}  // namespace

// ---------------------------------------------------------------------------------------------------- chip

PrintQuantityChip::PrintQuantityChip(std::int64_t quantity, bool onPill, std::function<void()> onTap,
                                     QWidget* parent)
    : QToolButton(parent), quantity_(quantity) {
  setObjectName(QStringLiteral("printQuantityChip"));
  setText(QString::number(quantity));
  setCursor(Qt::PointingHandCursor);
  setFont(AppTypography::sansFont(std::nullopt, 13, 700).font());
  if (onPill) {
    setToolTip(QStringLiteral("Imprimir ") + QString::number(quantity) + QStringLiteral(" fichelas"));
    setFixedHeight(28);
    setStyleSheet(pillButtonStyle());
  } else {
    setFixedHeight(30);
    setMinimumWidth(36);
    setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 1px solid %2; border-radius: 8px; "
                                 "color: %3; padding: 0 8px; font-weight: 700; }"
                                 "QToolButton:hover { border-color: %4; }")
                      .arg(AppTheme::color(AppTheme::paper).name(), AppTheme::color(AppTheme::line).name(),
                           AppTheme::color(AppTheme::ink).name(), AppTheme::color(AppTheme::accent).name()));
  }
  connect(this, &QToolButton::clicked, this, [onTap = std::move(onTap)] {
    if (onTap) onTap();
  });
}

// ----------------------------------------------------------------------------------------------------
// divider

PrintPillDivider::PrintPillDivider(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("printPillDivider"));
  setFixedSize(1, 16);
}

void PrintPillDivider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(255, 255, 255, 90));
}

// ---------------------------------------------------------------------------------------------------- pill

PrintActionsPill::PrintActionsPill(PrintQuantityCallback onPrint, QWidget* parent)
    : QFrame(parent), onPrint_(std::move(onPrint)) {
  setObjectName(QStringLiteral("PrintActionsPill"));
  setFixedHeight(kPillHeight);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 2, 4, 2);
  row->setSpacing(2);

  auto send = [this](std::int64_t quantity) {
    if (onPrint_) onPrint_(quantity);
  };

  print_ = new QToolButton;
  print_->setObjectName(QStringLiteral("printOneButton"));
  print_->setToolTip(QStringLiteral("Imprimir 1 fichela"));
  print_->setIcon(appicons::icon(AppIcon::Printer, kOnAccent, 18));
  print_->setIconSize(QSize(18, 18));
  print_->setFixedSize(30, 28);
  print_->setCursor(Qt::PointingHandCursor);
  print_->setStyleSheet(pillButtonStyle());
  connect(print_, &QToolButton::clicked, this, [send] { send(1); });
  ring_ = new ProgressRing(14, 2, kOnAccent, print_);
  ring_->move((30 - 14) / 2, (28 - 14) / 2);
  ring_->hide();
  row->addWidget(print_);

  for (const std::int64_t quantity : {5, 10, 20}) {
    row->addWidget(new PrintPillDivider, 0, Qt::AlignVCenter);
    auto* chip = new PrintQuantityChip(quantity, true, [send, quantity] { send(quantity); });
    chips_ << chip;
    row->addWidget(chip);
  }
  row->addWidget(new PrintPillDivider, 0, Qt::AlignVCenter);

  more_ = new QToolButton;
  more_->setObjectName(QStringLiteral("moreQuantityButton"));
  more_->setToolTip(QStringLiteral("Outra quantidade"));
  more_->setIcon(appicons::icon(AppIcon::ArrowDropDown, kOnAccent, 18));
  more_->setIconSize(QSize(18, 18));
  more_->setFixedSize(24, 28);
  more_->setCursor(Qt::PointingHandCursor);
  more_->setStyleSheet(pillButtonStyle());
  connect(more_, &QToolButton::clicked, this, [this] {
    // The pill may be gone when the menu answers (the row left the list): the callback is copied.
    showPrintQuantityMenu(more_, [onPrint = onPrint_](std::int64_t quantity) {
      if (onPrint) onPrint(quantity);
    });
  });
  row->addWidget(more_);
}

void PrintActionsPill::setPrinting(bool printing) {
  if (printing_ == printing) return;
  printing_ = printing;
  ring_->setVisible(printing);
  print_->setIcon(printing ? QIcon() : appicons::icon(AppIcon::Printer, kOnAccent, 18));
  print_->setEnabled(!printing);
  for (PrintQuantityChip* chip : chips_) chip->setEnabled(!printing);
  more_->setEnabled(!printing);
  if (printing) {
    auto* dim = new QGraphicsOpacityEffect(this);
    dim->setOpacity(0.5);
    setGraphicsEffect(dim);
  } else {
    setGraphicsEffect(nullptr);
  }
}

bool PrintActionsPill::showsRing() const { return ring_->isVisibleTo(this); }

void PrintActionsPill::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(AppTheme::color(AppTheme::accent));
  painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
}

// ---------------------------------------------------------------------------------------------------- menu
// content

PrintQuantityMenuContent::PrintQuantityMenuContent(PrintQuantityCallback onSelected, QWidget* parent)
    : QWidget(parent), onSelected_(std::move(onSelected)) {
  setObjectName(QStringLiteral("PrintQuantityMenuContent"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 10, 12, 12);
  column->setSpacing(8);
  column->addWidget(monoCaption(QStringLiteral("QUANTIDADE"), QStringLiteral("quantityCaption")));

  auto* chipsBox = new QWidget;
  auto* chips = new FlowLayout(6, 6, chipsBox);
  for (const std::int64_t quantity : {1, 5, 10, 20}) {
    auto* chip = new PrintQuantityChip(quantity, false, [this, quantity] {
      if (onSelected_) onSelected_(quantity);
    });
    chips_ << chip;
    chips->addWidget(chip);
  }
  column->addWidget(chipsBox);

  auto* customRow = new QHBoxLayout;
  customRow->setSpacing(6);
  custom_ = new QLineEdit;
  custom_->setObjectName(QStringLiteral("customQuantityField"));
  custom_->setPlaceholderText(QStringLiteral("Outra"));
  custom_->setInputMethodHints(Qt::ImhDigitsOnly);
  custom_->setFixedWidth(84);
  connect(custom_, &QLineEdit::returnPressed, this, [this] { submitCustom(); });
  customRow->addWidget(custom_);
  submit_ = new QToolButton;
  submit_->setObjectName(QStringLiteral("customQuantitySubmit"));
  submit_->setToolTip(QStringLiteral("Imprimir quantidade"));
  submit_->setIcon(appicons::icon(AppIcon::Check, AppTheme::color(AppTheme::accent), 20));
  submit_->setIconSize(QSize(20, 20));
  submit_->setCursor(Qt::PointingHandCursor);
  connect(submit_, &QToolButton::clicked, this, [this] { submitCustom(); });
  customRow->addWidget(submit_);
  customRow->addStretch(1);
  column->addLayout(customRow);
}

void PrintQuantityMenuContent::submitCustom() {
  std::int64_t quantity = 0;
  try {
    quantity = parsePrintQuantity(custom_->text());
  } catch (const PrintException&) {
    return;  // the menu stays open, without a message
  }
  if (onSelected_) onSelected_(quantity);
}

// ---------------------------------------------------------------------------------------------------- menu

namespace {

// A popup inside the window: a transparent layer that closes on a press outside its card, and the card
// placed under the anchor.
class PrintQuantityMenu : public QWidget {
 public:
  struct Outcome {
    bool closed = false;
    std::coroutine_handle<> waiter;
  };

  PrintQuantityMenu(QWidget* anchor, PrintQuantityCallback onPrint)
      : QWidget(anchor->window()), anchor_(anchor), outcome_(std::make_shared<Outcome>()) {
    setObjectName(QStringLiteral("PrintQuantityMenu"));
    setFocusPolicy(Qt::StrongFocus);
    card_ = new QFrame(this);
    card_->setObjectName(QStringLiteral("printQuantityMenuCard"));
    card_->setAttribute(Qt::WA_StyledBackground, true);
    card_->setStyleSheet(QStringLiteral("#printQuantityMenuCard { background: white; border: 1px solid %1; "
                                        "border-radius: 8px; }")
                             .arg(AppTheme::color(AppTheme::line).name()));
    auto* shadow = new QGraphicsDropShadowEffect(card_);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 50));
    card_->setGraphicsEffect(shadow);
    auto* layout = new QVBoxLayout(card_);
    layout->setContentsMargins(0, 0, 0, 0);
    content_ = new PrintQuantityMenuContent([this, onPrint = std::move(onPrint)](std::int64_t quantity) {
      // Close first, then print: the chosen quantity outlives the menu.
      auto print = onPrint;
      close();
      if (print) print(quantity);
    });
    layout->addWidget(content_);
    parentWidget()->installEventFilter(this);
  }

  ~PrintQuantityMenu() override {
    // An awaiting caller always resumes, also when the window takes the menu with it.
    complete();
  }

  void open() {
    place();
    show();
    raise();
    content_->customField()->setFocus();
  }

  void close() {
    if (outcome_->closed) return;
    hide();
    complete();
    deleteLater();
  }

  PrintQuantityMenuContent* content() const { return content_; }
  std::shared_ptr<Outcome> outcome() const { return outcome_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (!card_->geometry().contains(event->position().toPoint())) close();
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) {
      close();
      return;
    }
    QWidget::keyPressEvent(event);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
  }

 private:
  void complete() {
    if (outcome_->closed) return;
    outcome_->closed = true;
    // Resumed from the event loop, never inside this object's handlers or destructor.
    if (auto waiter = std::exchange(outcome_->waiter, {})) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }
  }

  void place() {
    QWidget* window = parentWidget();
    setGeometry(window->rect());
    const QSize hint = card_->sizeHint();
    QPoint topLeft = anchor_ ? anchor_->mapTo(window, QPoint(0, anchor_->height())) : QPoint(0, 0);
    const int width = qMax(hint.width(), anchor_ ? anchor_->width() : 0);
    // Kept inside the window: shifted left or above the anchor when it would overflow.
    if (topLeft.x() + width > window->width() - 8) topLeft.setX(qMax(8, window->width() - 8 - width));
    if (topLeft.y() + hint.height() > window->height() - 8 && anchor_) {
      topLeft.setY(qMax(8, anchor_->mapTo(window, QPoint(0, 0)).y() - hint.height()));
    }
    card_->setGeometry(QRect(topLeft, QSize(width, hint.height())));
  }

  QPointer<QWidget> anchor_;
  std::shared_ptr<Outcome> outcome_;
  QFrame* card_;
  PrintQuantityMenuContent* content_;
};

}  // namespace

QCoro::Task<void> showPrintQuantityMenu(QWidget* anchor, PrintQuantityCallback onPrint) {
  auto* menu = new PrintQuantityMenu(anchor, std::move(onPrint));
  menu->open();
  struct Awaiter {
    std::shared_ptr<PrintQuantityMenu::Outcome> outcome;
    bool await_ready() const { return outcome->closed; }
    void await_suspend(std::coroutine_handle<> h) { outcome->waiter = h; }
    void await_resume() const {}
  };
  // Named first: g++ 12 destroys a temporary awaiter with a non-trivial member twice.
  Awaiter awaiter{menu->outcome()};
  co_await awaiter;
}

PrintQuantityMenuContent* openPrintQuantityMenu(QWidget* widget) {
  for (QObject* child : widget->window()->children()) {
    auto* menu = dynamic_cast<PrintQuantityMenu*>(child);
    if (menu && menu->isVisible()) return menu->content();
  }
  return nullptr;
}

}  // namespace fichelas
