/*
 * Shows text cut with an ellipsis in a label, a combo box and a line edit, and shortens a name by
 * character count for use in a sentence. Each widget keeps the whole text apart from what it
 * shows: the label in fullText_, the other two in their base class, cutting it only for display.
 * The cut depends on the width, so a resize works it out again and refreshes the tooltip.
 * shortenedName stands alone and measures no pixels.
 */
#include "shared/widgets/elided_label.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QStyleOptionComboBox>
#include <QPainter>
#include <QStyleOptionFrame>
#include <QStylePainter>

namespace widgets {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  setWordWrap(false);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  setFullText(text);
}

void ElidedLabel::setFullText(const QString& text) {
  fullText_ = text;
  elide();
  // The size hint is measured from fullText_, so the layout has to ask for it again.
  updateGeometry();
}

// Measured on the whole text, not the shown one: otherwise a cut label would ask for the cut width
// and never grow back.
QSize ElidedLabel::sizeHint() const {
  const QMargins m = contentsMargins();
  const int extra = m.left() + m.right() + 2 * margin();
  return {fontMetrics().horizontalAdvance(fullText_) + extra, QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
  const QMargins m = contentsMargins();
  const int extra = m.left() + m.right() + 2 * margin();
  // Room for one wide letter and an ellipsis, but no more than the whole text needs, so a very
  // short name asks for less.
  return {qMin(sizeHint().width(), fontMetrics().horizontalAdvance(QStringLiteral("W…")) + extra),
          QLabel::minimumSizeHint().height()};
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode) {
  mode_ = mode;
  elide();
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) elide();
}

void ElidedLabel::elide() {
  const QMargins m = contentsMargins();
  const int available = width() - m.left() - m.right() - 2 * margin();
  const QString shown = fontMetrics().elidedText(fullText_, mode_, qMax(0, available));
  // Before the first layout the label has no width yet: it shows the whole text until it gets one.
  const QString next = testAttribute(Qt::WA_Resized) || isVisible() ? shown : fullText_;
  // Setting a text makes the label ask for a new layout, which may resize it and lead back here,
  // so an unchanged text is left alone.
  if (text() != next) QLabel::setText(next);
  setToolTip(next != fullText_ ? fullText_ : QString());
}

ElidingComboBox::ElidingComboBox(QWidget* parent) : QComboBox(parent) {
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  setMinimumContentsLength(12);
  view()->setTextElideMode(Qt::ElideRight);
  connect(this, &QComboBox::currentIndexChanged, this, [this] { updateToolTip(); });
}

QString ElidingComboBox::shownText(const QString& text) const {
  QStyleOptionComboBox option;
  initStyleOption(&option);
  QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  // What is left for the text: a 120 wide field with a 16 wide icon leaves 120 - 2 - (16 + 4) =
  // 98.
  int room = field.width() - 2;
  if (!option.currentIcon.isNull()) room -= option.iconSize.width() + 4;
  return fontMetrics().elidedText(text, mode_, qMax(0, room));
}

void ElidingComboBox::setElideMode(Qt::TextElideMode mode) {
  mode_ = mode;
  view()->setTextElideMode(mode);
  updateToolTip();
  update();
}

void ElidingComboBox::updateToolTip() {
  const QString text = currentText();
  setToolTip(!text.isEmpty() && shownText(text) != text ? text : QString());
}

void ElidingComboBox::showPopup() {
  QComboBox::showPopup();
  QWidget* popup = view()->window();
  // The base has sized and placed the popup by now; only one wider than the field is narrowed,
  // with its top and height kept.
  if (!popup || popup == window() || popup->width() <= width()) return;
  popup->setGeometry(mapToGlobal(QPoint(0, 0)).x(), popup->y(), width(), popup->height());
}

void ElidingComboBox::resizeEvent(QResizeEvent* event) {
  QComboBox::resizeEvent(event);
  updateToolTip();
}

// As QComboBox paints itself, with the entry's text cut to the field.
void ElidingComboBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  painter.setPen(palette().color(QPalette::Text));
  QStyleOptionComboBox option;
  initStyleOption(&option);
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  if (currentIndex() < 0 && !placeholderText().isEmpty()) {
    // With no entry chosen the placeholder goes through the same cut, in the palette's placeholder
    // colour.
    option.palette.setBrush(QPalette::ButtonText, option.palette.placeholderText());
    option.currentText = placeholderText();
  }
  option.currentText = shownText(option.currentText);
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

ElidingLineEdit::ElidingLineEdit(QWidget* parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::textChanged, this, [this] { updateToolTip(); });
}

QRect ElidingLineEdit::textRect() const {
  QStyleOptionFrame option;
  initStyleOption(&option);
  return style()->subElementRect(QStyle::SE_LineEditContents, &option, this).marginsRemoved(textMargins());
}

QString ElidingLineEdit::shownText() const {
  if (hasFocus()) return text();
  return fontMetrics().elidedText(text(), Qt::ElideMiddle, qMax(0, textRect().width() - 2));
}

void ElidingLineEdit::paintEvent(QPaintEvent* event) {
  const QString shown = shownText();
  // The base paints whenever nothing is cut, which covers the focused field with its cursor and
  // selection, and the empty field with its placeholder.
  if (shown == text()) {
    QLineEdit::paintEvent(event);
    return;
  }
  QPainter painter(this);
  QStyleOptionFrame option;
  initStyleOption(&option);
  style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
  painter.setPen(palette().color(QPalette::Text));
  painter.drawText(textRect().adjusted(1, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

void ElidingLineEdit::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  updateToolTip();
}

void ElidingLineEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  updateToolTip();
  update();
}

void ElidingLineEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  setCursorPosition(0);
  updateToolTip();
  update();
}

void ElidingLineEdit::updateToolTip() {
  const QString full = text();
  // Measured on the whole text rather than on shownText(), which is not cut while the field has
  // the focus, so the tooltip is also there while an overlong name is edited.
  const bool cut = fontMetrics().horizontalAdvance(full) > textRect().width() - 2;
  setToolTip(cut ? full : QString());
}

QString shortenedName(const QString& name, int maxCharacters) {
  if (name.size() <= maxCharacters) return name;
  // Cut in the middle: names of one family share their start ("Etiqueta Código de Barras …") and differ at
  // their end ("… (cópia)", "… v2"), so both ends stay.
  const int kept = qMax(2, maxCharacters - 1);
  // A third of the kept characters goes to the end: for 60, 59 are kept, 19 at the end and 40 at
  // the start, and the ellipsis makes 60. The floors leave at least one character for each side.
  int tail = qMax(1, kept / 3);
  int head = kept - tail;
  // A surrogate pair stays whole.
  if (name.at(head - 1).isHighSurrogate()) --head;
  if (name.at(name.size() - tail).isLowSurrogate()) --tail;
  return name.left(head).trimmed() + QStringLiteral("…") + name.right(tail).trimmed();
}

}  // namespace widgets
