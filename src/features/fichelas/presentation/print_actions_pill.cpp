/*
 * Lays out, hit-tests and paints a pill of print controls, and runs the popup where another
 * quantity is chosen. The pill is plain geometry plus a paint function, so whoever draws it uses
 * the same rectangles for painting and for finding the control under a point. The popup is a layer
 * over the whole window holding a card with quantity chips and a free field. A choice travels from
 * a chip or the field through the content's callback to the menu, which closes itself and then
 * calls the print callback. The coroutine that opened it waits on a small shared outcome that
 * outlives the menu widget.
 */
#include "features/fichelas/presentation/print_actions_pill.h"

#include <coroutine>
#include <memory>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>
#include <QVBoxLayout>

#include "features/fichelas/presentation/fichela_view_helpers.h"
#include "features/print/application/printer_choice.h"
#include "features/print/domain/print_exception.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/icons.h"

namespace fichelas {

using theme::AppTheme;

namespace {

constexpr int kPad = 4;
constexpr int kSpacing = 2;
constexpr int kControlHeight = 28;
constexpr int kPrintWidth = 30;
constexpr int kMoreWidth = 24;
constexpr std::array<std::int64_t, 3> kChipQuantities{5, 10, 20};

QFont chipFont() { return theme::AppTypography::sansFont(std::nullopt, 13, 700).font(); }

// At least as wide as the control is high: a text 14 wide gives 26 and is raised to 28, one 20
// wide gives 32. The metrics are made on the first call and kept, so the application object must
// exist by then.
int chipWidth(std::int64_t quantity) {
  static const QFontMetrics metrics(chipFont());
  return qMax(kControlHeight, metrics.horizontalAdvance(QString::number(quantity)) + 12);
}

// Slot of a control in the geometry's `parts`; partAt() does the reverse by adding 1. None has no
// slot and must be ruled out before the call.
int index(PillPart part) { return static_cast<int>(part) - 1; }

}  // namespace

// Empty for the parts that don't stand for a fixed quantity, such as More, so a caller can tell a
// direct print from the rest.
std::optional<std::int64_t> pillQuantity(PillPart part) {
  switch (part) {
    case PillPart::PrintOne:
      return 1;
    case PillPart::Print5:
      return 5;
    case PillPart::Print10:
      return 10;
    case PillPart::Print20:
      return 20;
    default:
      return std::nullopt;
  }
}

QString pillToolTip(PillPart part) {
  if (part == PillPart::PrintOne) return QStringLiteral("Imprimir 1 fichela");
  if (part == PillPart::More) return QStringLiteral("Outra quantidade");
  if (const auto quantity = pillQuantity(part))
    return QStringLiteral("Imprimir ") + QString::number(*quantity) + QStringLiteral(" fichelas");
  return {};
}

// ---------------------------------------------------------------------------------------------------- pill

int PrintPillGeometry::width() {
  // Adds up the same steps that at() walks through, and the two must change together. With chips
  // 28 wide it is 4 + 30 + 3 * (5 + 28) + 5 + 24 + 4 = 166. It is computed once and kept.
  static const int w = [] {
    int sum = kPad + kPrintWidth;
    for (const std::int64_t q : kChipQuantities) sum += 2 * kSpacing + 1 + chipWidth(q);
    return sum + 2 * kSpacing + 1 + kMoreWidth + kPad;
  }();
  return w;
}

PrintPillGeometry PrintPillGeometry::at(const QPoint& topLeft) {
  PrintPillGeometry g;
  g.pill = QRect(topLeft, QSize(width(), height));
  // The controls and the 16 high dividers are each centered on the pill's height.
  const int top = topLeft.y() + (height - kControlHeight) / 2;
  const int dividerTop = topLeft.y() + (height - 16) / 2;
  int x = topLeft.x() + kPad;
  g.parts[0] = QRect(x, top, kPrintWidth, kControlHeight);
  x += kPrintWidth;
  for (std::size_t i = 0; i < kChipQuantities.size(); ++i) {
    x += kSpacing;
    g.dividers[i] = QRect(x, dividerTop, 1, 16);
    x += 1 + kSpacing;
    const int w = chipWidth(kChipQuantities[i]);
    g.parts[i + 1] = QRect(x, top, w, kControlHeight);
    x += w;
  }
  x += kSpacing;
  g.dividers[3] = QRect(x, dividerTop, 1, 16);
  x += 1 + kSpacing;
  g.parts[4] = QRect(x, top, kMoreWidth, kControlHeight);
  return g;
}

QRect PrintPillGeometry::rect(PillPart part) const {
  return part == PillPart::None ? QRect() : parts[static_cast<std::size_t>(index(part))];
}

PillPart PrintPillGeometry::partAt(const QPoint& point) const {
  if (!pill.contains(point)) return PillPart::None;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The pill has no dead zones: a point between two controls goes to the nearer one.
    QRect hit = parts[i].adjusted(-kSpacing - 1, -kControlHeight, kSpacing + 1, kControlHeight);
    if (hit.contains(point)) return static_cast<PillPart>(i + 1);
  }
  return PillPart::None;
}

