// The Linux key store: the desktop's Secret Service. These run against a real keyring
// daemon in a session bus of the test script's own (scripts/keyring-test.sh); without
// one they are skipped, unless ORVEL_EXPECT_SECRET_SERVICE says one must be there.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace orvel {
namespace {

bool serviceHere() {
  if (platform::canProtectSecrets()) return true;
  EXPECT_FALSE(platform::getEnv("ORVEL_EXPECT_SECRET_SERVICE").has_value())
      << "a keyring daemon was started for these tests, but no Secret Service answers";
  return false;
}

TEST(SecretService, KeepsTheKeyOutOfTheBlobAndReadsItBack) {
  if (!serviceHere()) GTEST_SKIP() << "no Secret Service on this session bus";
  const std::string slot = "/tmp/orvel-secret-test/a/settings.json";
  auto blob = platform::protectSecret("sk-keyring-first", slot);
  ASSERT_TRUE(blob.ok()) << blob.errorText();
  EXPECT_EQ(blob->find("sk-keyring"), std::string::npos);
  auto back = platform::unprotectSecret(*blob);
  ASSERT_TRUE(back.ok()) << back.errorText();
  EXPECT_EQ(*back, "sk-keyring-first");

  // A second save to the same settings file replaces the entry; another file has its own.
  auto again = platform::protectSecret("sk-keyring-second", slot);
  ASSERT_TRUE(again.ok()) << again.errorText();
  EXPECT_EQ(*platform::unprotectSecret(*blob), "sk-keyring-second");
  auto other = platform::protectSecret("sk-keyring-other", "/tmp/orvel-secret-test/b/settings.json");
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(*platform::unprotectSecret(*other), "sk-keyring-other");
  EXPECT_EQ(*platform::unprotectSecret(*blob), "sk-keyring-second");
}

TEST(SecretService, ForeignOrMissingEntriesGiveErrors) {
  if (!serviceHere()) GTEST_SKIP() << "no Secret Service on this session bus";
  // A Windows blob copied over, and an entry nobody stored.
  EXPECT_FALSE(platform::unprotectSecret(std::string("\x01\x00\x00\x00\xd0\x8c", 6)).ok());
  auto missing = platform::unprotectSecret("orvel-secret-service:/nowhere/settings.json");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.errorText(), "系统密钥环里没有保存的密钥");
}

}  // namespace
}  // namespace orvel
#endif
