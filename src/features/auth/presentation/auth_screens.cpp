/*
 * Three form screens over a common base, which builds the frame, the error banner and the submit
 * button, while each screen adds its fields above the button and its links below. A submit()
 * validates, clears the old banner, awaits the controller through failureOf and shows the sentence
 * that comes back. The base watches authControllerProvider, and its loading state locks the form
 * and makes submit() and the links do nothing. An operation can outlast its screen, so each
 * submit() tests a QPointer after its await before touching a widget.
 */
#include "features/auth/presentation/auth_screens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "features/auth/application/auth_controller.h"
#include "features/auth/data/auth_error_mapper.h"
#include "features/auth/data/auth_providers.h"
#include "features/auth/domain/auth_exception.h"
#include "features/auth/domain/auth_validators.h"
#include "features/auth/presentation/auth_layout.h"
#include "platform/cells/widget_binding.h"
#include "shared/core/app_routes.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"
#include "shared/widgets/busy_button.h"
#include "shared/widgets/form_field.h"
#include "shared/widgets/screen_action.h"

namespace auth {

using core::AppContext;
using core::AppRoutes;

AuthFormScreen::AuthFormScreen(const AppContext& context, const QString& title, const QString& subtitle,
                               const QString& submitLabel)
    : context_(context) {
  auto* formWidget = new QWidget;
  form_ = new QVBoxLayout(formWidget);
  form_->setContentsMargins(0, 0, 0, 0);
  form_->setSpacing(16);
  banner_ = new AuthErrorBanner;
  banner_->hide();
  // The banner goes in first and the button last. addField depends on the button being in the
  // layout already, and the password reset screen on the banner being at index 0.
  form_->addWidget(banner_);
  submit_ = new widgets::BusyButton(submitLabel);
  submit_->setObjectName(QStringLiteral("authSubmit"));
  form_->addWidget(submit_);
  // Runs the submit() of the concrete screen. Nobody awaits the task it returns, so a failure has
  // to reach the user as failureOf's value and not as an exception.
  connect(submit_, &QPushButton::clicked, this, [this] { submit(); });

  layout_ = new AuthLayout(title, subtitle, formWidget);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(layout_);

  cells::watch(this, context_.cells(), authControllerProvider,
               [this](const cells::AsyncValue<void>& state) { setLocked(state.isLoading()); });
}

widgets::FormField* AuthFormScreen::addField(const QString& label) {
  auto* field = new widgets::FormField(label);
  // The button's index is looked up each time because every insertion moves it. With the banner at
  // 0 and the button at 1, the first field goes in at 1 and pushes the button to 2, where the next
  // field goes. Fields therefore appear in the order of the calls.
  form_->insertWidget(form_->indexOf(submit_), field);
  // setLocked walks this list; a field left out of it would stay editable during an operation.
  fields_.append(field);
  return field;
}

// None hides the banner and empties its text. Visibility follows whether there is a value, so an
// empty string would still show the box.
void AuthFormScreen::setErrorMessage(std::optional<QString> message) {
  errorMessage_ = std::move(message);
  banner_->setMessage(errorMessage_.value_or(QString()));
  banner_->setVisible(errorMessage_.has_value());
}

// Callers read none as success and a value as the sentence to show in the banner.
QCoro::Task<std::optional<QString>> AuthFormScreen::failureOf(QCoro::Task<void> request) {
  return screenaction::failureOf<AuthException>(std::move(request), &AuthErrorMapper::fromObject);
}

AuthLinkButton* AuthFormScreen::link(const QString& label, const QString& path) {
  auto* button = new AuthLinkButton(label);
  // The path is captured by value because the click comes long after the argument is gone. During
  // an operation the link still looks active, but the click is ignored, so the user does not leave
  // the page halfway through.
  connect(button, &QPushButton::clicked, this, [this, path] {
    if (!loading_) context_.go(path);
  });
  return button;
}

// Keeps the flag and the widgets in step: the flag stops submit() and the links, while the
// disabled fields and the busy button show the state to the user.
void AuthFormScreen::setLocked(bool locked) {
  loading_ = locked;
  for (widgets::FormField* field : fields_) field->lineEdit()->setEnabled(!locked);
  submit_->setBusy(locked);
}

// ---- sign-in ----

LoginScreen::LoginScreen(const AppContext& context, QWidget* parent)
    : AuthFormScreen(context, QStringLiteral("Entrar"),
                     QStringLiteral("Acesse seus workspaces com email e senha."), QStringLiteral("Entrar")) {
  // The base constructor takes no parent, so it is set here.
  setParent(parent);
  setObjectName(QStringLiteral("LoginScreen"));
  email_ = addField(QStringLiteral("Email"));
  email_->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText);
  password_ = addField(QStringLiteral("Senha"));
  password_->lineEdit()->setEchoMode(QLineEdit::Password);
  // Return submits from the last field only; in the email field it does nothing here.
  connect(password_->lineEdit(), &QLineEdit::returnPressed, this, [this] { submit(); });

