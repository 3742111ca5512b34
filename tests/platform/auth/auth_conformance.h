#pragma once

// What every Authentication backend must do, written once against the client contract. A backend supplies
// an AuthEnvironment factory and instantiates the suite:
//   INSTANTIATE_TEST_SUITE_P(MyBackend, AuthConformance, ::testing::Values(AuthBackendCase{...}),
//   authCaseName);
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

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
  std::string name;
  std::function<std::unique_ptr<AuthEnvironment>()> make;
};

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

}  // namespace authtest
