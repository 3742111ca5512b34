#pragma once

// The three authentication pages: sign-in ("/login"), sign-up ("/signup") and password reset
// ("/forgot-password"). None navigates after a successful operation: the redirect rule moves a user who has
// just signed in away from these pages.
#include <optional>

#include <QCoroTask>
#include <QWidget>

#include "shared/core/app_context.h"

class QVBoxLayout;
namespace widgets {
class BusyButton;
class FormField;
}  // namespace widgets

namespace auth {

class AuthErrorBanner;
class AuthLayout;
class AuthLinkButton;

// What the three pages share: the layout, the banner first in the form, the main button, the lock while
// the controller is loading.
class AuthFormScreen : public QWidget {
  Q_OBJECT

 public:
  AuthLayout* layout() const { return layout_; }
  widgets::BusyButton* submitButton() const { return submit_; }
  // The banner's message; none when the banner is hidden.
  std::optional<QString> errorMessage() const { return errorMessage_; }

 protected:
  AuthFormScreen(const core::AppContext& context, const QString& title, const QString& subtitle,
                 const QString& submitLabel);
  // Adds a field (in order, after the banner and any extra box).
  widgets::FormField* addField(const QString& label);
  QVBoxLayout* form() const { return form_; }
  void setErrorMessage(std::optional<QString> message);
  // Awaits one request of the controller: the sentence of its failure, or none when it succeeded.
  static QCoro::Task<std::optional<QString>> failureOf(QCoro::Task<void> request);
  bool loading() const { return loading_; }
  // A link that navigates, doing nothing while loading.
  AuthLinkButton* link(const QString& label, const QString& path);
  virtual void setLocked(bool locked);
  virtual QCoro::Task<void> submit() = 0;

  core::AppContext context_;
  QList<widgets::FormField*> fields_;

 private:
  AuthLayout* layout_;
  QVBoxLayout* form_;
  AuthErrorBanner* banner_;
  widgets::BusyButton* submit_;
  std::optional<QString> errorMessage_;
  bool loading_ = false;
};

class LoginScreen : public AuthFormScreen {
  Q_OBJECT

 public:
  explicit LoginScreen(const core::AppContext& context, QWidget* parent = nullptr);
  widgets::FormField* emailField() const { return email_; }
  widgets::FormField* passwordField() const { return password_; }

 protected:
  QCoro::Task<void> submit() override;

 private:
  widgets::FormField* email_;
  widgets::FormField* password_;
};

class SignUpScreen : public AuthFormScreen {
  Q_OBJECT

 public:
  explicit SignUpScreen(const core::AppContext& context, QWidget* parent = nullptr);
  widgets::FormField* nameField() const { return name_; }
  widgets::FormField* emailField() const { return email_; }
  widgets::FormField* passwordField() const { return password_; }
  widgets::FormField* confirmationField() const { return confirmation_; }

 protected:
  QCoro::Task<void> submit() override;

 private:
  widgets::FormField* name_;
  widgets::FormField* email_;
  widgets::FormField* password_;
  widgets::FormField* confirmation_;
};

class ForgotPasswordScreen : public AuthFormScreen {
  Q_OBJECT

 public:
  explicit ForgotPasswordScreen(const core::AppContext& context, QWidget* parent = nullptr);
  widgets::FormField* emailField() const { return email_; }
  bool sent() const { return sent_; }

 protected:
  QCoro::Task<void> submit() override;

 private:
  void setSent(bool sent);

  widgets::FormField* email_;
  QWidget* successBox_;
  bool sent_ = false;
};

}  // namespace auth
