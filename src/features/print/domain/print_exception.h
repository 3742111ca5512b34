#pragma once

#include <stdexcept>

#include <QString>

namespace print {

// The one failure of the print road that users see: a finished sentence, shown and logged unchanged.
class PrintException : public std::runtime_error {
 public:
  explicit PrintException(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

}  // namespace print
