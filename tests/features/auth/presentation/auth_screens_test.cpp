/*
 * Drives the password reset and sign-up screens through the app harness, and calls the auth
 * controller directly for a sign-up that fails halfway. Each test makes a backend, puts an app on
 * top of it, and finds its way by route and button text. Results arrive through the event loop, so
 * the tests wait for a condition before they look at most of them. For the reset screen the auth
 * client is wrapped so that a request stays pending until the test emits a signal.
 */
#include <QCoroSignal>
#include <QLineEdit>

#include <gtest/gtest.h>

#include "app/flows/app_harness.h"
#include "features/auth/application/auth_controller.h"
#include "features/auth/domain/auth_exception.h"
#include "features/auth/presentation/auth_layout.h"
#include "features/auth/presentation/auth_screens.h"
#include "shared/widgets/busy_button.h"
#include "shared/widgets/form_field.h"

namespace {

using flowtest::App;

// The signal argument is the outcome of the pending request: true completes it, false makes it
// throw. Declaring a Q_OBJECT class in a .cpp file is what makes the .moc include at the end
// necessary.
class Gate : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  void released(bool ok);
};

// The local backend cannot send mail; this stands for a backend that can: the reset request is held until
// the test lets it through (or makes it fail), everything else goes to the local client.
class MailingAuthClient final : public firebaseauth::AuthClient {
 public:
  explicit MailingAuthClient(std::shared_ptr<firebaseauth::AuthClient> inner) : inner_(std::move(inner)) {}

  QCoro::Task<firebaseauth::UserCredential> signInWithEmailAndPassword(QString e, QString p) override {
    // The inner task is handed back as it is, so the forwarding methods add no suspension point of
    // their own.
    return inner_->signInWithEmailAndPassword(std::move(e), std::move(p));
  }
  QCoro::Task<firebaseauth::UserCredential> createUserWithEmailAndPassword(QString e, QString p) override {
    return inner_->createUserWithEmailAndPassword(std::move(e), std::move(p));
  }
  QCoro::Task<void> updateDisplayName(QString n) override { return inner_->updateDisplayName(std::move(n)); }
  QCoro::Task<void> sendPasswordResetEmail(QString email) override {
    // Recorded before the await, with no suspension in between, so a test that sees the list grow
    // from the event loop knows the request is waiting at the gate.
    requested.append(email);
    Gate* gate_ = &gate;
    const bool ok = co_await qCoro(gate_, &Gate::released);
    // The screen shows this code as "Email ou senha inválidos", the sentence the last part of the
    // reset test expects.
    if (!ok) throw firebaseauth::AuthError(QStringLiteral("user-not-found"), std::nullopt);
  }
  QCoro::Task<void> signOut() override { return inner_->signOut(); }
  firebaseauth::AuthStateRegistration addAuthStateListener(firebaseauth::AuthStateListener l) override {
    return inner_->addAuthStateListener(std::move(l));
  }
  firebaseauth::AuthState currentUser() const override { return inner_->currentUser(); }

  // Public because the test emits the signal itself and reads the requested addresses.
  Gate gate;
  QStringList requested;

 private:
  std::shared_ptr<firebaseauth::AuthClient> inner_;
};

