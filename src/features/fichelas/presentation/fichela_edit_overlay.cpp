/*
 * Loads what the editor of one fichela needs and shows it in a centred card over a dimmed body.
 * The screen hands an item to setItem, which starts three watches; each state they deliver is
 * stored and followed by rebuild, which picks the loading page, the failure page or the detail
 * panel. Saving, deletion and tag suggestions are remembered as well as forwarded, so they may be
 * set before a panel exists. The overlay around this content sizes the card from the window,
 * paints the scrim and a cached shadow, and turns a press outside the card or Escape into one
 * callback.
 */
#include "features/fichelas/presentation/fichela_edit_overlay.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPaintEvent>
#include <QLabel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "features/fichelas/application/fichela_providers.h"
#include "features/templates/application/template_providers.h"
#include "platform/cells/widget_binding.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"
#include "shared/widgets/progress_ring.h"

namespace fichelas {

namespace {
// An already finished task for a save with no callback set, so that the detail panel still gets a
// task it can await.
QCoro::Task<void> doNothing() { co_return; }
}  // namespace

// Builds the two fixed pages. The loading page is added first, and a stacked layout shows its
// first widget, so the panel starts there; the detail panel joins the stack later, in rebuild.
FichelaEditPanel::FichelaEditPanel(cells::Container& container, Navigate navigate, QWidget* parent)
    : QWidget(parent), container_(container), navigate_(std::move(navigate)) {
  setObjectName(QStringLiteral("FichelaEditPanel"));
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(QStringLiteral("#FichelaEditPanel { background: white; }"));
  stack_ = new QStackedLayout(this);

  loading_ = new QWidget;
  auto* loadingLayout = new QVBoxLayout(loading_);
  loadingLayout->addWidget(new widgets::ProgressRing(32, 3), 0, Qt::AlignCenter);
  stack_->addWidget(loading_);

  failure_ = new QWidget;
  auto* failureLayout = new QVBoxLayout(failure_);
  failureLayout->addStretch(1);
  failureText_ = new QLabel;
  failureText_->setObjectName(QStringLiteral("failureText"));
  failureText_->setAlignment(Qt::AlignCenter);
  theme::AppTypography::textTheme().bodyLarge.applyTo(failureText_);
  failureLayout->addWidget(failureText_, 0, Qt::AlignHCenter);
  failureLayout->addSpacing(12);
  close_ = new QPushButton(QStringLiteral("Fechar"));
  close_->setObjectName(QStringLiteral("failureClose"));
  theme::AppTheme::setButtonVariant(close_, theme::AppTheme::ButtonVariant::Outlined);
  connect(close_, &QPushButton::clicked, this, [this] {
    if (onClose_) onClose_();
  });
  failureLayout->addWidget(close_, 0, Qt::AlignHCenter);
  failureLayout->addStretch(1);
  stack_->addWidget(failure_);
}

// Watches are renewed when the fichela, its template or its current version number changes. Going
// from version 3 to 4 of the same fichela starts new watches, while a change in any other field
// just runs rebuild on the states already held.
void FichelaEditPanel::setItem(const FichelaListItem& item) {
  const bool sameKeys = item_ && item_->fichela.id == item.fichela.id &&
                        item_->fichela.templateId == item.fichela.templateId &&
                        item_->fichela.versaoAtual == item.fichela.versaoAtual;
  item_ = item;
  if (sameKeys) {
    rebuild();
    return;
  }
  // The watches are tied to this object, so replacing it drops those of the previous keys. On the
  // first call the pointer is null and the delete does nothing.
  delete subscriptions_;
  subscriptions_ = new QObject(this);
  const LabelFichela& f = item.fichela;
  // Each watch shows its first state at once; the panel is built after all three have been seen.
  template_ = cells::AsyncValue<std::optional<templates::LabelTemplate>>();
  // The states are reset before the first watch because its callback runs rebuild at once: values
  // left from the previous fichela would be combined with the new item.
  version_ = cells::AsyncValue<std::optional<FichelaVersion>>();
  templateVersion_ = cells::AsyncValue<std::optional<templates::TemplateVersion>>();
  cells::watch(subscriptions_, container_, templates::templateProvider(f.templateId),
               [this](const cells::AsyncValue<std::optional<templates::LabelTemplate>>& state) {
                 template_ = state;
                 rebuild();
               });
  cells::watch(subscriptions_, container_,
               fichelaCurrentVersionProvider(FichelaVersionKey{f.id, f.versaoAtual}),
               [this](const cells::AsyncValue<std::optional<FichelaVersion>>& state) {
                 version_ = state;
                 rebuild();
               });
  cells::watch(subscriptions_, container_,
               fichelaTemplateVersionProvider(FichelaTemplateKey{f.id, f.templateId, f.versaoAtual}),
               [this](const cells::AsyncValue<std::optional<templates::TemplateVersion>>& state) {
                 templateVersion_ = state;
                 rebuild();
               });
}

// Without an item, rebuild returns early, and the next setItem subscribes afresh even for the same
// fichela. The tag suggestions are kept for the next panel; the deletion mark belongs to this
// fichela and is reset.
void FichelaEditPanel::clear() {
  if (!item_ && !panel_) return;
  item_.reset();
  deletedElsewhere_ = false;
  delete subscriptions_;
  subscriptions_ = nullptr;
  delete panel_;
  panelIdentity_.clear();
  stack_->setCurrentWidget(loading_);
}

void FichelaEditPanel::setSaving(bool saving) {
  saving_ = saving;
  if (panel_) panel_->setSaving(saving);
}

void FichelaEditPanel::setDeletedElsewhere(bool deleted) {
  deletedElsewhere_ = deleted;
  if (panel_) panel_->setDeletedElsewhere(deleted);
}

void FichelaEditPanel::setTagSuggestions(const QStringList& suggestions) {
  suggestions_ = suggestions;
  if (panel_) panel_->setTagSuggestions(suggestions);
}

// The label keeps its last text after another page is shown, so the current page decides whether
// there is a message.
QString FichelaEditPanel::message() const {
  return stack_->currentWidget() == failure_ ? failureText_->text() : QString();
}
bool FichelaEditPanel::isLoading() const { return stack_->currentWidget() == loading_; }

void FichelaEditPanel::rebuild() {
  if (!item_) return;
  // Loading is checked before errors: if the version has failed while the template is still
  // loading, the loading page stays. An existing panel is only hidden here, not deleted, so its
  // typed text survives a reload that ends in the same version.
  if (version_.isLoading() || templateVersion_.isLoading() || template_.isLoading()) {
    stack_->setCurrentWidget(loading_);
    return;
  }
  if (version_.hasError() || templateVersion_.hasError()) {
    failureText_->setText(QStringLiteral("Erro ao carregar fichela."));
    stack_->setCurrentWidget(failure_);
    return;
  }
  const std::optional<templates::TemplateVersion>& pinned = templateVersion_.value();
  if (!pinned) {
    failureText_->setText(QStringLiteral("Template não encontrado."));
    stack_->setCurrentWidget(failure_);
    return;
  }
  // A template that cannot be read only loses its name and number.
  const std::optional<templates::LabelTemplate> templ =
      template_.hasValue() ? template_.value() : std::nullopt;
  // Works on a copy, so item_ stays as setItem received it. Without a loaded version or template,
  // the copy keeps the item's own version, template name and number.
  FichelaListItem shown = *item_;
  if (const auto& version = version_.value()) shown.currentVersion = *version;
  if (templ) {
    shown.templateName = templ->nome;
    shown.templateVersionNumber = templ->numeroVersaoAtual;
  }
  // Fichela "f1" with version id "v3" gives "f1-v3". While this stays the same the panel is reused
  // with the edits in it, and a changed template name does not reach it; a new version id replaces
  // the panel and discards what was typed.
  const QString identity =
      shown.fichela.id + QStringLiteral("-") + (shown.currentVersion ? shown.currentVersion->id : QString());
  if (!panel_ || identity != panelIdentity_) {
    delete panel_;
    panelIdentity_ = identity;
    panel_ = new FichelaDetailPanel(container_, shown, *pinned, suggestions_, navigate_);
    panel_->setOnClose([this] {
      if (onClose_) onClose_();
    });
    // Not a coroutine: the returned task must not depend on this closure, which goes with the panel.
    panel_->setOnSave([this](QString nome, ValoresMap valores, QStringList tags) {
      return onSave_ ? onSave_(std::move(nome), std::move(valores), std::move(tags)) : doNothing();
    });
    panel_->setSaving(saving_);
    panel_->setDeletedElsewhere(deletedElsewhere_);
    stack_->addWidget(panel_);
  }
  stack_->setCurrentWidget(panel_);
}

FichelaEditOverlay::FichelaEditOverlay(cells::Container& container, Navigate navigate, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("FichelaEditOverlay"));
  // Takes the focus when it opens (and on a click outside the fields), so that Escape reaches it.
  setFocusPolicy(Qt::ClickFocus);
  card_ = new QFrame(this);
  card_->setObjectName(QStringLiteral("editCard"));
  card_->setAttribute(Qt::WA_StyledBackground, true);
  card_->setStyleSheet(QStringLiteral("#editCard { background: white; border-radius: 14px; }"));
  // The card's shadow is painted by the overlay from an image made once per card size (see paintEvent): a
  // graphics effect on the card would render the whole card again for every frame of a spinner inside it.
  auto* layout = new QVBoxLayout(card_);
  layout->setContentsMargins(0, 6, 0, 6);
  content_ = new FichelaEditPanel(container, std::move(navigate));
  layout->addWidget(content_);
}

