#pragma once

#include <stdexcept>

#include <QString>

namespace templates {

// The template repository's expected failure: one finished sentence, shown unchanged by the screens.
class TemplateException : public std::runtime_error {
 public:
  explicit TemplateException(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

}  // namespace templates