TEST(ForgotPasswordScreen, EachRequestHidesTheSuccessBoxUntilItIsSent) {
  accountstest::Backend backend;
  // Held by its concrete type so that the test can still reach gate and requested after passing
  // the client to the app.
  auto client = std::make_shared<MailingAuthClient>(backend.auth);
  App app(backend, client);
  app.waitFor<auth::LoginScreen>(QStringLiteral("/login"));
  app.click(app.button(QStringLiteral("Esqueci a senha")));
  auto* screen = app.waitFor<auth::ForgotPasswordScreen>(QStringLiteral("/forgot-password"));
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->layout()->title(), QStringLiteral("Recuperar senha"));

  app.typeInto(screen->emailField()->lineEdit(), QStringLiteral(" ana@example.com "));
  QTest::keyClick(screen->emailField()->lineEdit(), Qt::Key_Return);
  // This wait must come before the emission below: a signal sent while nobody awaits it is lost,
  // and the request would then stay pending.
  ASSERT_TRUE(testsupport::waitUntil([&] { return client->requested.size() == 1; }));
  EXPECT_EQ(client->requested[0], QStringLiteral("ana@example.com"));  // the service trims
  // Locked while it runs: button busy, field disabled, links inert.
  EXPECT_TRUE(screen->submitButton()->isBusy());
  EXPECT_FALSE(screen->emailField()->lineEdit()->isEnabled());
  app.click(app.button(QStringLiteral("Voltar ao login")));
  // Gives a navigation the chance to happen; without it the location check could pass merely
  // because the click had not been handled yet.
  testsupport::drainEvents();
  EXPECT_EQ(app.location(), QStringLiteral("/forgot-password"));

  Q_EMIT client->gate.released(true);
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->sent(); }));
  EXPECT_TRUE(app.shows(QStringLiteral("Email enviado. Verifique sua caixa de entrada.")));
  EXPECT_FALSE(screen->submitButton()->isBusy());
  // Only the request got the trimmed address; the field keeps the blanks as typed.
  EXPECT_EQ(screen->emailField()->text(), QStringLiteral(" ana@example.com "));

  // Again: the box goes while the second request runs and comes back when it is sent.
  app.click(screen->submitButton());
  ASSERT_TRUE(testsupport::waitUntil([&] { return client->requested.size() == 2; }));
  EXPECT_FALSE(screen->sent());
  EXPECT_FALSE(app.shows(QStringLiteral("Email enviado. Verifique sua caixa de entrada.")));
  Q_EMIT client->gate.released(true);
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->sent(); }));

  // A failure shows the mapped sentence in the banner, and no success box.
  app.click(screen->submitButton());
  ASSERT_TRUE(testsupport::waitUntil([&] { return client->requested.size() == 3; }));
  Q_EMIT client->gate.released(false);
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->errorMessage().has_value(); }));
  EXPECT_EQ(*screen->errorMessage(), QStringLiteral("Email ou senha inválidos"));
  EXPECT_FALSE(screen->sent());
  app.screenshot(QStringLiteral("forgot_password_failed"));
}

TEST(SignUpScreen, FieldMessagesAppearOnSubmissionOnly) {
  accountstest::Backend backend;
  App app(backend);
  app.waitFor<auth::LoginScreen>(QStringLiteral("/login"));
  app.click(app.button(QStringLiteral("Criar conta")));
  auto* screen = app.waitFor<auth::SignUpScreen>(QStringLiteral("/signup"));
  ASSERT_NE(screen, nullptr);
  app.typeInto(screen->nameField()->lineEdit(), QStringLiteral(" a "));
  app.typeInto(screen->passwordField()->lineEdit(), QStringLiteral("12345678"));
  // Differs from the password by its trailing blank alone, which is enough for the mismatch
  // sentence.
  app.typeInto(screen->confirmationField()->lineEdit(), QStringLiteral("12345678 "));
  EXPECT_FALSE(screen->nameField()->error().has_value());  // no check while typing
  app.click(screen->submitButton());
  EXPECT_EQ(screen->nameField()->error(),
            std::optional<QString>(QStringLiteral("Nome deve ter pelo menos 2 caracteres")));
  EXPECT_EQ(screen->emailField()->error(), std::optional<QString>(QStringLiteral("Informe o email")));
  // Exactly 8 characters, so the password is the one field here without a message.
  EXPECT_FALSE(screen->passwordField()->error().has_value());
  EXPECT_EQ(screen->confirmationField()->error(),
            std::optional<QString>(QStringLiteral("As senhas não coincidem")));
  // Nobody is signed in, so the submission ended at the field checks.
  EXPECT_FALSE(backend.auth->currentUser().has_value());
  app.screenshot(QStringLiteral("signup_messages"));
  app.click(app.button(QStringLiteral("Já tenho conta")));
  EXPECT_NE(app.waitFor<auth::LoginScreen>(QStringLiteral("/login")), nullptr);
}

TEST(AuthController, AFailedProfileWriteBecomesTheGenericSentence) {
  accountstest::Backend backend;
  App app(backend);
  auth::AuthController& controller = app.cells().notifier(auth::authControllerProvider);
  // Only reads of the profile collection fail. Creating the account goes through the auth client
  // and still succeeds, so signUp breaks after its first half.
  backend.faults->failAlways(firestore::FaultInjectingFirestore::Operation::Get, QStringLiteral("users"),
                             QStringLiteral("unavailable"));
  // Stays empty if nothing is thrown, so the comparison below also fails when the sign-up
  // unexpectedly succeeds.
  QString message;
  try {
    testsupport::run(
        controller.signUp(QStringLiteral("ana@example.com"), QStringLiteral("Ana"), accountstest::kPassword));
  } catch (const auth::AuthException& e) {
    message = e.message();
  }
  EXPECT_EQ(message, QStringLiteral("Não foi possível concluir a operação. Tente novamente."));
  // The failure is thrown to the caller and also left in the controller's state.
  EXPECT_TRUE(app.cells().read(auth::authControllerProvider).hasError());
  // The account exists and is signed in: the router has moved on from the sign-up page.
  EXPECT_TRUE(backend.auth->currentUser().has_value());
}

}  // namespace

#include "auth_screens_test.moc"
