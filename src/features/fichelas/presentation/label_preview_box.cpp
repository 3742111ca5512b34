/*
 * Keeps the last state handed to setState() and turns it into the texts, the ring and a painted
 * label. setState() decodes the PNG once into a pixmap, sets the child widgets and asks the canvas
 * to repaint. The drawing itself happens in eventFilter(), which takes over the paint event of the
 * plain canvas widget and reads the stored dimensions, pixmap and flags. Whatever changes one of
 * those fields therefore has to call update() on the canvas.
 */
#include "features/fichelas/presentation/label_preview_box.h"

#include <cmath>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/theme/app_theme.h"
#include "features/fichelas/presentation/fichela_icons.h"
#include "features/fichelas/presentation/fichela_view_helpers.h"
#include "shared/widgets/progress_ring.h"

namespace fichelas {

namespace {

// The box of the label's proportions that fits the bounds, width first.
QSizeF fitSize(double aspect, double height, double width) {
  // `aspect` is width over height. With aspect 2 and bounds 400 wide by 180 high the candidate
  // height is 200, too tall, so the result is 360 by 180; at 300 wide it is 150 and the result is
  // 300 by 150. A NaN candidate is passed on for the caller to catch.
  const double candidate = width / aspect;
  if (!std::isnan(candidate) && candidate > height) return {height * aspect, height};
  return {width, candidate};
}

}  // namespace

LabelPreviewBox::LabelPreviewBox(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("LabelPreviewBox"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* frame = new QFrame;
  frame->setObjectName(QStringLiteral("previewFrame"));
  frame->setStyleSheet(QStringLiteral("#previewFrame { background: %1; border: 1px solid %2; border-radius: 8px; }")
                           .arg(AppTheme::color(AppTheme::paper).name(), AppTheme::color(AppTheme::line).name()));
  outer->addWidget(frame);
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(16, 12, 16, 12);
  column->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->addWidget(styledLabel(QStringLiteral("Preview"), AppTypography::textTheme().titleMedium), 1);
  refresh_ = new QPushButton(QStringLiteral("Atualizar"));
  refresh_->setObjectName(QStringLiteral("previewRefresh"));
  refresh_->setIcon(fichelaIcon(FichelaIcon::Refresh, AppTheme::color(AppTheme::accent), 16));
  AppTheme::setButtonVariant(refresh_, AppTheme::ButtonVariant::Text);
  refresh_->setCursor(Qt::PointingHandCursor);
  connect(refresh_, &QPushButton::clicked, this, &LabelPreviewBox::refreshRequested);
  header->addWidget(refresh_);
  column->addLayout(header);
  caption_ = styledLabel({}, AppTypography::textTheme().bodySmall, QStringLiteral("previewCaption"));
  column->addWidget(caption_);
  column->addSpacing(12);

  canvas_ = new QWidget;
  canvas_->setObjectName(QStringLiteral("previewCanvas"));
  canvas_->setMinimumHeight(60);
  canvas_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // The filter is in place before the message and the ring exist. That works because it touches
  // them on a resize, while adding children sends the canvas other events, which pass through.
  canvas_->installEventFilter(this);
  message_ = new QLabel(canvas_);
  message_->setObjectName(QStringLiteral("previewMessage"));
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  AppTypography::textTheme().bodySmall.applyTo(message_);
  ring_ = new ProgressRing(28, 3, {}, canvas_);
  ring_->hide();
  column->addWidget(canvas_, 1);
  column->addSpacing(8);
  hint_ = styledLabel({}, AppTypography::textTheme().bodySmall, QStringLiteral("previewHint"));
  hint_->setWordWrap(true);
  column->addWidget(hint_);
  // Has to come last: setState() writes to the caption, button, hint, message and ring made above.
  setState(false, false, std::nullopt, LabelDimensions{});
}

void LabelPreviewBox::setState(bool loading, bool failed, const std::optional<QByteArray>& png,
                               const LabelDimensions& dimensions) {
  loading_ = loading;
  dimensions_ = dimensions;
  // Cleared first, so an absent or undecodable PNG leaves a null pixmap instead of the previous
  // label.
  image_ = QPixmap();
  if (png) image_.loadFromData(*png, "PNG");
  caption_->setText(dimensions.displayLabel(DimensionUnit::mm));
  refresh_->setEnabled(!loading);
  if (failed) {
    hint_->setText(QStringLiteral("Preview indisponível. Verifique o ZPL ou a conexão."));
  } else if (png) {
    hint_->setText(QStringLiteral("Clique na fichela para ampliar."));
  } else {
    hint_->setText(QStringLiteral("Clique em Atualizar para gerar o preview."));
  }
  ring_->setVisible(loading);
  // While loading, the ring takes the place of the message, even if the request before it failed.
  const bool noImage = !loading && !png;
  message_->setVisible(noImage);
  message_->setText(failed ? QStringLiteral("Preview indisponível.\nVerifique o ZPL ou a conexão.")
                           : QStringLiteral("Nenhum preview ainda.\nClique em Atualizar."));
  placeCanvas();
  canvas_->update();
}

void LabelPreviewBox::setCompact(bool compact) {
  compact_ = compact;
  placeCanvas();
  canvas_->update();
}

QString LabelPreviewBox::hint() const { return hint_->text(); }
// Asks isHidden() and not isVisible(), so the text is also reported while the box itself is not on
// screen yet.
QString LabelPreviewBox::canvasMessage() const { return message_->isHidden() ? QString() : message_->text(); }

// The message and the ring are children of the canvas without a layout, so they are positioned by
// hand here and again on each resize of the canvas.
void LabelPreviewBox::placeCanvas() {
  const QRect area = canvas_->rect();
  message_->setGeometry(area.adjusted(16, 16, -16, -16));
  ring_->move(area.center() - QPoint(ring_->width() / 2, ring_->height() / 2));
}

bool LabelPreviewBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == canvas_ && event->type() == QEvent::Resize) placeCanvas();
  if (watched == canvas_ && event->type() == QEvent::Paint) {
    QPainter painter(canvas_);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double aspect = dimensions_.widthInches / dimensions_.heightInches;
    // On a canvas 300 wide and 400 high, a square label is drawn 300 by 300, or 180 by 180 when
    // compact.
    const double height = compact_ ? qMin(180, canvas_->height()) : canvas_->height();
    QSizeF size = fitSize(aspect, height, canvas_->width());
    // Dimensions of zero by zero give a NaN aspect; the box then fills the canvas.
    if (!size.isValid() || std::isnan(size.width()) || std::isnan(size.height())) size = canvas_->size();
    size = size.boundedTo(canvas_->size());
    QRectF box(QPointF((canvas_->width() - size.width()) / 2, (canvas_->height() - size.height()) / 2), size);
    painter.setPen(QPen(AppTheme::color(AppTheme::line), 1));
    painter.setBrush(AppTheme::color(AppTheme::page));
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    if (!loading_ && !image_.isNull()) {
      const QRectF card = box.adjusted(10, 10, -10, -10);
      QColor border = AppTheme::color(AppTheme::ink);
      border.setAlphaF(0.2);
      painter.setPen(QPen(border, 1));
      painter.setBrush(Qt::white);
      painter.drawRect(card);
      // Two pixels are left for the card's border. A box of 300 by 150 has a card of 280 by 130,
      // so an 800 by 400 picture is drawn at 256 by 128, centered.
      const QSizeF scaled = QSizeF(image_.size()).scaled(card.size() - QSizeF(2, 2), Qt::KeepAspectRatio);
      painter.drawPixmap(QRectF(card.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled), image_,
                         image_.rect());
    }
    // Ends the paint event here, so the canvas does not paint over this; the resize above is
    // passed on.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace fichelas
