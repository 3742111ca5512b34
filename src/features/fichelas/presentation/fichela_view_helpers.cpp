/*
 * Makes the labels, hairlines and card columns that the fichela screens are assembled from. The
 * labels and hairlines are created without a parent, so the caller has to place them in a widget's
 * layout, which then takes ownership.
 */
#include "features/fichelas/presentation/fichela_view_helpers.h"

#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "shared/theme/app_theme.h"

namespace fichelas {

using theme::AppTheme;

QLabel* styledLabel(const QString& text, const theme::TextStyle& style, const QString& objectName) {
  auto* label = new QLabel(text);
  if (!objectName.isEmpty()) label->setObjectName(objectName);
  style.applyTo(label);
  return label;
}

// The text is shown as given; callers pass it in upper case already.
QLabel* monoCaption(const QString& text, const QString& objectName) {
  QLabel* label = styledLabel(text, theme::AppTypography::monoFont(AppTheme::color(AppTheme::muted), 11, 500),
                              objectName);
  return label;
}

namespace {

// A hairline that paints itself in the line colour (no style sheet to polish per divider).
class Hairline : public QFrame {
 public:
  using QFrame::QFrame;

 protected:
  // The colour is looked up at each paint and not stored in the widget.
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), AppTheme::color(AppTheme::line)); }
};

}  // namespace

QFrame* divider(bool vertical) {
  auto* line = new Hairline;
  line->setObjectName(QStringLiteral("divider"));
  line->setFrameShape(QFrame::NoFrame);
  // Only the thickness is fixed at one pixel; the length follows the layout the line is placed in.
  if (vertical) {
    line->setFixedWidth(1);
  } else {
    line->setFixedHeight(1);
  }
  return line;
}

// `card` must not have a layout yet, since one is installed here. The outer layout has no margins,
// so the frame covers the whole card and `margins` apply inside it.
QVBoxLayout* surfaceColumn(QWidget* card, const QMargins& margins, int spacing) {
  auto* outer = new QVBoxLayout(card);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* frame = new QFrame;
  AppTheme::setRole(frame, "surface");
  outer->addWidget(frame);
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(margins);
  column->setSpacing(spacing);
  return column;
}

}  // namespace fichelas
