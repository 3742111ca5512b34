/*
 * Keeps one process-wide table of three services, filled by the register functions and read by the
 * lookups. The folder and the store are held as functions and called at each lookup, while the
 * launcher is held as an object. An empty slot makes its lookup throw ServiceMissing. Nothing here
 * registers the defaults; that is left to the caller.
 */
#include "platform/services/platform_services.h"

#include <QDesktopServices>
#include <QStandardPaths>

#include "platform/prefs/prefs_store.h"

namespace platformservices {

namespace {

struct Registry {
  AppDataFolderLookup appDataFolder;
  PreferencesStoreProvider preferencesStore;
  std::shared_ptr<UrlLauncher> urlLauncher;
};

// Built at the first call, so registering does not depend on the order in which static objects are
// initialised.
Registry& registry() {
  static Registry instance;
  return instance;
}

[[noreturn]] void missing(const char* what) {
  throw ServiceMissing(
      QStringLiteral("The %1 is not available on this installation.").arg(QLatin1String(what)));
}

class DesktopUrlLauncher final : public UrlLauncher {
 public:
  bool openUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

}  // namespace

ServiceMissing::ServiceMissing(const QString& sentence) : std::runtime_error(sentence.toStdString()) {}

void registerAppDataFolder(AppDataFolderLookup lookup) { registry().appDataFolder = std::move(lookup); }
void registerPreferencesStore(PreferencesStoreProvider provider) {
  registry().preferencesStore = std::move(provider);
}
void registerUrlLauncher(std::shared_ptr<UrlLauncher> launcher) {
  registry().urlLauncher = std::move(launcher);
}

QString appDataFolder() {
  if (!registry().appDataFolder) missing("application-data folder");
  return registry().appDataFolder();
}

std::shared_ptr<prefs::PrefsStore> preferencesStore() {
  if (!registry().preferencesStore) missing("preferences store");
  return registry().preferencesStore();
}

// The reference points at the registered object; replacing or clearing the registration ends it
// unless someone else holds a share.
UrlLauncher& urlLauncher() {
  if (!registry().urlLauncher) missing("URL launcher");
  return *registry().urlLauncher;
}

void clearRegistrations() { registry() = Registry{}; }

namespace defaults {

QString appDataFolder() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (folder.isEmpty()) {
    throw ServiceMissing(QStringLiteral("This system has no folder for application data."));
  }
  return folder;
}

std::shared_ptr<prefs::PrefsStore> preferencesStore() {
  // Stays null when opening throws, so the next call tries again.
  static std::shared_ptr<prefs::PrefsStore> store;
  // The qualified name takes the registered lookup, not the default beside it, so a folder lookup
  // must be registered before the first call.
  if (!store)
    store = prefs::PrefsStore::openOrSetAside(platformservices::appDataFolder() +
                                              QStringLiteral("/preferences.json"));
  return store;
}

std::shared_ptr<UrlLauncher> urlLauncher() { return std::make_shared<DesktopUrlLauncher>(); }

}  // namespace defaults

}  // namespace platformservices
