/*
 * Runs the shared conformance suite on the embedded backend, with a new temporary database,
 * accounts store and client for each test.
 */
#include <functional>
#include <vector>

#include "auth_conformance.h"
#include "auth_fixture.h"

using namespace authtest;

namespace {

// The embedded backend: local accounts in a temporary database file.
class LocalEnvironment final : public AuthEnvironment {
 public:
  LocalEnvironment() {
    LocalAccountsSettings s;
    s.databasePath = dir_.filePath(QStringLiteral("marvilo.sqlite"));
    s.hashLimits = PasswordHashLimits::minimum();
    accounts_ = testsupport::run(LocalAccounts::open(s, clock_, scheduler_));
    client_ = testsupport::run(LocalAuthClient::open(accounts_));
  }
  AuthClient& client() override { return *client_; }
  void disableAccount(const QString& uid) override { testsupport::run(accounts_->setDisabled(uid, true)); }

 private:
  // Members are destroyed in reverse order: client and accounts go before the scheduler and clock
  // they were opened with, and the folder goes last.
  QTemporaryDir dir_;
  timekit::FakeClock clock_;
  timekit::QtScheduler scheduler_;
  std::shared_ptr<LocalAccounts> accounts_;
  std::unique_ptr<LocalAuthClient> client_;
};

// The flag is left at false, so a disabled account with a wrong password must answer
// invalidCredential.
INSTANTIATE_TEST_SUITE_P(Embedded, AuthConformance,
                         ::testing::Values(AuthBackendCase{
                             "LocalAccounts",
                             [] { return std::unique_ptr<AuthEnvironment>(new LocalEnvironment); }}),
                         authCaseName);

}  // namespace
