#ifndef _WIN32
#include "host/host_platform.h"

#include <QString>

namespace hostplatform {

void prepareProcess() {}

std::vector<std::string> collectArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    // Arguments arrive in the locale's encoding (UTF-8 here); bytes that are not valid become U+FFFD.
    arguments.push_back(QString::fromLocal8Bit(argv[i]).toStdString());
  }
  return arguments;
}

void decorateWindow(QWidget&) {}

void finishProcess() {}

}  // namespace hostplatform
#endif
