#pragma once

#include <stdexcept>

#include <QString>

namespace auth {

// The one failure that leaves a sign-in: a finished sentence shown to the user unchanged.
class AuthException : public std::runtime_error {
 public:
  explicit AuthException(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

}  // namespace auth
