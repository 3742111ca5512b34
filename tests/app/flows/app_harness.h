#pragma once

// The whole application in a 1280 × 720 window, driven as a user would: a root view with its own root
// container of cells over the clients installed when it is built (the embedded backend's, or the clients of a
// cloud application that a test opened as the start-up does).
#include <memory>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <QLineEdit>
#include <QVBoxLayout>

#include "app/marvilo.h"
#include "app/router/app_router.h"
#include "features/accounts_backend.h"
#include "features/auth/presentation/auth_screens.h"
#include "platform/cells/cells.h"
#include "shared/router/router_view.h"
#include "shared/theme/app_typography.h"
#include "shared/typing.h"
#include "shared/widgets/busy_button.h"
#include "shared/widgets/form_field.h"
#include "shared/widgets/modal_overlay.h"
#include "shared/widgets/snackbar_host.h"
#include "support/test_support.h"

namespace flowtest {

struct App {
  // Builds the root view over `auth` (another machine's client when given), as the module start does.
  explicit App(accountstest::Backend& backend, std::shared_ptr<firebaseauth::AuthClient> auth = nullptr)
      : App(auth::defaults::Clients{backend.faults, auth ? auth : backend.auth, backend.rest,
                                        &backend.clock, &backend.scheduler}) {}
  // Builds the root view over `clients`, which stay installed while the window lives.
  explicit App(auth::defaults::Clients clients) : snackbarClock(), snackbars(snackbarClock) {
    theme::AppTypography::registerFonts();
    auth::defaults::install(std::move(clients));
    window = std::make_unique<QWidget>();
    window->resize(1280, 720);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    root = new Marvilo(std::make_unique<cells::Container>());
    layout->addWidget(root);
    widgets::SnackbarHost::install(window.get(), snackbars);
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
  // Through the sign-up form, from the login page.
  void signUpThroughTheForm(const QString& name, const QString& email,
                            const QString& password = accountstest::kPassword) {
    auto* login = waitFor<auth::LoginScreen>(QStringLiteral("/login"));
    ASSERT_NE(login, nullptr);
    click(button(QStringLiteral("Criar conta")));
    auto* signUp = waitFor<auth::SignUpScreen>(QStringLiteral("/signup"));
    ASSERT_NE(signUp, nullptr);
    typeInto(signUp->nameField()->lineEdit(), name);
    typeInto(signUp->emailField()->lineEdit(), email);
    typeInto(signUp->passwordField()->lineEdit(), password);
    typeInto(signUp->confirmationField()->lineEdit(), password);
    QTest::keyClick(signUp->confirmationField()->lineEdit(), Qt::Key_Return);
  }
  void signInThroughTheForm(const QString& email, const QString& password) {
    auto* login = waitFor<auth::LoginScreen>(QStringLiteral("/login"));
    ASSERT_NE(login, nullptr);
    typeInto(login->emailField()->lineEdit(), email);
    typeInto(login->passwordField()->lineEdit(), password);
    click(login->submitButton());
  }
  QString snackbar() const { return widgets::SnackbarHost::of(window.get())->currentMessage(); }
  QString screenshot(const QString& name) {
    testsupport::drainEvents();
    return testsupport::saveScreenshot(window.get(), name);
  }

  timekit::FakeClock snackbarClock;
  timekit::FakeScheduler snackbars;
  std::unique_ptr<QWidget> window;
  Marvilo* root = nullptr;
  QStringList visited;
};

}  // namespace flowtest
