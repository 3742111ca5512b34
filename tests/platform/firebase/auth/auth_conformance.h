/*
 * Holds every backend to one set of account, sign-in and listener checks, reached only through the
 * client interface and an administrative hook. SetUp asks the test parameter's factory for an
 * environment and TearDown destroys it, so no environment object is carried from one test to the
 * next. Operations are driven to completion with testsupport::run, while listener deliveries also
 * need drainEvents before they are compared. Expectations are the same for all backends except
 * where the parameter's flag picks the code for a disabled account with a wrong password.
 */
#pragma once

// What every Authentication backend must do, written once against the client contract. A backend supplies
// an AuthEnvironment factory and instantiates the suite:
//   INSTANTIATE_TEST_SUITE_P(MyBackend, AuthConformance, ::testing::Values(AuthBackendCase{...}),
//   authCaseName);
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/firebase/auth/auth_fixture.h"
#include "platform/firebase/auth_client.h"

namespace authtest {

class AuthEnvironment {
 public:
  virtual ~AuthEnvironment() = default;
  virtual firebaseauth::AuthClient& client() = 0;
  // Disables an account by the backend's own administrative means.
  virtual void disableAccount(const QString& uid) = 0;
};

struct AuthBackendCase {
  // Becomes part of the test name, so it must be unique within an instantiation and hold only
  // ASCII letters, digits and underscores, as GoogleTest requires.
  std::string name;
  // Called once per test, from SetUp; the fixture owns the result and dereferences it unchecked,
  // so it must not be null.
  std::function<std::unique_ptr<AuthEnvironment>()> make;
  // The hosted service reports a disabled account before it looks at the password; the embedded backend
  // tells a disabled account only to someone who knows its password.
  bool disabledBeforePassword = false;
};

// With the prefix Embedded and the name LocalAccounts, a test is listed as
// Embedded/AuthConformance.SomeTest/LocalAccounts.
inline std::string authCaseName(const ::testing::TestParamInfo<AuthBackendCase>& info) {
  return info.param.name;
}

class AuthConformance : public ::testing::TestWithParam<AuthBackendCase> {
 protected:
  void SetUp() override { env_ = GetParam().make(); }
  void TearDown() override { env_.reset(); }
  firebaseauth::AuthClient& client() { return env_->client(); }
  AuthEnvironment& env() { return *env_; }

