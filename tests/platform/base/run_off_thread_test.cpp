#include <stdexcept>

#include <QCoroFuture>
#include <gtest/gtest.h>

#include "platform/threads/run_off_thread.h"
#include "support/test_support.h"

namespace {

QCoro::Task<int> awaitWork(bool fail) {
  // Named first: a temporary future awaited in place is destroyed twice by this compiler.
  QFuture<int> future = threads::runOffThread<int>([fail] {
    if (fail) throw std::runtime_error("disk gone");
    return 42;
  });
  co_return co_await future;
}

}  // namespace

TEST(RunOffThread, GivesTheResultOrRethrowsWhatTheWorkThrewWhereItIsAwaited) {
  EXPECT_EQ(testsupport::run(awaitWork(false)), 42);
  try {
    testsupport::run(awaitWork(true));
    FAIL() << "the failure was not rethrown";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "disk gone");
  }
}
