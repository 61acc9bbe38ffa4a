#include <gtest/gtest.h>

#include "platform/platform.h"

namespace orvel::platform {
namespace {

struct CleanCase {
  const char* in;
  bool windows;
  const char* want;
};

TEST(Paths, CleanFollowsEachPlatformsRules) {
  const CleanCase cases[] = {
      {"", false, "."},
      {"/a//b/./c/", false, "/a/b/c"},
      {"a/b/../../..", false, ".."},
      {"/../x", false, "/x"},
      {"a\\b", false, "a\\b"},  // a backslash is an ordinary character on POSIX
      {"C:/Users//张三/./.claude", true, "C:\\Users\\张三\\.claude"},
      {"C:\\a\\..\\..\\b", true, "C:\\b"},
      {"\\\\server\\share\\x\\..\\y", true, "\\\\server\\share\\y"},
      {"a/../..\\b", true, "..\\b"},
      {"C:", true, "C:."},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanPathFor(c.in, c.windows), c.want) << c.in;
}

TEST(Paths, AbsoluteNeedsARootOnPosixAndAVolumeOnWindows) {
  EXPECT_TRUE(isAbsolutePathFor("/home/x", false));
  EXPECT_FALSE(isAbsolutePathFor("home/x", false));
  EXPECT_TRUE(isAbsolutePathFor("C:\\x", true));
  EXPECT_TRUE(isAbsolutePathFor("c:/x", true));
  EXPECT_TRUE(isAbsolutePathFor("\\\\srv\\share\\x", true));
  EXPECT_FALSE(isAbsolutePathFor("\\x", true));
  EXPECT_FALSE(isAbsolutePathFor("C:x", true));
}

TEST(Paths, JoinSkipsEmptySegmentsAndCleans) {
  const std::string s(1, separator());
  EXPECT_EQ(join("a", "", "b", "../c"), "a" + s + "c");
  EXPECT_EQ(join("", ""), "");
  EXPECT_EQ(baseName(join("x", "settings.json")), "settings.json");
  EXPECT_EQ(extension("dir.d" + s + "config.toml"), ".toml");
  EXPECT_EQ(extension("dir.d" + s + "Makefile"), "");
  EXPECT_EQ(dirName(join("a", "b", "c.txt")), join("a", "b"));
}

}  // namespace
}  // namespace orvel::platform
