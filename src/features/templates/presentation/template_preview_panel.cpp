/*
 * Shows a rendered label in a framed panel with a refresh button, a size caption and a hint, and
 * opens it enlarged in a dialog when clicked. setState() is the way in: it stores the state, sets
 * the texts and passes the state to PreviewCanvas, which decodes the picture and places a
 * PreviewBox of the label's proportions. The canvas owns the decoded picture and the box only
 * points to it. showPreviewZoom() works on its own copies and decodes the bytes again, so an open
 * dialog does not follow later states of the panel.
 */
#include "features/templates/presentation/template_preview_panel.h"

#include <cmath>

#include <QEvent>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"
#include "shared/widgets/icons.h"
#include "shared/widgets/modal_overlay.h"
#include "shared/widgets/progress_ring.h"

namespace templates {

using theme::AppTheme;
using theme::AppTypography;

namespace {

constexpr int kCompactHeight = 180;
constexpr int kCardInset = 10;
constexpr int kZoomCardInset = 16;

QColor backdropColor() { return AppTheme::color(AppTheme::page); }
QColor cardBorderColor() {
  QColor c = AppTheme::color(AppTheme::ink);
  c.setAlphaF(0.2f);
  return c;
}

// Width over height: 100 by 150 gives about 0.667. A height of zero gives infinity or NaN, which
// fittedOrBounds() has to catch.
double aspectOf(const LabelDimensions& d) { return d.widthInches / d.heightInches; }

// The fitted size, or the whole bounds when the label's proportions are undefined (a size being typed).
QSizeF fittedOrBounds(const LabelDimensions& d, double availableHeight, double availableWidth) {
  const QSizeF size = TemplatePreviewPanel::fitSize(aspectOf(d), availableHeight, availableWidth);
  // A zero width makes fitSize() return a zero width, a zero height returns a zero height, and
  // both together give NaN. Each case ends in the whole bounds, so the box never collapses or gets
  // an undefined size.
  if (!std::isfinite(size.width()) || !std::isfinite(size.height()) || size.width() <= 0 ||
      size.height() <= 0) {
    return {availableWidth, availableHeight};
  }
  return size;
}

void paintBackdrop(QPainter& painter, const QRectF& rect) {
  painter.setPen(QPen(AppTheme::color(AppTheme::line), 1));
  painter.setBrush(backdropColor());
  // A pen one pixel wide is centred on its path, so moving the path in by half a pixel keeps the
  // border sharp and inside `rect`.
  painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

void paintCard(QPainter& painter, const QRectF& rect) {
  painter.setPen(QPen(cardBorderColor(), 1));
  painter.setBrush(Qt::white);
  painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

}  // namespace

// The box of the label's proportions: grey backdrop and border; the progress ring or the image on its white
// card (the canvas lays its message over it).
class PreviewBox : public QWidget {
 public:
  explicit PreviewBox(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("previewBox"));
    ring_ = new widgets::ProgressRing(28, 3, {}, this);
    ring_->hide();
  }

  // `image` is borrowed and must stay valid until the next call; null means there is no picture to
  // draw. An empty `onTap` makes the box unclickable and restores the normal cursor.
  void setContent(bool loading, const QPixmap* image, std::function<void()> onTap) {
    loading_ = loading;
    image_ = image;
    onTap_ = std::move(onTap);
    ring_->setVisible(loading);
    if (onTap_) {
      setCursor(Qt::PointingHandCursor);
    } else {
      unsetCursor();
    }
    placeChildren();
    update();
  }

  bool tappable() const { return static_cast<bool>(onTap_); }

 protected:
  void resizeEvent(QResizeEvent*) override { placeChildren(); }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintBackdrop(painter, rect());
    // While loading, only the backdrop and the ring show, even if an earlier picture is still
    // held.
    if (loading_ || !image_) return;
    const QRectF card = QRectF(rect()).adjusted(kCardInset, kCardInset, -kCardInset, -kCardInset);
    // The inset takes 20 from each dimension, so a box of 20 or less has no room for a card.
    if (card.width() <= 0 || card.height() <= 0) return;
    paintCard(painter, card);
    // The card already has the label's proportions; the picture keeps its own inside it.
    const QRectF inner = card.adjusted(1, 1, -1, -1);
    // Only the picture's proportions matter here, since scaled() enlarges or shrinks it until it
    // touches the inner area on one axis.
    QSizeF size =
        QSizeF(image_->size() / image_->devicePixelRatio()).scaled(inner.size(), Qt::KeepAspectRatio);
    const QRectF target(inner.center() - QPointF(size.width() / 2, size.height() / 2), size);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target, *image_, image_->rect());
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    // The whole box answers, transparent parts of the picture included.
    if (event->button() == Qt::LeftButton && onTap_ && rect().contains(event->position().toPoint())) {
      // Called through a copy, because a callback that leads to setContent() would otherwise
      // replace the function while it runs.
      auto tap = onTap_;
      tap();
      return;
    }
    QWidget::mouseReleaseEvent(event);
  }

