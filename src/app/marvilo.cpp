#include "app/marvilo.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/theme/app_theme.h"
#include "app/theme/app_typography.h"

namespace {

// The brand mark until the shared logo view exists: an accent square with a white "m".
QLabel* brandMark(int size) {
  auto* mark = new QLabel(QStringLiteral("m"));
  mark->setAlignment(Qt::AlignCenter);
  mark->setFixedSize(size, size);
  mark->setStyleSheet(
      QStringLiteral("background: %1; border-radius: %2px; %3")
          .arg(AppTheme::color(AppTheme::accent).name())
          .arg(size / 4)
          .arg(AppTypography::monoFont(AppTheme::color(AppTheme::onAccent), size / 2, 700).styleSheet()));
  return mark;
}

}  // namespace

Marvilo::Marvilo(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Marvilo"));
  setWindowTitle(title);
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) AppTheme::light().applyTo(*app);
  AppTheme::setRole(this, "page");

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* topBar = new QFrame;
  AppTheme::setRole(topBar, "topBar");
  auto* topBarLayout = new QHBoxLayout(topBar);
  topBarLayout->setContentsMargins(20, 0, 20, 0);
  topBarLayout->setSpacing(12);
  topBarLayout->addWidget(brandMark(28));
  auto* topBarTitle = new QLabel(title);
  AppTheme::setRole(topBarTitle, "topBarTitle");
  topBarLayout->addWidget(topBarTitle);
  topBarLayout->addStretch();
  layout->addWidget(topBar);

  auto* body = new QVBoxLayout;
  body->setContentsMargins(24, 24, 24, 24);
  body->addStretch();
  auto* card = new QFrame;
  AppTheme::setRole(card, "surface");
  card->setFixedWidth(360);
  auto* cardLayout = new QVBoxLayout(card);
  cardLayout->setContentsMargins(32, 40, 32, 40);
  cardLayout->setSpacing(16);
  cardLayout->addWidget(brandMark(56), 0, Qt::AlignHCenter);
  auto* word = new QLabel(title);
  AppTypography::textTheme().displayLarge.applyTo(word);
  word->setAlignment(Qt::AlignHCenter);
  cardLayout->addWidget(word);
  body->addWidget(card, 0, Qt::AlignHCenter);
  body->addStretch();
  layout->addLayout(body, 1);
}
