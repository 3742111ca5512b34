#pragma once

// The one exception of the printer transport: a finished Portuguese sentence for the user, logged and
// shown unchanged.
#include <exception>
#include <string>

#include <QString>

namespace usb {

class PrinterException : public std::exception {
 public:
  explicit PrinterException(QString message) : message_(std::move(message)), utf8_(message_.toStdString()) {}
  const QString& message() const { return message_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  QString message_;
  std::string utf8_;
};

}  // namespace usb
