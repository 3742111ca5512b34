#pragma once

// A themed 1280 × 720 window for screen tests, with its snackbar host on a fake scheduler so that a test
// reads the message on screen without waiting four seconds.
#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/time/clock.h"
#include "platform/time/scheduler.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"
#include "shared/widgets/modal_overlay.h"
#include "shared/widgets/snackbar_host.h"
#include "support/test_support.h"

namespace screentest {

struct Window {
  Window() {
    theme::AppTypography::registerFonts();
    theme::AppTheme::light().applyTo(*qApp);
    window.resize(1280, 720);
    layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    snackbars = widgets::SnackbarHost::install(&window, scheduler);
  }
  // Puts `screen` in the window and shows it.
  template <typename W>
  W* show(W* screen) {
    layout->addWidget(screen);
    window.show();
    testsupport::drainEvents();
    return screen;
  }
  QString snackbar() const { return snackbars->currentMessage(); }
  // Lets the message on screen run out.
  void expireSnackbar() { scheduler.advance(widgets::SnackbarHost::duration); }
  widgets::ModalOverlay* dialog() { return widgets::ModalOverlay::current(&window); }

  timekit::FakeClock clock;
  timekit::FakeScheduler scheduler{clock};
  QWidget window;
  QVBoxLayout* layout;
  widgets::SnackbarHost* snackbars;
};

// The first button under `root` whose text is `text` (visible or not).
template <typename B = QAbstractButton>
B* buttonWithText(QWidget* root, const QString& text) {
  for (B* b : root->findChildren<B*>()) {
    if (b->text() == text) return b;
  }
  return nullptr;
}

inline QStringList visibleLabelTexts(QWidget* root) {
  QStringList texts;
  for (QLabel* l : root->findChildren<QLabel*>()) {
    if (l->isVisibleTo(root) && !l->text().isEmpty()) texts.append(l->text());
  }
  return texts;
}

}  // namespace screentest