void paintPrintPill(QPainter& painter, const PrintPillGeometry& g, const PrintPillLook& look) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // Scales the opacity the caller set instead of replacing it; restore() at the end brings it
  // back.
  if (look.printing) painter.setOpacity(painter.opacity() * 0.5);
  painter.setPen(Qt::NoPen);
  painter.setBrush(AppTheme::color(AppTheme::accent));
  painter.drawRoundedRect(QRectF(g.pill), g.pill.height() / 2.0, g.pill.height() / 2.0);

  // Hover and press: a white veil on the control (none while printing: the controls take no press).
  auto veil = [&](PillPart part, int alpha) {
    if (part == PillPart::None || look.printing) return;
    painter.setBrush(QColor(255, 255, 255, alpha));
    painter.drawRoundedRect(QRectF(g.rect(part)), 14, 14);
  };
  // A control both hovered and pressed gets both veils, one over the other. They are painted
  // before the dividers, icons and numbers, which stay at full strength on top.
  veil(look.hover, 46);
  veil(look.pressed, 77);
  if (look.focus != PillPart::None) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 2));
    painter.drawRoundedRect(QRectF(g.rect(look.focus)).adjusted(1, 1, -1, -1), 13, 13);
    painter.setPen(Qt::NoPen);
  }

  for (const QRect& divider : g.dividers) painter.fillRect(divider, QColor(255, 255, 255, 90));

  const QRect print = g.parts[0];
  if (look.printing) {
    QPen pen(Qt::white, 2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const QRectF ring(print.center().x() - 6.5, print.center().y() - 6.5, 13, 13);
    // Qt counts arcs in sixteenths of a degree, counterclockwise from three o'clock. The negated
    // start makes the ring turn clockwise as the angle grows: at 90 the arc starts at six o'clock.
    // It spans three quarters of the circle.
    painter.drawArc(ring, -look.ringAngle * 16, 270 * 16);
    painter.setPen(Qt::NoPen);
  } else {
    const QPixmap icon = appicons::pixmap(widgets::AppIcon::Printer, Qt::white, 18);
    // The offset is 8 and not 9 because QRect::center() rounds down: in a 30 wide control the
    // center is 14, so the 18 wide icon starts at 6 and leaves 6 on the right.
    painter.drawPixmap(QPoint(print.center().x() - 8, print.center().y() - 8), icon);
  }

  painter.setFont(chipFont());
  // Multiplied with the halved opacity above, so the numbers end up at about 0.3 of the normal
  // strength while printing.
  painter.setPen(look.printing ? QColor(255, 255, 255, 153) : QColor(Qt::white));
  for (std::size_t i = 0; i < kChipQuantities.size(); ++i)
    painter.drawText(g.parts[i + 1], Qt::AlignCenter, QString::number(kChipQuantities[i]));

  const QRect more = g.parts[4];
  const QPixmap arrow = appicons::pixmap(widgets::AppIcon::ArrowDropDown, Qt::white, 18);
  painter.drawPixmap(QPoint(more.center().x() - 8, more.center().y() - 8), arrow);
  painter.restore();
}

// ---------------------------------------------------------------------------------------------------- chip

