#pragma once

#include <stdexcept>

#include <QString>

namespace workspace {

// Expected failures of the workspace, member and invitation actions. Each carries one finished sentence;
// what() is that sentence, so the error mappers show it unchanged.
class WorkspaceException : public std::runtime_error {
 public:
  explicit WorkspaceException(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

class MembersException : public std::runtime_error {
 public:
  explicit MembersException(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

class InvitesException : public std::runtime_error {
 public:
  explicit InvitesException(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

}  // namespace workspace