  auto* links = new QHBoxLayout;
  links->setContentsMargins(0, 4, 0, 0);
  links->addWidget(link(QStringLiteral("Criar conta"), AppRoutes::signup));
  links->addStretch(1);
  links->addWidget(link(QStringLiteral("Esqueci a senha"), AppRoutes::forgotPassword));
  form()->addLayout(links);
  // The base began watching before these fields existed, so a lock applied by then missed them.
  // Repeating the current state once all fields are added brings them in line.
  setLocked(loading());

  // Sent here because the service ended the session (account disabled, sign-in revoked or expired): say so.
  const std::shared_ptr<AuthService> service = context_.cells().read(authServiceProvider);
  // The reason is shown only while nobody is signed in; with a user present it would no longer
  // explain why this page is open.
  if (const std::optional<firebaseauth::AuthError> reason = service->sessionEndReason();
      reason && !service->currentUser()) {
    setErrorMessage(AuthErrorMapper::fromFirebaseAuthException(reason->code(), reason->message()));
  }
}

QCoro::Task<void> LoginScreen::submit() {
  // Both the button and the Return key lead here, so this test keeps a second request from
  // starting while one runs.
  if (loading()) co_return;
  // Both checks run before either result is tested, so two wrong fields show their messages
  // together. Joining the calls with && would skip the password when the email fails.
  const bool emailOk = email_->check(AuthValidators::validateEmail(email_->text()));
  const bool passwordOk = password_->check(AuthValidators::validatePassword(password_->text()));
  if (!emailOk || !passwordOk) co_return;
  setErrorMessage(std::nullopt);
  // Turns null if the screen is destroyed while the request runs; after the await, `this` may be
  // used only when it is still set.
  QPointer<LoginScreen> self(this);
  AuthController& controller = context_.cells().notifier(authControllerProvider);
  const std::optional<QString> failure =
      co_await failureOf(controller.signIn(email_->text(), password_->text()));
  if (!self) co_return;
  // Success shows nothing on this page; the banner was already cleared before the request.
  if (failure) setErrorMessage(failure);
}

// ---- sign-up ----

SignUpScreen::SignUpScreen(const AppContext& context, QWidget* parent)
    : AuthFormScreen(context, QStringLiteral("Criar conta"),
                     QStringLiteral("Cadastre-se para começar a imprimir fichelas."),
                     QStringLiteral("Criar conta")) {
  setParent(parent);
  setObjectName(QStringLiteral("SignUpScreen"));
  name_ = addField(QStringLiteral("Nome"));
  name_->lineEdit()->setInputMethodHints(Qt::ImhNoPredictiveText);
  email_ = addField(QStringLiteral("Email"));
  email_->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText);
  password_ = addField(QStringLiteral("Senha"));
  password_->lineEdit()->setEchoMode(QLineEdit::Password);
  confirmation_ = addField(QStringLiteral("Confirmar senha"));
  confirmation_->lineEdit()->setEchoMode(QLineEdit::Password);
  connect(confirmation_->lineEdit(), &QLineEdit::returnPressed, this, [this] { submit(); });

  auto* links = new QHBoxLayout;
  links->setContentsMargins(0, 4, 0, 0);
  links->addStretch(1);
  links->addWidget(link(QStringLiteral("Já tenho conta"), AppRoutes::login));
  links->addStretch(1);
  form()->addLayout(links);
  setLocked(loading());
}

