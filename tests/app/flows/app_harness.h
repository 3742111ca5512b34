#pragma once

// The whole application on the embedded backend, in a 1280 × 720 window, driven as a user would: a root
// view with its own root container of cells over the clients installed when it is built.
#include <memory>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <QLineEdit>
#include <QVBoxLayout>

#include "app/marvilo.h"
#include "app/router/app_router.h"
#include "app/theme/app_typography.h"
#include "features/accounts_backend.h"
#include "platform/cells/cells.h"
#include "platform/router/router_view.h"
#include "shared/typing.h"
#include "shared/widgets/modal_overlay.h"
#include "shared/widgets/snackbar_host.h"
#include "support/test_support.h"

namespace flowtest {

struct App {
  // Builds the root view over `auth` (another machine's client when given), as the module start does.
  explicit App(accountstest::Backend& backend, std::shared_ptr<firebaseauth::AuthClient> auth = nullptr)
      : backend(backend), snackbarClock(), snackbars(snackbarClock) {
    AppTypography::registerFonts();
    accounts::defaults::install(
        {backend.faults, auth ? auth : backend.auth, backend.rest, &backend.clock, &backend.scheduler});
    window = std::make_unique<QWidget>();
    window->resize(1280, 720);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    root = new Marvilo(std::make_unique<cells::Container>());
    layout->addWidget(root);
    SnackbarHost::install(window.get(), snackbars);
    router::Router* r = &router();
    visited.append(r->location());
    QObject::connect(r, &router::Router::navigated, window.get(),
                     [this, r] { visited.append(r->location()); });
    window->show();
    testsupport::drainEvents();
  }
  ~App() {
    window.reset();
    testsupport::drainEvents();
  }

  router::Router& router() { return *root->container().read(approuter::routerProvider); }
  QString location() { return router().location(); }
  cells::Container& cells() { return root->container(); }

  template <typename T>
  T* find() const {
    const QList<T*> all = window->findChildren<T*>();
    for (T* w : all) {
      if (w->isVisible()) return w;
    }
    return nullptr;
  }
  // The visible button with this text inside `scope` (the window when none).
  QPushButton* button(const QString& text, QWidget* scope = nullptr) const {
    const QList<QPushButton*> all = (scope ? scope : window.get())->findChildren<QPushButton*>();
    for (QPushButton* b : all) {
      if (b->isVisible() && b->text() == text) return b;
    }
    return nullptr;
  }
  bool shows(const QString& text) const {
    const QList<QLabel*> all = window->findChildren<QLabel*>();
    for (QLabel* l : all) {
      if (l->isVisible() && l->text() == text) return true;
    }
    return false;
  }
  // Waits until the location is `path` and a visible page of type T is on screen.
  template <typename T>
  T* waitFor(const QString& path) {
    T* page = nullptr;
    const bool ok = testsupport::waitUntil([&] {
      page = location() == path ? find<T>() : nullptr;
      return page != nullptr;
    });
    EXPECT_TRUE(ok) << "still on " << location().toStdString();
    return page;
  }
  void click(QWidget* w) {
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
  }
  void typeInto(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    testtyping::type(edit, text);
  }
  QString snackbar() const { return SnackbarHost::of(window.get())->currentMessage(); }
  QString screenshot(const QString& name) {
    testsupport::drainEvents();
    return testsupport::saveScreenshot(window.get(), name);
  }

  accountstest::Backend& backend;
  timekit::FakeClock snackbarClock;
  timekit::FakeScheduler snackbars;
  std::unique_ptr<QWidget> window;
  Marvilo* root = nullptr;
  QStringList visited;
};

}  // namespace flowtest