// The window sets the wanted size and the body caps it last, so the card can fall below the
// minimum. A 1000 by 800 window wants 920 by 720; in a body of 900 by 760 the card becomes 900 by
// 720.
QSize FichelaEditOverlay::cardSize(QSize window, QSize body) {
  const int width = qBound(480, qRound(window.width() * 0.92), 1080);
  const int height = qBound(420, qRound(window.height() * 0.90), 900);
  return {qMin(width, body.width()), qMin(height, body.height())};
}

void FichelaEditOverlay::place() {
  const QSize size = cardSize(window()->size(), this->size());
  card_->setGeometry((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                     size.height());
}

namespace {

constexpr int kCardRadius = 14;
constexpr qreal kShadowBlur = 36;
constexpr QPointF kShadowOffset{0, 10};
// The shadow reaches furthest below the card: 36 of blur plus 10 of offset is 46, which fits in
// 48. A larger blur or offset needs a larger margin, or the shadow is cut off.
constexpr int kShadowMargin = 48;  // room for the blur and the offset around the card's shape

// The card's shape with its blurred shadow beneath, with kShadowMargin of room on every side; the shape sits
// where the card is drawn over it. Made once per size.
QImage cardShadow(QSize size, qreal devicePixelRatio) {
  // The image is allocated in device pixels but painted in logical ones: a 920 by 720 card at
  // ratio 2 takes 1840 by 1440 pixels, and the drawing code below keeps using 920 by 720.
  QImage shape(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
  shape.setDevicePixelRatio(devicePixelRatio);
  shape.fill(Qt::transparent);
  {
    // The block ends the painter before the image is turned into a pixmap.
    QPainter painter(&shape);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), kCardRadius, kCardRadius);
  }
  QGraphicsScene scene;
  auto* item = new QGraphicsPixmapItem(QPixmap::fromImage(shape));
  auto* effect = new QGraphicsDropShadowEffect;
  effect->setBlurRadius(kShadowBlur);
  effect->setOffset(kShadowOffset);
  effect->setColor(QColor(0, 0, 0, 80));
  // The item owns the effect and the scene owns the item, so both go when the local scene does.
  item->setGraphicsEffect(effect);
  scene.addItem(item);
  const QSize full = size + QSize(2 * kShadowMargin, 2 * kShadowMargin);
  QImage out(full * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
  out.setDevicePixelRatio(devicePixelRatio);
  out.fill(Qt::transparent);
  QPainter painter(&out);
  // The source starts at -48, so the shape at the scene's origin lands at 48, 48 in the image.
  // Source and target have equal sizes, so nothing is scaled.
  scene.render(&painter, QRectF(QPointF(0, 0), QSizeF(full)),
               QRectF(-kShadowMargin, -kShadowMargin, full.width(), full.height()));
  return out;
}

}  // namespace

void FichelaEditOverlay::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setClipRegion(event->region());
  painter.fillRect(rect(), QColor(0, 0, 0, qRound(255 * 0.32)));
  if (!card_->isVisible() || card_->size().isEmpty()) return;
  const QRect shadowRect =
      card_->geometry().adjusted(-kShadowMargin, -kShadowMargin, kShadowMargin, kShadowMargin);
  if (!event->region().intersects(shadowRect)) return;
  const qreal ratio = devicePixelRatioF();
  // Rebuilt when the card's size changes or the window moves to a screen with another pixel ratio.
  // The initial shadowSize_ is an invalid size, so the first paint with a visible card makes the
  // image.
  if (shadowSize_ != card_->size() || shadow_.devicePixelRatio() != ratio) {
    shadow_ = cardShadow(card_->size(), ratio);
    shadowSize_ = card_->size();
  }
  painter.drawImage(shadowRect.topLeft(), shadow_);
}

