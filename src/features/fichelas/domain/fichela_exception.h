#pragma once

#include <stdexcept>

#include <QString>

namespace fichelas {

// The fichela repository's expected failure: one finished sentence, shown unchanged by the screens.
class FichelaException : public std::runtime_error {
 public:
  explicit FichelaException(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

}  // namespace fichelas
