/*
 * Builds the frame around the authentication forms, with the error banner and the link button used
 * inside it. A scroll area fills the page, stretches above and below centre the content column
 * vertically, and stretches at its sides centre it horizontally. Qt's parent chain owns the
 * widgets, so the label and form pointers kept as members are borrowed.
 */
#include "features/auth/presentation/auth_layout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"
#include "shared/widgets/brand_logo.h"

namespace auth {

using theme::AppTheme;
using theme::AppTypography;

// Each arg() fills every occurrence of the lowest marker left, so the repeated %2, %3 and %4 give
// fill and border the same colour. Alpha runs from 0 to 255: 20 is about 8 % and 77 about 30 %.
// The "#" selector matches by object name, so the widget must carry exactly this name.
QString tintedBoxStyle(const char* name, QRgb rgb) {
  const QColor c = AppTheme::color(rgb);
  return QStringLiteral(
             "#%1 { background: rgba(%2, %3, %4, 20); border: 1px solid rgba(%2, %3, %4, 77); "
             "border-radius: 6px; }")
      .arg(QLatin1String(name))
      .arg(c.red())
      .arg(c.green())
      .arg(c.blue());
}

AuthLayout::AuthLayout(const QString& title, const QString& subtitle, QWidget* child, QWidget* parent)
    : QWidget(parent), child_(child) {
  setObjectName(QStringLiteral("AuthLayout"));
  AppTheme::setRole(this, "page");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);

  auto* scroll = new QScrollArea;
  // Lets the canvas follow the viewport's size. Without it the canvas would keep its own size and
  // the stretches would have no spare room to share.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
  auto* canvas = new QWidget;
  AppTheme::setRole(canvas, "page");
  scroll->setWidget(canvas);
  outer->addWidget(scroll);

  auto* centre = new QVBoxLayout(canvas);
  centre->setContentsMargins(24, 24, 24, 24);
  centre->addStretch(1);

  auto* column = new QWidget;
  column->setMaximumWidth(maxContentWidth);
  auto* items = new QVBoxLayout(column);
  items->setContentsMargins(0, 0, 0, 0);
  items->setSpacing(0);

  widgets::addBrandHeading(items);

  title_ = new QLabel(title);
  title_->setObjectName(QStringLiteral("authTitle"));
  AppTypography::sansFont(std::nullopt, 20, 500).applyTo(title_);
  subtitle_ = new QLabel(subtitle);
  subtitle_->setObjectName(QStringLiteral("authSubtitle"));
  subtitle_->setWordWrap(true);
  AppTypography::sansFont(AppTheme::color(AppTheme::muted), 14).applyTo(subtitle_);
  items->addWidget(title_);
  items->addSpacing(4);
  items->addWidget(subtitle_);
  items->addSpacing(24);
  // Adding the form to the layout hands it to the column, which then deletes it with the page.
  items->addWidget(child);

  // The column grows up to its maximum width and stays centred.
  column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* across = new QHBoxLayout;
  across->addStretch(1);
  // The weight of 100 against 1 gives the column nearly all the width until it reaches its
  // maximum; the rest is split evenly. On a canvas 1000 wide the margins leave 952, the column
  // takes 400 and each side gets 276.
  across->addWidget(column, 100);
  across->addStretch(1);
  centre->addLayout(across);
  centre->addStretch(1);
}

QString AuthLayout::title() const { return title_->text(); }
QString AuthLayout::subtitle() const { return subtitle_->text(); }

AuthErrorBanner::AuthErrorBanner(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("AuthErrorBanner"));
  // A QWidget subclass does not paint a style sheet's background or border by itself; without this
  // attribute the tinted box would not appear.
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(tintedBoxStyle("AuthErrorBanner", AppTheme::error));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  text_ = new QLabel;
  text_->setObjectName(QStringLiteral("bannerText"));
  text_->setWordWrap(true);
  // Declarations without a selector apply to the label itself, so the text adds no fill or frame
  // of its own over the tinted box.
  text_->setStyleSheet(QStringLiteral("background: transparent; border: none; ") +
                       AppTypography::sansFont(AppTheme::color(AppTheme::error), 13).styleSheet());
  layout->addWidget(text_);
}

// Changes the text alone; showing and hiding the banner is left to its owner.
void AuthErrorBanner::setMessage(const QString& message) { text_->setText(message); }
QString AuthErrorBanner::message() const { return text_->text(); }

AuthLinkButton::AuthLinkButton(const QString& label, QWidget* parent) : QPushButton(label, parent) {
  setObjectName(QStringLiteral("AuthLinkButton"));
  setCursor(Qt::PointingHandCursor);
  setFlat(true);
  // The font goes inside the base rule, so the hover rule adds just the underline and leaves font
  // and colour as they are.
  setStyleSheet(
      QStringLiteral("QPushButton { background: transparent; border: none; padding: 0; min-height: 0; "
                     "%1 }"
                     "QPushButton:hover { text-decoration: underline; }")
          .arg(AppTypography::sansFont(QColor::fromRgba(0xFF7A2A0C), 13, 500).styleSheet()));
}

}  // namespace auth
