#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/instance.h"
#include "platform/platform.h"
#include "support/scratch.h"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using orvel::testing::IsolatedHome;

TEST(Instance, OneHolderPerDataFolderAndTheHolderIsNamed) {
  IsolatedHome env;
  // The first claim takes the data folder's lock.
  auto first = claimInstance(0ms);
  ASSERT_TRUE(first.ok()) << first.errorText();
  EXPECT_FALSE(first->has_value());
  ASSERT_TRUE(publishInstance("http://127.0.0.1:1/").ok());

  // Held now (by this process's first claim); the published address does not answer,
  // so no program to hand over to: the error names the holder.
  const std::string pid = "进程 " + std::to_string(platform::currentProcessId());
  auto second = claimInstance(300ms);
  ASSERT_FALSE(second.ok());
  EXPECT_NE(second.errorText().find(pid), std::string::npos) << second.errorText();
  EXPECT_NE(second.errorText().find("没有应答"), std::string::npos) << second.errorText();

  Status waited = waitForInstanceLock(0ms);
  ASSERT_FALSE(waited.ok());
  EXPECT_NE(waited.errorText().find(pid), std::string::npos) << waited.errorText();
}

TEST(Instance, AFileLockHasOneHolder) {
  IsolatedHome env;
  const std::string lock = platform::join(env.data(), "x.lock");
  ASSERT_TRUE(platform::makeDirs(env.data()).ok());
  auto taken = platform::tryLockFile(lock);
  ASSERT_TRUE(taken.ok()) << taken.errorText();
  EXPECT_TRUE(*taken);
  auto again = platform::tryLockFile(lock);
  ASSERT_TRUE(again.ok()) << again.errorText();
  EXPECT_FALSE(*again) << "a second descriptor finds it held";
  auto other = platform::tryLockFile(platform::join(env.data(), "y.lock"));
  ASSERT_TRUE(other.ok());
  EXPECT_TRUE(*other) << "another file is another lock";
}

}  // namespace
}  // namespace orvel
