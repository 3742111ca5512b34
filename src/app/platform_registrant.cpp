/*
 * Installs the application's platform services from an ordered list of id and closure, running
 * each closure under its own try block. Whatever a closure throws is turned into a line of text
 * for the sink passed in, so the caller learns of a failure only there and the loop goes on.
 */
#include "app/platform_registrant.h"

#include <cstdio>
#include <exception>

#include "platform/services/platform_services.h"

namespace app {

std::vector<PlatformRegistration> defaultPlatformRegistrations() {
  using namespace platformservices;
  return {
      {QStringLiteral("app_data_folder"),
       [] {
         // Fail here, where the line names the service, rather than at the first use.
         defaults::appDataFolder();
         registerAppDataFolder(&defaults::appDataFolder);
       }},
      {QStringLiteral("preferences_store"), [] { registerPreferencesStore(&defaults::preferencesStore); }},
      {QStringLiteral("url_launcher"), [] { registerUrlLauncher(defaults::urlLauncher()); }},
  };
}

QString registrationFailureLine(const QString& pluginId, const QString& errorText) {
  // Error texts are usually finished sentences already; do not end one with two full stops.
  QString text = errorText;
  // "disk full" gains a full stop, "disk full." stays as it is, and an empty text becomes a lone
  // ".".
  if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
  // Both values go in through one arg call, so a "%2" inside the error text is not replaced.
  return QStringLiteral(
             "`%1` threw an error: %2 The application may not work as expected until this plug-in "
             "is removed from the application's package manifest.")
      .arg(pluginId, text);
}

void registerPlatformServices(const std::vector<PlatformRegistration>& registrations,
                              const ConsoleSink& console) {
  for (const PlatformRegistration& registration : registrations) {
    try {
      registration.registerService();
    } catch (const std::exception& e) {
      console(registrationFailureLine(registration.pluginId, QString::fromUtf8(e.what())));
    } catch (...) {
      console(registrationFailureLine(registration.pluginId, QStringLiteral("unknown error")));
    }
  }
}

ConsoleSink standardOutput() {
  return [](const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    // Written by length, so a null character inside the line does not cut it short.
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
  };
}

}  // namespace app