QCoro::Task<void> SignUpScreen::submit() {
  if (loading()) co_return;
  // From the second field on, the check stands to the left of && so that it runs even when an
  // earlier field failed. With an empty name and an empty email both fields get their message;
  // with `ok &&` in front, the email would not be checked.
  bool ok = name_->check(AuthValidators::validateName(name_->text()));
  ok = email_->check(AuthValidators::validateEmail(email_->text())) && ok;
  ok = password_->check(AuthValidators::validatePassword(password_->text())) && ok;
  // Compared with the password as it stands now, so editing the first field after the second is
  // caught at submission.
  ok = confirmation_->check(
           AuthValidators::validatePasswordConfirmation(password_->text(), confirmation_->text())) &&
       ok;
  if (!ok) co_return;
  setErrorMessage(std::nullopt);
  QPointer<SignUpScreen> self(this);
  AuthController& controller = context_.cells().notifier(authControllerProvider);
  const std::optional<QString> failure =
      co_await failureOf(controller.signUp(email_->text(), name_->text(), password_->text()));
  if (!self) co_return;
  if (failure) setErrorMessage(failure);
}

// ---- password reset ----

ForgotPasswordScreen::ForgotPasswordScreen(const AppContext& context, QWidget* parent)
    : AuthFormScreen(context, QStringLiteral("Recuperar senha"),
                     QStringLiteral("Enviaremos um link de redefinição para seu email."),
                     QStringLiteral("Enviar link")) {
  setParent(parent);
  setObjectName(QStringLiteral("ForgotPasswordScreen"));
  successBox_ = new QWidget;
  successBox_->setObjectName(QStringLiteral("resetSent"));
  successBox_->setAttribute(Qt::WA_StyledBackground, true);
  // The name in the rule has to equal the object name set above, or the box stays untinted.
  successBox_->setStyleSheet(tintedBoxStyle("resetSent", theme::AppTheme::success));
  auto* boxLayout = new QVBoxLayout(successBox_);
  boxLayout->setContentsMargins(12, 12, 12, 12);
  auto* sentText = new QLabel(QStringLiteral("Email enviado. Verifique sua caixa de entrada."));
  sentText->setObjectName(QStringLiteral("resetSentText"));
  sentText->setWordWrap(true);
  sentText->setStyleSheet(QStringLiteral("background: transparent; border: none; ") +
                          theme::AppTypography::textTheme().bodyMedium.styleSheet());
  boxLayout->addWidget(sentText);
  successBox_->hide();
  // Done before the email field is added. addField inserts in front of the button, so the final
  // order is banner, box, email, button.
  form()->insertWidget(1, successBox_);  // after the banner

  email_ = addField(QStringLiteral("Email"));
  email_->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText);
  connect(email_->lineEdit(), &QLineEdit::returnPressed, this, [this] { submit(); });

  auto* links = new QHBoxLayout;
  links->setContentsMargins(0, 4, 0, 0);
  links->addStretch(1);
  links->addWidget(link(QStringLiteral("Voltar ao login"), AppRoutes::login));
  links->addStretch(1);
  form()->addLayout(links);
  setLocked(loading());
}

// Moves the flag and the box together; setting either one alone would let them disagree.
void ForgotPasswordScreen::setSent(bool sent) {
  sent_ = sent;
  successBox_->setVisible(sent);
}

QCoro::Task<void> ForgotPasswordScreen::submit() {
  if (loading()) co_return;
  if (!email_->check(AuthValidators::validateEmail(email_->text()))) co_return;
  setErrorMessage(std::nullopt);
  // Takes down the confirmation of an earlier request. Otherwise a second request that fails would
  // show "Email enviado" beside the error.
  setSent(false);
  QPointer<ForgotPasswordScreen> self(this);
  AuthController& controller = context_.cells().notifier(authControllerProvider);
  const std::optional<QString> failure = co_await failureOf(controller.sendPasswordReset(email_->text()));
  if (!self) co_return;
  // Both boxes were hidden before the request, so exactly one of them appears now.
  if (failure) {
    setErrorMessage(failure);
  } else {
    setSent(true);
  }
}

}  // namespace auth