// Presses that the card's children leave unhandled also arrive here, hence the geometry check. The
// base handler is not called, so the press stays accepted and does not go on to the parent.
void FichelaEditOverlay::mousePressEvent(QMouseEvent* event) {
  if (!card_->geometry().contains(event->position().toPoint()) && onScrimTap_) onScrimTap_();
}

void FichelaEditOverlay::keyPressEvent(QKeyEvent* event) {
  // Escape closes, as every overlay does; at common window sizes the card leaves no scrim to press. A field
  // or an open list that uses Escape itself takes it before it gets here.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && onScrimTap_) {
    event->accept();
    onScrimTap_();
    return;
  }
  QWidget::keyPressEvent(event);
}

void FichelaEditOverlay::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void FichelaEditOverlay::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  const QWidget* focus = QApplication::focusWidget();
  // A field inside the overlay that already has the focus keeps it.
  if (!focus || !isAncestorOf(focus)) setFocus(Qt::OtherFocusReason);
  // The overlay may be shown again under another window, so the filter moves with it; the pointer
  // becomes null by itself if the old window is destroyed.
  if (watchedWindow_ != window()) {
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = window();
    watchedWindow_->installEventFilter(this);
  }
  place();
}

// The card's size depends on the window, which can change without the overlay itself being
// resized. The event is passed on, not consumed.
bool FichelaEditOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watchedWindow_ && event->type() == QEvent::Resize) place();
  return QWidget::eventFilter(watched, event);
}

}  // namespace fichelas