 private:
  void placeChildren() { ring_->move((width() - ring_->width()) / 2, (height() - ring_->height()) / 2); }

  widgets::ProgressRing* ring_;
  bool loading_ = false;
  // Points to the canvas's image_ member, whose address stays the same when a new picture is
  // assigned to it.
  const QPixmap* image_ = nullptr;
  std::function<void()> onTap_;
};

// The canvas: a box of the label's proportions, centred in the space it gets (at most 180 high when
// compact).
class PreviewCanvas : public QWidget {
 public:
  PreviewCanvas(bool compact, QWidget* parent) : QWidget(parent), compact_(compact) {
    setObjectName(QStringLiteral("previewCanvas"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(0, 0);
    box_ = new PreviewBox(this);
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("previewMessage"));
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    // The label lies over the box, so clicks must pass through it.
    message_->setAttribute(Qt::WA_TransparentForMouseEvents);
    AppTypography::sansFont(AppTheme::color(AppTheme::muted), 12).applyTo(message_);
  }

  QSize sizeHint() const override { return {240, compact_ ? kCompactHeight : 240}; }
  // Lets the layout shrink the canvas without limit; placeBox() clamps to whatever size is left.
  QSize minimumSizeHint() const override { return {0, 0}; }

  void setContent(const TemplatePreviewPanel::State& state, std::function<void()> onTap) {
    dimensions_ = state.dimensions;
    // The same bytes may arrive with many states, for example while a variable is being edited, so
    // decoding happens only when they differ.
    if (state.pngBytes != bytes_) {
      bytes_ = state.pngBytes;
      // Cleared first, so that bytes that fail to decode leave a null picture and not the previous
      // one.
      image_ = QPixmap();
      if (bytes_) image_.loadFromData(*bytes_, "PNG");
    }
    QString message;
    const bool hasImage = bytes_.has_value() && !image_.isNull();
    if (!state.isLoading && !bytes_) {
      message = state.isFailed ? QStringLiteral("Preview indisponível.\nVerifique o ZPL ou a conexão.")
                               : QStringLiteral("Nenhum preview ainda.\nClique em Atualizar.");
    } else if (!state.isLoading && !hasImage) {
      // Bytes that are not a picture: nothing to show or enlarge.
      message = QStringLiteral("Preview indisponível.\nVerifique o ZPL ou a conexão.");
    }
    message_->setText(message);
    message_->setVisible(!state.isLoading && !message.isEmpty());
    // The panel supplies a callback whenever there are bytes; it is passed on only if they
    // decoded, so bytes that are no picture cannot be enlarged.
    box_->setContent(state.isLoading, hasImage ? &image_ : nullptr, hasImage ? std::move(onTap) : nullptr);
    // Comes last because the placement measures the message's text and asks whether it is hidden.
    placeBox();
  }

  PreviewBox* box() const { return box_; }

 protected:
  void resizeEvent(QResizeEvent*) override { placeBox(); }

 private:
  void placeBox() {
    const double availableWidth = width();
    // A compact canvas is fitted to 180 whatever its real height; the qMin calls below then keep
    // the box inside the widget.
    const double availableHeight = compact_ ? kCompactHeight : height();
    const QSizeF fitted = fittedOrBounds(dimensions_, availableHeight, availableWidth);
    int w = qMin(width(), qRound(fitted.width()));
    int h = qMin(height(), qRound(fitted.height()));
    // In the editor, a box that shows a message and no label (a tall label in a low canvas gives a narrow
    // one) grows around the message, its margin of 16 kept, so that the text never runs out over the
    // backdrop. The compact canvas keeps its box at most 180 high, as it is.
    if (!compact_ && !message_->isHidden()) {
      // The 32 are the margin of 16 on both sides: a message 180 wide needs a box of 212.
      const QSize needed = messageSize() + QSize(32, 32);
      w = qMin(width(), qMax(w, needed.width()));
      h = qMin(height(), qMax(h, needed.height()));
    }
    box_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
    placeMessage();
  }

  // The message's lines whole (never cut word by word) and its height at that width.
  QSize messageSize() const {
    const QFontMetrics metrics = message_->fontMetrics();
    int natural = 0;
    for (const QString& line : message_->text().split(QLatin1Char('\n'))) {
      // The widest line decides, with two pixels to spare so that it does not wrap.
      natural = qMax(natural, metrics.horizontalAdvance(line) + 2);
    }
    const int w = qMin(width(), natural);
    // If the canvas is narrower than the widest line, the text wraps, and this height includes the
    // extra lines.
    return {w, message_->heightForWidth(w)};
  }

  // The message keeps a margin of 16 inside the box; in a canvas too small even for that, it takes the
  // canvas's width so that its words are never cut.
  void placeMessage() {
    const QRect box = box_->geometry();
    // A compact canvas 240 wide gives a 100 by 150 label a box of 120 by 180, which leaves 88
    // inside the margins. A message 180 wide then takes 180 and runs past the box, but not past
    // the canvas.
    const int w = qMin(width(), qMax(box.width() - 32, messageSize().width()));
    const int h = qMin(height(), qMax(message_->heightForWidth(w), box.height() - 32));
    // QRect::center() rounds down for even sizes, and the 1 makes up for it vertically: in a box
    // 180 high at y 0 the centre is 89, so a message 148 high starts at 89 - 74 + 1 = 16.
    message_->setGeometry(box.center().x() - w / 2, box.center().y() - h / 2 + 1, w, h);
    message_->raise();
  }

  bool compact_;
  LabelDimensions dimensions_;
  std::optional<QByteArray> bytes_;
  QPixmap image_;
  PreviewBox* box_;
  QLabel* message_;
};

// The pan-and-zoom view of the zoom dialog: the picture fitted to the view, enlarged up to four times with
// the wheel and moved by dragging.
class ZoomView : public QGraphicsView {
 public:
  ZoomView(const QPixmap& image, QWidget* parent) : QGraphicsView(parent) {
    setObjectName(QStringLiteral("previewZoomView"));
    // The view owns the scene and the scene owns the picture item, so item_ needs no deletion of
    // its own.
    setScene(new QGraphicsScene(this));
    item_ = scene()->addPixmap(image);
    item_->setTransformationMode(Qt::SmoothTransformation);
    setFrameShape(QFrame::NoFrame);
    setBackgroundBrush(Qt::white);
    setStyleSheet(QStringLiteral("background: white; border: none;"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setDragMode(QGraphicsView::ScrollHandDrag);
    setRenderHint(QPainter::SmoothPixmapTransform);
    // Wheel zoom keeps the point under the pointer in place.
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QGraphicsView::resizeEvent(event);
    // fit() discards the enlargement, so zoom_ has to return to 1 with it; otherwise the limits in
    // wheelEvent() would no longer match what is shown.
    zoom_ = 1.0;
    fit();
  }
  void wheelEvent(QWheelEvent* event) override {
    const double step = event->angleDelta().y() > 0 ? 1.2 : 1 / 1.2;
    // zoom_ is relative to the fitted size. Steps up from 1 run 1.2, 1.44, 1.728 and so on to
    // about 3.58, and the eighth is cut from 4.3 to 4.
    const double next = qBound(1.0, zoom_ * step, 4.0);
    if (next == zoom_) return;
    // scale() multiplies the current transform, so it gets the ratio of new to old: the last step
    // above is 4 / 3.58, about 1.12, not 1.2.
    scale(next / zoom_, next / zoom_);
    zoom_ = next;
  }

 private:
  void fit() {
    resetTransform();
    const QRectF bounds = item_->boundingRect();
    scene()->setSceneRect(bounds);
    // A picture that could not be decoded has empty bounds, and a view without area offers nothing
    // to fit into; both keep the plain transform.
    if (bounds.isEmpty() || viewport()->width() <= 0 || viewport()->height() <= 0) return;
    fitInView(item_, Qt::KeepAspectRatio);
  }

  QGraphicsPixmapItem* item_;
  double zoom_ = 1.0;
};

// The zoom dialog's picture area: a box of the fitted size, centred, with the canvas's backdrop; the white
// card inset 16 inside it holds the pan-and-zoom view.
class ZoomArea : public QWidget {
 public:
  ZoomArea(const QPixmap& image, const LabelDimensions& dimensions, QWidget* parent)
      : QWidget(parent), dimensions_(dimensions) {
    view_ = new ZoomView(image, this);
  }

  QRect boxRect() const { return box_; }

 protected:
  void resizeEvent(QResizeEvent*) override {
    const QSizeF fitted = fittedOrBounds(dimensions_, height(), width());
    const int w = qMin(width(), qRound(fitted.width()));
    const int h = qMin(height(), qRound(fitted.height()));
    // Kept for paintEvent(), which draws the backdrop and the card from the same rectangle that
    // positions the view.
    box_ = QRect((width() - w) / 2, (height() - h) / 2, w, h);
    const QRect card = box_.adjusted(kZoomCardInset, kZoomCardInset, -kZoomCardInset, -kZoomCardInset);
    // One pixel further in than the card, so that the view does not cover the card's border. A box
    // 400 wide gives a card of 368 and a view of 366.
    view_->setGeometry(card.adjusted(1, 1, -1, -1));
    view_->setVisible(card.width() > 2 && card.height() > 2);
    update();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintBackdrop(painter, box_);
    paintCard(painter, box_.adjusted(kZoomCardInset, kZoomCardInset, -kZoomCardInset, -kZoomCardInset));
  }

 private:
  LabelDimensions dimensions_;
  ZoomView* view_;
  QRect box_;
};

// Keeps the zoom dialog within its insets and 85 % of the window while the window is resized.
class ZoomSizer : public QObject {
 public:
  // Applies the size at once, so the content has its final size before the dialog is first laid
  // out. `parent` decides how long the window is watched: Qt drops the event filter when this
  // object is destroyed.
  ZoomSizer(QWidget* window, QWidget* content, QObject* parent)
      : QObject(parent), window_(window), content_(content) {
    window->installEventFilter(this);
    apply();
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Resize) apply();
    // Only observes: the window still handles its own resize.
    return false;
  }
  static QSize sizeFor(const QWidget* window) {
    // The smaller limit wins. A 1000 by 700 window gives 850 by 595 from the 85 % rule, while 600
    // by 400 gives 504 by 320 from the insets. The minimum of 120 applies even if the window is
    // smaller.
    const int w = qMin(window->width() - 2 * 48, static_cast<int>(window->width() * 0.85));
    const int h = qMin(window->height() - 2 * 40, static_cast<int>(window->height() * 0.85));
    return {qMax(w, 120), qMax(h, 120)};
  }

 private:
  void apply() { content_->setFixedSize(sizeFor(window_)); }
  QWidget* window_;
  QWidget* content_;
};

using templates::PreviewCanvas;

// Tries the full width first and falls back to the full height if that is too tall. In 400 by 300,
// a ratio of 2/3 would need a height of 600 and so becomes 200 by 300; a ratio of 2 fits as 400 by
// 200.
QSizeF TemplatePreviewPanel::fitSize(double aspectRatio, double availableHeight, double availableWidth) {
  const double candidateHeight = availableWidth / aspectRatio;
  if (candidateHeight > availableHeight) return {availableHeight * aspectRatio, availableHeight};
  return {availableWidth, candidateHeight};
}

TemplatePreviewPanel::TemplatePreviewPanel(bool compact, QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("TemplatePreviewPanel"));
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(
      QStringLiteral("#TemplatePreviewPanel { background: %1; border: 1px solid %2; border-radius: 8px; }")
          .arg(AppTheme::color(AppTheme::paper).name(), AppTheme::color(AppTheme::line).name()));

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  auto* title = new QLabel(QStringLiteral("Preview"));
  title->setObjectName(QStringLiteral("previewTitle"));
  AppTypography::textTheme().titleMedium.applyTo(title);
  refresh_ = new QPushButton(QStringLiteral("Atualizar"));
  refresh_->setObjectName(QStringLiteral("previewRefresh"));
  AppTheme::setButtonVariant(refresh_, AppTheme::ButtonVariant::Text);
  // Compact, so the header keeps to the height of its title.
  refresh_->setStyleSheet(QStringLiteral("QPushButton { min-height: 28px; padding: 0 8px; }"));
  refresh_->setIcon(appicons::icon(widgets::AppIcon::Refresh, AppTheme::color(AppTheme::accent), 18));
  refresh_->setIconSize(QSize(18, 18));
  refresh_->setCursor(Qt::PointingHandCursor);
  connect(refresh_, &QPushButton::clicked, this, [this] {
    // Calling an empty std::function would throw, so a panel without a refresh callback ignores
    // the click.
    if (onRefresh_ && !state_.isLoading) onRefresh_();
  });
  header->addWidget(title, 1);
  header->addWidget(refresh_);
  column->addLayout(header);

