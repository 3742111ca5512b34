// A refused sign-up on the cloud backend, as on the embedded one: the owner's own client could write any name
// into their account and profile (the rules allow the owner), so nothing typed for an address that already
// has an account may be kept for it on this machine.
#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "cloud_machine.h"
#include "features/auth/domain/auth_exception.h"
#include "platform/prefs/prefs_store.h"
#include "platform/services/platform_services.h"

namespace {

using cloudtest::kPassword;
using cloudtest::Machine;

// Runs one refused sign-up for each spelling of an address that already has an account, and
// compares the bytes of preferences.json before and after. Each round registers a fresh
// preferences store, builds a Machine on the same folder, creates the owner with a workspace and
// signs out. The refused call comes next, then the owner's return and the checks on profile,
// display name and workspace list. fileBytes gives an empty array for a file it cannot open, and
// failureOf turns a thrown exception into text that can be compared.
QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString failureOf(QCoro::Task<void>&& task) {
  try {
    testsupport::run(std::move(task));
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  }
  return QStringLiteral("<none>");
}

TEST(RefusedSignUpOnTheCloud, NeitherRenamesTheOwnerNorTouchesTheSharedPreferences) {
  const QString project = cloudtest::projectUnderRules(QStringLiteral("signup"));
  const QString tag = QString::number(QRandomGenerator::global()->generate(), 36);
  struct Case {
    const char* name;
    std::function<QString(const QString& owner)> typed;
  };
  const Case cases[] = {
      {"the same address", [](const QString& owner) { return owner; }},
      {"in capitals", [](const QString& owner) { return owner.toUpper(); }},
      {"mixed case with blanks",
       [](const QString& owner) {
         return QStringLiteral("  ") + owner.left(1).toUpper() + owner.mid(1) + " ";
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir folder;
    const QString prefsPath = folder.filePath(QStringLiteral("preferences.json"));
    std::shared_ptr<prefs::PrefsStore> preferences = prefs::PrefsStore::open(prefsPath);
    platformservices::clearRegistrations();
    // The lambda holds its own share of the store. Clearing first keeps out a store from earlier,
    // whose folder may be gone.
    platformservices::registerPreferencesStore([preferences] { return preferences; });
    Machine machine(project, folder.path());
    auth::AuthService& service = *machine.accountsService;

    // The rounds share one project, so the counter gives each its own account: ana1, ana2, ana3,
    // with the same tag.
    const QString owner = QStringLiteral("ana%1+r%2@example.com").arg(++n).arg(tag);
    testsupport::run(service.signUp(owner, QStringLiteral("Ana Souza"), kPassword));
    const QString uid = machine.uid();
    const workspace::UserWorkspace loja =
        testsupport::run(machine.workspaces->createWorkspace(QStringLiteral("Loja"), uid));
    preferences->set(QStringLiteral("active_workspace_id") + uid, loja.workspace.id);
    // An entry under another uid, which must come through the refused sign-up and the owner's
    // return unchanged.
    preferences->set(QStringLiteral("active_workspace_iduid-bia"), QStringLiteral("ws-bia"));
    testsupport::run(service.signOut());
    // Taken after sign-out, so whatever the session itself wrote is already part of the baseline.
    const QByteArray before = fileBytes(prefsPath);

    EXPECT_EQ(failureOf(service.signUp(c.typed(owner), QStringLiteral("Outra Pessoa"), kPassword)),
              QStringLiteral("Email já em uso"));
    EXPECT_FALSE(service.currentUser());
    EXPECT_EQ(fileBytes(prefsPath), before) << "a refused sign-up keeps nothing";

    testsupport::run(service.signIn(owner, kPassword));
    ASSERT_EQ(machine.uid(), uid);
    auto profileName = [&] {
      const firestore::DocumentSnapshot profile =
          testsupport::run(machine.store->collection(QStringLiteral("users")).doc(uid).get());
      const firestore::Value* nome = profile.data.find(QStringLiteral("nome"));
      return nome && nome->isString() ? nome->asString() : QStringLiteral("<none>");
    };
    // Whatever the sign-in starts by itself has had its chance to write.
    EXPECT_FALSE(testsupport::waitUntil([&] { return profileName() != QStringLiteral("Ana Souza"); },
                                        std::chrono::seconds(2)));
    EXPECT_EQ(profileName(), QStringLiteral("Ana Souza"));
    EXPECT_EQ(service.currentUser()->displayName, std::optional<QString>(QStringLiteral("Ana Souza")));
    EXPECT_EQ(fileBytes(prefsPath), before);
    const QList<workspace::UserWorkspace> listed =
        cloudtest::firstOf(machine.workspaces->watchUserWorkspaces(uid));
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].workspace.id, loja.workspace.id);
    testsupport::run(service.signOut());
    platformservices::clearRegistrations();
  }
}

}  // namespace
