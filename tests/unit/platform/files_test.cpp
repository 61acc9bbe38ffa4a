#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/tempdir.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace orvel::platform {
namespace {

using orvel::testing::TempDir;

TEST(Files, AtomicWriteReplacesWholeAndLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string f = dir / "用户 张三" + std::string(1, separator()) + "配置.json";
  ASSERT_TRUE(makeDirs(dirName(f)));
  ASSERT_TRUE(writeFileAtomic(f, "first version, longer than the second"));
  ASSERT_TRUE(writeFileAtomic(f, "second"));
  auto text = readFile(f);
  ASSERT_TRUE(text) << text.errorText();
  EXPECT_EQ(*text, "second");
  auto entries = listDir(dirName(f));
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].name, "配置.json");
}

TEST(Files, ModeIsAppliedWhereThePlatformHasPermissionBits) {
  TempDir dir;
  ASSERT_TRUE(writeFileAtomic(dir / "secret", "x", 0600));
  auto mode = fileMode(dir / "secret");
  if (separator() == '/') {
    ASSERT_TRUE(mode);
    EXPECT_EQ(*mode, 0600u);
  } else {
    EXPECT_FALSE(mode);
  }
}

TEST(Files, ReadingAMissingFileFailsWithItsPath) {
  TempDir dir;
  auto r = readFile(dir / "nope.txt");
  ASSERT_FALSE(r);
  EXPECT_NE(r.errorText().find("nope.txt"), std::string::npos);
  EXPECT_FALSE(fileExists(dir / "nope.txt"));
}

TEST(Files, MakeDirsCreatesTheWholeChain) {
  TempDir dir;
  const std::string deep = join(dir.path(), "a", "b", "c");
  ASSERT_TRUE(makeDirs(deep));
  EXPECT_TRUE(isDirectory(deep));
  ASSERT_TRUE(makeDirs(deep));  // again: no error
}

#ifndef _WIN32
TEST(Files, AtomicWriteGoesThroughASymbolicLinkToItsTarget) {
  TempDir dir;
  ASSERT_TRUE(makeDirs(dir / "real"));
  const std::string target = join(dir.path(), "real", "settings.json");
  ASSERT_TRUE(writeFileAtomic(target, "old"));
  const std::string link = dir / "link.json";
  ASSERT_EQ(::symlink("real/settings.json", link.c_str()), 0);
  ASSERT_TRUE(writeFileAtomic(link, "new"));
  EXPECT_EQ(*readFile(target), "new");
  char buf[256] = {};
  EXPECT_GT(::readlink(link.c_str(), buf, sizeof buf - 1), 0) << "the link itself must stay a link";
}
#endif

}  // namespace
}  // namespace orvel::platform