 private:
  std::unique_ptr<AuthEnvironment> env_;
};

// Longer than the eight characters that the creation cases below show to be enough, so it never
// fails for its length.
inline const QString kPassword = QStringLiteral("s3nha-secreta");

TEST_P(AuthConformance, AccountOperationsFailWithTheirCodes) {
  // The local pointer hides the fixture method of the same name, hence the explicit this.
  AuthClient* client = &this->client();
  const auto ana = testsupport::run(client->createUserWithEmailAndPassword("ana@example.com", kPassword));
  auto bia = testsupport::run(client->createUserWithEmailAndPassword("bia@example.com", kPassword)).user;
  env().disableAccount(bia->uid);
  testsupport::run(client->signOut());

  struct Case {
    const char* name;
    // A function rather than a task, so that an operation starts only when its row is reached,
    // after the loop has signed out.
    std::function<QCoro::Task<UserCredential>()> op;
    QString code;
  };
  // The address and password are copied into the inner lambda because the parameters are gone by
  // the time the table calls it; client outlives the table and can stay a reference.
  auto create = [&](QString e, QString p) {
    return [&, e, p] { return client->createUserWithEmailAndPassword(e, p); };
  };
  auto signIn = [&](QString e, QString p) {
    return [&, e, p] { return client->signInWithEmailAndPassword(e, p); };
  };
  // The rows run in order on one backend, with ana enabled and bia disabled. Seven characters are
  // refused and eight blanks accepted, which fixes the minimum at eight and shows that blanks
  // count. A trailing blank at sign-in must therefore make a different password.
  const std::vector<Case> cases = {
      {"create: malformed address", create("ana.example.com", kPassword), codes::invalidEmail},
      {"create: two at signs", create("a@b@example.com", kPassword), codes::invalidEmail},
      {"create: blank inside address", create("a na@example.com", kPassword), codes::invalidEmail},
      {"create: seven characters", create("new@example.com", "1234567"), codes::weakPassword},
      {"create: empty password", create("new@example.com", ""), codes::weakPassword},
      {"create: address taken", create("ana@example.com", kPassword), codes::emailAlreadyInUse},
      {"create: taken in other case", create("ANA@Example.COM", kPassword), codes::emailAlreadyInUse},
      {"create: eight blanks are enough", create("blanks@example.com", "        "), QStringLiteral("<none>")},
      {"sign-in: malformed address", signIn("ana", kPassword), codes::invalidEmail},
      {"sign-in: unknown address", signIn("nobody@example.com", kPassword), codes::invalidCredential},
      {"sign-in: wrong password", signIn("ana@example.com", kPassword + "x"), codes::invalidCredential},
      {"sign-in: password with a trailing blank", signIn("ana@example.com", kPassword + " "),
       codes::invalidCredential},
      {"sign-in: disabled, right password", signIn("bia@example.com", kPassword), codes::userDisabled},
      {"sign-in: disabled, wrong password", signIn("bia@example.com", "wrong-password"),
       GetParam().disabledBeforePassword ? codes::userDisabled : codes::invalidCredential},
      {"sign-in: other letter case", signIn("Ana@EXAMPLE.com", kPassword), QStringLiteral("<none>")},
  };
  for (const Case& c : cases) {
    // Successful rows leave a user signed in, so each row starts from the signed-out state.
    testsupport::run(client->signOut());
    EXPECT_EQ(codeOf(c.op()), c.code) << c.name;
  }
  testsupport::run(client->signOut());
  EXPECT_EQ(codeOf(client->updateDisplayName("Ana")), codes::noCurrentUser);
  EXPECT_EQ(ana.user->email, QStringLiteral("ana@example.com"));
}

TEST_P(AuthConformance, CreatingSignsInAtOnceAndSignInFindsTheSameAccount) {
  AuthClient* client = &this->client();
  const UserCredential created =
      testsupport::run(client->createUserWithEmailAndPassword("Ana.Silva@Example.com", kPassword));
  ASSERT_TRUE(created.user);
  EXPECT_EQ(created.user->uid.size(), 28);
  EXPECT_EQ(created.user->email,
            QStringLiteral("ana.silva@example.com"));  // stored in lower case, as the hosted service does
  // The creation result and the client's current user must agree as whole values, not just by uid.
  EXPECT_EQ(client->currentUser(), created.user);

  testsupport::run(client->signOut());
  EXPECT_FALSE(client->currentUser());
  const UserCredential again =
      testsupport::run(client->signInWithEmailAndPassword("ana.silva@example.com", kPassword));
  EXPECT_EQ(again.user, created.user);
  EXPECT_EQ(client->currentUser(), created.user);
}

TEST_P(AuthConformance, ListenerGetsTheCurrentStateFirstThenEveryChangeInOrder) {
  AuthClient* client = &this->client();
  // Declared before the registrations, so the vectors are still alive when those are destroyed at
  // the end of the test.
  std::vector<AuthState> first, second;
  auto reg1 = client->addAuthStateListener([&](const AuthState& s) { first.push_back(s); });
  EXPECT_TRUE(first.empty());  // delivered on a later turn, never inside the call
  // A sign-in started at once must not overtake the initial state.
  const auto ana =
      testsupport::run(client->createUserWithEmailAndPassword("ana@example.com", kPassword)).user;
  testsupport::drainEvents();
  EXPECT_EQ(first, (std::vector<AuthState>{std::nullopt, ana}));

  // A late listener gets only the state at hand: ana, without the signed-out state that came
  // before.
  auto reg2 = client->addAuthStateListener([&](const AuthState& s) { second.push_back(s); });
  testsupport::drainEvents();
  EXPECT_EQ(second, (std::vector<AuthState>{ana}));

  testsupport::run(client->updateDisplayName("Ana"));  // not a sign-in or sign-out
  testsupport::run(client->signOut());
  testsupport::run(client->signOut());  // already signed out: no change
  testsupport::drainEvents();
  // Three calls add a single entry: the rename and the second sign-out are silent, so first grows
  // from two entries to three and second from one to two.
  EXPECT_EQ(first, (std::vector<AuthState>{std::nullopt, ana, std::nullopt}));
  EXPECT_EQ(second, (std::vector<AuthState>{ana, std::nullopt}));

  // Dropping the registration ends delivery: first stays at three entries while second receives
  // the new sign-in as its third.
  reg1.reset();
  testsupport::run(client->signInWithEmailAndPassword("ana@example.com", kPassword));
  testsupport::drainEvents();
  EXPECT_EQ(first.size(), 3u);
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second.back()->displayName, QStringLiteral("Ana"));

  reg2.reset();
}

}  // namespace authtest
