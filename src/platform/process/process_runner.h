#pragma once

#include <chrono>
#include <optional>

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace process {

struct ProcessResult {
  bool started = false;    // false when the program could not be started at all
  bool timedOut = false;   // true when the time bound ran out and the child was killed
  int exitCode = -1;       // meaningful only when started && !timedOut
  bool crashed = false;    // the child ended by a signal or crash
  QString standardOutput;  // decoded as UTF-8
  QString standardError;   // decoded as UTF-8
  QString errorText;       // why it did not start or did not finish

  bool succeeded() const { return started && !timedOut && !crashed && exitCode == 0; }
};

// Runs a program directly, never through a shell: arguments reach the child exactly as given.
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // `timeout`, when given, bounds the whole run; a child still running then is killed.
  QCoro::Task<ProcessResult> run(QString program, QStringList arguments,
                                 std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
    return runProcess(std::move(program), std::move(arguments), timeout);
  }

 protected:
  virtual QCoro::Task<ProcessResult> runProcess(QString program, QStringList arguments,
                                                std::optional<std::chrono::milliseconds> timeout) = 0;
};

class QProcessRunner final : public ProcessRunner {
 protected:
  QCoro::Task<ProcessResult> runProcess(QString program, QStringList arguments,
                                        std::optional<std::chrono::milliseconds> timeout) override;
};

}  // namespace process
