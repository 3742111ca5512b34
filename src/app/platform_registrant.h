#pragma once

// Registration of the application module's platform-side services, run before the entry routine: the
// application-data folder lookup, the preferences store and the URL launcher, in this order. Each runs in
// its own guard: a registration that throws prints one line on the console and the next one still runs;
// the service is then missing and the features that use it fail when they call it.
#include <functional>
#include <vector>

#include <QString>

namespace app {

struct PlatformRegistration {
  QString pluginId;
  std::function<void()> registerService;
};

using ConsoleSink = std::function<void(const QString& line)>;

// The three registrations of the product, in order.
std::vector<PlatformRegistration> defaultPlatformRegistrations();

// The console line for a registration that threw.
QString registrationFailureLine(const QString& pluginId, const QString& errorText);

void registerPlatformServices(const std::vector<PlatformRegistration>& registrations,
                              const ConsoleSink& console);

// Writes a line to the process's standard output.
ConsoleSink standardOutput();

}  // namespace app