PrintQuantityChip::PrintQuantityChip(std::int64_t quantity, QWidget* parent)
    : QToolButton(parent), quantity_(quantity) {
  setObjectName(QStringLiteral("printQuantityChip"));
  setText(QString::number(quantity));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setFont(chipFont());
  setFixedHeight(30);
  setFixedWidth(qMax(36, fontMetrics().horizontalAdvance(text()) + 18));
  // Makes Qt repaint the chip when the pointer enters or leaves, which paintEvent() needs because
  // it picks its border by underMouse().
  setAttribute(Qt::WA_Hover, true);
  connect(this, &QToolButton::clicked, this, [this] {
    // A copy: the callback closes the menu this chip is in.
    if (auto onTap = onTap_) onTap();
  });
}

void PrintQuantityChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool hot = underMouse() || hasFocus();
  painter.setPen(QPen(AppTheme::color(hot ? AppTheme::accent : AppTheme::line), 1));
  painter.setBrush(isDown() ? AppTheme::color(AppTheme::page) : AppTheme::color(AppTheme::paper));
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  painter.setPen(AppTheme::color(AppTheme::ink));
  painter.drawText(rect(), Qt::AlignCenter, text());
}

// ---------------------------------------------------------------------------------------------------- menu
// content

PrintQuantityMenuContent::PrintQuantityMenuContent(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("PrintQuantityMenuContent"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 10, 12, 12);
  column->setSpacing(8);
  column->addWidget(monoCaption(QStringLiteral("QUANTIDADE"), QStringLiteral("quantityCaption")));

  auto* chipsBox = new QWidget;
  auto* chips = new widgets::FlowLayout(6, 6, chipsBox);
  for (const std::int64_t quantity : {1, 5, 10, 20}) {
    auto* chip = new PrintQuantityChip(quantity);
    // The callback is looked up at the tap, so setOnSelected() may be called after the chips are
    // built.
    chip->setOnTap([this, quantity] {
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
  // A hint for on-screen keyboards that does not restrict what can be typed; the text is checked
  // in submitCustom().
  custom_->setInputMethodHints(Qt::ImhDigitsOnly);
  custom_->setFixedWidth(84);
  connect(custom_, &QLineEdit::returnPressed, this, [this] { submitCustom(); });
  customRow->addWidget(custom_);
  submit_ = new QToolButton;
  submit_->setObjectName(QStringLiteral("customQuantitySubmit"));
  submit_->setToolTip(QStringLiteral("Imprimir quantidade"));
  submit_->setIcon(appicons::icon(widgets::AppIcon::Check, AppTheme::color(AppTheme::accent), 20));
  submit_->setIconSize(QSize(20, 20));
  submit_->setCursor(Qt::PointingHandCursor);
  connect(submit_, &QToolButton::clicked, this, [this] { submitCustom(); });
  customRow->addWidget(submit_);
  customRow->addStretch(1);
  column->addLayout(customRow);
}

// Shared by Return in the field and the check button. parsePrintQuantity() decides what counts as
// a quantity and reports a refusal by throwing; other exception types are not caught here.
void PrintQuantityMenuContent::submitCustom() {
  std::int64_t quantity = 0;
  try {
    quantity = print::parsePrintQuantity(custom_->text());
  } catch (const print::PrintException&) {
    return;  // the menu stays open, without a message
  }
  if (onSelected_) onSelected_(quantity);
}

// ---------------------------------------------------------------------------------------------------- menu

namespace {

// The menu's card: white, rounded, a hairline border and a soft shadow.
class MenuCard : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(AppTheme::color(AppTheme::line), 1));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  }
};

// A popup inside the window: a transparent layer that closes on a press outside its card, and the card
// placed under the anchor.
class PrintQuantityMenu : public QWidget {
 public:
  // Held by the menu and by the awaiting coroutine, so either can go first. `closed` turns true
  // once and stays so; there is room for one waiter.
  struct Outcome {
    bool closed = false;
    std::coroutine_handle<> waiter;
  };

  // The parent is the host's window, so that the layer can cover all of it and goes away with it.
  // The focused widget is noted here, before open() moves the focus to the field. Host and focused
  // widget are held in QPointers because both may be destroyed while the menu is open.
  PrintQuantityMenu(QWidget* host, MenuAnchor anchor, PrintQuantityCallback onPrint)
      : QWidget(host->window()),
        host_(host),
        anchor_(std::move(anchor)),
        outcome_(std::make_shared<Outcome>()),
        focusBefore_(QApplication::focusWidget()) {
    setObjectName(QStringLiteral("PrintQuantityMenu"));
    setFocusPolicy(Qt::StrongFocus);
    card_ = new MenuCard(this);
    card_->setObjectName(QStringLiteral("printQuantityMenuCard"));
    auto* shadow = new QGraphicsDropShadowEffect(card_);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 50));
    card_->setGraphicsEffect(shadow);
    auto* layout = new QVBoxLayout(card_);
    layout->setContentsMargins(0, 0, 0, 0);
    content_ = new PrintQuantityMenuContent;
    content_->setOnSelected([this, onPrint = std::move(onPrint)](std::int64_t quantity) {
      // Close first, then print: the chosen quantity outlives the menu.
      auto print = onPrint;
      close();
      if (print) print(quantity);
    });
    layout->addWidget(content_);
    // The layer is in no layout, so it has to watch the window to follow its size.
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

  // Does nothing the second time, so the focus is given back once. The focus is restored after
  // hide(), because hiding a focused widget makes Qt move the focus on by itself. Deletion is
  // deferred since the call comes from handlers of the menu or of a child that are still running.
  void close() {
    if (outcome_->closed) return;
    hide();
    // Back on the control that opened the menu (the row's arrow keeps its keyboard mark), so a keyboard
    // user goes on from there instead of from the top of the window.
    if (focusBefore_ && focusBefore_->isVisible() && focusBefore_->isEnabled() && !isAncestorOf(focusBefore_))
      focusBefore_->setFocus(Qt::OtherFocusReason);
    complete();
    deleteLater();
  }

  PrintQuantityMenuContent* content() const { return content_; }
  std::shared_ptr<Outcome> outcome() const { return outcome_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    // A press on an empty spot of the card also arrives here, passed up by the card, hence the
    // test. A press outside is used up by closing and does not reach the control beneath the
    // layer.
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
    // The event is observed and not consumed, so the window still handles its own resize.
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
    // The anchor is asked anew at each placing, since a resize may have moved it. If the host is
    // gone or the anchor gives nothing, the last known rectangle stays in use.
    if (host_ && anchor_) {
      if (const std::optional<QRect> rect = anchor_())
        anchorRect_ = QRect(host_->mapTo(window, rect->topLeft()), rect->size());
    }
    const QSize hint = card_->sizeHint();
    QPoint topLeft = anchorRect_.bottomLeft() + QPoint(0, 1);
    const int width = qMax(hint.width(), anchorRect_.width());
    // Kept inside the window: shifted left or above the anchor when it would overflow.
    if (topLeft.x() + width > window->width() - 8) topLeft.setX(qMax(8, window->width() - 8 - width));
    // In a window 600 high, a card 120 high below an anchor spanning 560 to 588 would end at 708,
    // so it goes above, to 560 - 120 = 440. The margin of 8 wins when there is no room above
    // either.
    if (topLeft.y() + hint.height() > window->height() - 8)
      topLeft.setY(qMax(8, anchorRect_.top() - hint.height()));
    card_->setGeometry(QRect(topLeft, QSize(width, hint.height())));
  }

  QPointer<QWidget> host_;
  MenuAnchor anchor_;
  QRect anchorRect_;
  std::shared_ptr<Outcome> outcome_;
  MenuCard* card_;
  PrintQuantityMenuContent* content_;
  QPointer<QWidget> focusBefore_;
};

}  // namespace

// Completes once the menu has closed, whether by a choice, Escape, a press outside or the end of
// the window; the caller is not told which. After the wait the menu may already be deleted, so
// nothing but the shared outcome may be used from there.
QCoro::Task<void> showPrintQuantityMenu(QWidget* host, MenuAnchor anchor, PrintQuantityCallback onPrint) {
  auto* menu = new PrintQuantityMenu(host, std::move(anchor), std::move(onPrint));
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

// Looks among the window's direct children, where the menu's constructor puts it. A menu that has
// closed but still awaits its deferred deletion is hidden and so is skipped. The result is null
// when no menu is open, and otherwise belongs to the menu.
PrintQuantityMenuContent* openPrintQuantityMenu(QWidget* widget) {
  for (QObject* child : widget->window()->children()) {
    // dynamic_cast because the class has no Q_OBJECT, which qobject_cast requires.
    auto* menu = dynamic_cast<PrintQuantityMenu*>(child);
    if (menu && menu->isVisible()) return menu->content();
  }
  return nullptr;
}

}  // namespace fichelas
