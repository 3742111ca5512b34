#pragma once

// The platform-side services of the application module, registered once at start (before the entry
// routine) and looked up by the features that need them. A service that was never registered (because its
// registration failed) makes its lookup throw ServiceMissing, so the feature that uses it fails with a
// clear error instead of crashing.
//
// All of this runs on the UI thread.
#include <functional>
#include <memory>
#include <stdexcept>

#include <QString>
#include <QUrl>

namespace prefs {
class PrefsStore;
}

namespace platformservices {

class ServiceMissing : public std::runtime_error {
 public:
  explicit ServiceMissing(const QString& sentence);
};

// Opens web pages in the default browser. The outside-link helper (openExternalUrl) falls back to it.
class UrlLauncher {
 public:
  virtual ~UrlLauncher() = default;
  // True when the address was handed to a browser. May throw when the platform cannot launch at all.
  virtual bool openUrl(const QUrl& url) = 0;
};

using AppDataFolderLookup = std::function<QString()>;
using PreferencesStoreProvider = std::function<std::shared_ptr<prefs::PrefsStore>()>;

void registerAppDataFolder(AppDataFolderLookup lookup);
void registerPreferencesStore(PreferencesStoreProvider provider);
void registerUrlLauncher(std::shared_ptr<UrlLauncher> launcher);

// The application-data folder (absolute path; it may not exist yet).
QString appDataFolder();
// The preferences store (opening it may throw prefs::PrefsError).
std::shared_ptr<prefs::PrefsStore> preferencesStore();
UrlLauncher& urlLauncher();

// Forgets every registration (tests start from a clean slate).
void clearRegistrations();

// The default implementations the application module registers.
namespace defaults {
// QStandardPaths' application-data location; throws when the platform has none.
QString appDataFolder();
// Opens "preferences.json" in the application-data folder once, and hands out that store afterwards. A file
// that cannot be read is set aside (PrefsStore::openOrSetAside).
std::shared_ptr<prefs::PrefsStore> preferencesStore();
// QDesktopServices::openUrl.
std::shared_ptr<UrlLauncher> urlLauncher();
}  // namespace defaults

}  // namespace platformservices