  caption_ = new QLabel;
  caption_->setObjectName(QStringLiteral("previewCaption"));
  AppTypography::textTheme().bodySmall.applyTo(caption_);
  column->addWidget(caption_);
  column->addSpacing(12);

  canvas_ = new PreviewCanvas(compact, this);
  column->addWidget(canvas_, 1);
  column->addSpacing(8);

  hint_ = new QLabel;
  hint_->setObjectName(QStringLiteral("previewHint"));
  hint_->setWordWrap(true);
  AppTypography::textTheme().bodySmall.applyTo(hint_);
  column->addWidget(hint_);

  // Has to come last, because setState() writes to the button, both labels and the canvas.
  setState({});
}

void TemplatePreviewPanel::setState(State state) {
  state_ = std::move(state);
  refresh_->setEnabled(!state_.isLoading);
  caption_->setText(state_.dimensions.displayLabel(state_.unit));
  // A failure takes precedence over a picture if a state carries both.
  if (state_.isFailed) {
    hint_->setText(failedHint);
  } else if (state_.pngBytes) {
    hint_->setText(zoomHint);
  } else {
    hint_->setText(emptyHint);
  }
  std::function<void()> onTap;
  if (state_.pngBytes) {
    // The dialog shows what the panel had when the picture was tapped.
    onTap = [this, bytes = *state_.pngBytes, dimensions = state_.dimensions, unit = state_.unit] {
      showPreviewZoom(this, bytes, dimensions, unit);
    };
  }
  canvas_->setContent(state_, std::move(onTap));
}

void showPreviewZoom(QWidget* from, QByteArray bytes, LabelDimensions dimensions, DimensionUnit unit) {
  using namespace templates;
  QWidget* window = from->window();
  const QSize size = ZoomSizer::sizeFor(window);
  // The overlay takes the width that fits the window now; the ZoomSizer created below resizes the
  // content when the window changes.
  auto* overlay = new widgets::ModalOverlay(from, widgets::ModalOverlay::Placement::Center, size.width());
  overlay->setObjectName(QStringLiteral("PreviewZoomDialog"));

  auto* panelLayout = new QVBoxLayout(overlay->panel());
  panelLayout->setContentsMargins(0, 0, 0, 0);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("previewZoomContent"));
  panelLayout->addWidget(content);

  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* titleRow = new QHBoxLayout;
  titleRow->setContentsMargins(20, 16, 12, 8);
  auto* title = new QLabel(QStringLiteral("Preview — ") + dimensions.displayLabel(unit));
  title->setObjectName(QStringLiteral("previewZoomTitle"));
  AppTypography::textTheme().titleLarge.applyTo(title);
  auto* close = new QToolButton;
  close->setObjectName(QStringLiteral("previewZoomClose"));
  close->setIcon(appicons::icon(widgets::AppIcon::Close, AppTheme::color(AppTheme::ink), 20));
  close->setIconSize(QSize(20, 20));
  close->setCursor(Qt::PointingHandCursor);
  titleRow->addWidget(title, 1);
  titleRow->addWidget(close);
  column->addLayout(titleRow);

  QPixmap image;
  image.loadFromData(bytes, "PNG");
  auto* areaHolder = new QVBoxLayout;
  areaHolder->setContentsMargins(20, 0, 20, 20);
  auto* area = new ZoomArea(image, dimensions, content);
  area->setObjectName(QStringLiteral("previewZoomArea"));
  areaHolder->addWidget(area, 1);
  column->addLayout(areaHolder, 1);

  // Owned by the overlay, so resizing the content stops when the dialog is destroyed.
  new ZoomSizer(window, content, overlay);
  // With the overlay as context object, the connection ends together with the dialog.
  QObject::connect(close, &QToolButton::clicked, overlay,
                   [overlay] { overlay->finish(widgets::ModalOverlay::Rejected); });
}

}  // namespace templates
