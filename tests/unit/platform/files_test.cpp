#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/tempdir.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mount.h>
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

TEST(Files, ReadOnlyFileIsRefusedNotReplaced) {
  TempDir dir;
  const std::string f = dir / "config.toml";
  ASSERT_TRUE(writeFileAtomic(f, "mine"));
  ASSERT_TRUE(setMode(f, 0444));  // the read-only attribute on Windows
  const auto check = checkWritable(f);
  const auto write = writeFileAtomic(f, "replaced");
  (void)setMode(f, 0644);  // so that the folder can go
  ASSERT_FALSE(check);
  EXPECT_EQ(check.errorText(), "文件是只读的：" + f);
  ASSERT_FALSE(write);
  EXPECT_EQ(write.errorText(), "文件是只读的：" + f);
  EXPECT_EQ(*readFile(f), "mine");
  EXPECT_TRUE(checkWritable(dir / "missing.toml")) << "a new file is no refusal";
}

TEST(Files, LeftoverTemporaryFilesGoWithTheNextWriteOfTheirFolder) {
  TempDir dir;
  // What an interrupted write of each build leaves, and look-alikes that are not ours.
  const bool posix = separator() == '/';
  const std::string ours = posix ? ".auth.json.tmp-Ab12Cd" : ".auth.json.tmp-4242-7";
  const std::vector<std::string> notOurs = {".auth.json.tmp-keep me", "auth.json.tmp-Ab12Cd", ".tmp-Ab12Cd",
                                            posix ? ".auth.json.tmp-4242-7" : ".auth.json.tmp-Ab12Cd"};
  ASSERT_TRUE(writeFileAtomic(dir / ours, "half a file"));
  for (const auto& n : notOurs) ASSERT_TRUE(writeFileAtomic(dir / n, "user's"));
  ASSERT_TRUE(makeDirs(dir / "sub"));
  const std::string elsewhere = join(dir.path(), "sub", ours);
  ASSERT_TRUE(writeFileAtomic(elsewhere, "another folder"));

  ASSERT_TRUE(writeFileAtomic(dir / "config.toml", "x"));
  EXPECT_FALSE(fileExists(dir / ours));
  for (const auto& n : notOurs) EXPECT_TRUE(fileExists(dir / n)) << n;
  EXPECT_TRUE(fileExists(elsewhere)) << "only the folder written is cleaned";
}

// A batch is all-or-nothing until its first rename: a refusal or a temporary that
// cannot be made leaves every target as it was; a rename that fails keeps the files
// before it replaced and the ones after it untouched. No temporary stays behind.
TEST(Files, BatchedAtomicWriteReplacesInOrderAndStopsWhole) {
  struct Case {
    const char* name;
    const char* blocked;            // which of a, b, c cannot be written, and how
    std::vector<std::string> want;  // a, b, c afterwards
    std::size_t failed;
  };
  const std::vector<Case> cases = {
      {"all written", "", {"A2", "B2", "C2"}, 0},
      {"read-only middle file", "b:read-only", {"A1", "B1", "C1"}, 1},
      {"folder gone before the write", "c:no-folder", {"A1", "B1", ""}, 2},
      {"target is a folder", "b:folder", {"A2", "", "C1"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string blocked = c.blocked;
    auto path = [&](const char* n) {
      return blocked == std::string(n) + ":no-folder" ? join(dir.path(), "gone", n) : dir / n;
    };
    for (const char* n : {"a", "b", "c"}) {
      if (blocked == std::string(n) + ":folder") {
        ASSERT_TRUE(makeDirs(dir / n));
      } else if (blocked != std::string(n) + ":no-folder") {
        ASSERT_TRUE(writeFileAtomic(dir / n, std::string(1, static_cast<char>(n[0] - 32)) + "1"));
      }
    }
    if (blocked == "b:read-only") {
      ASSERT_TRUE(setMode(dir / "b", 0444));
    }
    std::size_t failed = 99;
    const Status st = writeFilesAtomic({{path("a"), "A2"}, {path("b"), "B2"}, {path("c"), "C2"}}, &failed);
    (void)setMode(dir / "b", 0644);
    EXPECT_EQ(st.ok(), blocked.empty()) << (st.ok() ? "" : st.errorText());
    if (!st.ok()) {
      EXPECT_EQ(failed, c.failed);
    }
    for (std::size_t i = 0; i < 3; ++i) {
      const std::string name(1, static_cast<char>('a' + i));
      auto text = readFile(dir / name);
      EXPECT_EQ(text ? *text : "", c.want[i]) << name;
    }
    auto entries = listDir(dir.path());
    ASSERT_TRUE(entries);
    for (const auto& e : *entries) EXPECT_EQ(e.name.find(".tmp-"), std::string::npos) << e.name;
  }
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

// Every write, and every read, through `path` reaches the file the system reaches.
TEST(Files, LinksAreFollowedFromTheFolderTheyReallyLiveIn) {
  struct Link {
    std::string at, target;  // below the test folder
  };
  struct Case {
    const char* name;
    std::vector<std::string> dirs;
    std::vector<Link> links;
    std::string write;  // path written, below the test folder
    std::string real;   // the file that must change
  };
  const Case cases[] = {
      {"linked folder and a relative link in it (dotfiles)",
       {"home", "dotfiles/claude", "dotfiles/shared", "home/shared"},
       {{"home/.claude", "../dotfiles/claude"}, {"dotfiles/claude/settings.json", "../shared/settings.json"}},
       "home/.claude/settings.json",
       "dotfiles/shared/settings.json"},
      {"chain of relative links",
       {"a", "b/c", "d"},
       {{"a/one.json", "../b/c/two.json"}, {"b/c/two.json", "../../d/three.json"}},
       "a/one.json",
       "d/three.json"},
      {"link to a linked folder, then '..' from the real folder",
       {"real/deep", "home"},
       {{"home/cfg", "../real/deep"}, {"real/deep/x.json", "../x.json"}},
       "home/cfg/x.json",
       "real/x.json"},
      {"link to a file that does not exist yet",
       {"home", "store"},
       {{"home/new.json", "../store/new.json"}},
       "home/new.json",
       "store/new.json"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const auto& d : c.dirs) ASSERT_TRUE(makeDirs(dir / d)) << c.name;
    for (const auto& l : c.links) ASSERT_EQ(::symlink(l.target.c_str(), (dir / l.at).c_str()), 0) << c.name;
    // Decoys where a textual clean of the link targets would land.
    const std::vector<std::string> decoys = {"home/shared/settings.json", "home/x.json"};
    for (const auto& d : decoys)
      if (isDirectory(dirName(dir / d))) ASSERT_TRUE(writeFileAtomic(dir / d, "decoy"));

    ASSERT_TRUE(writeFileAtomic(dir / c.write, "new")) << c.name;
    EXPECT_EQ(*readFile(dir / c.real), "new") << c.name;
    EXPECT_EQ(*readFile(dir / c.write), "new") << c.name << ": a read goes the same way";
    for (const auto& d : decoys)
      if (fileExists(dir / d)) EXPECT_EQ(*readFile(dir / d), "decoy") << c.name << " " << d;
    for (const auto& l : c.links) {
      char buf[256] = {};
      EXPECT_GT(::readlink((dir / l.at).c_str(), buf, sizeof buf - 1), 0) << c.name << ": " << l.at << " stays a link";
    }
  }
}

TEST(Files, RewriteKeepsTheFilesOwnPermissionBits) {
  TempDir dir;
  for (unsigned bits : {0600u, 0640u, 0644u}) {
    const std::string f = dir / ("f" + std::to_string(bits));
    ASSERT_TRUE(writeFileAtomic(f, "old", bits));
    ASSERT_TRUE(writeFileAtomic(f, "new", 0644));
    EXPECT_EQ(fileMode(f), bits);
    EXPECT_EQ(*readFile(f), "new");
  }
}

// A small tmpfs of its own, mounted for the test (root only); skipped where mounting
// is not allowed.
class SmallDisk {
 public:
  SmallDisk(const std::string& at, const std::string& options) : at_(at) {
    if (::geteuid() != 0) {
      why_ = "mounting a tmpfs needs root";
      return;
    }
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      why_ = std::string("mount refused: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  std::string at_;
  bool mounted_ = false;
  std::string why_;
};

// Fills what is left: new files until no inode is left, or one file until no block is.
void exhaust(const std::string& dir, bool inodes) {
  if (inodes) {
    for (int i = 0; i < 100000; ++i) {
      int fd = ::open((dir + "/fill" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
      if (fd < 0) break;
      ::close(fd);
    }
    return;
  }
  int fd = ::open((dir + "/filler").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  std::string block(4096, 'z');
  for (int i = 0; i < 100000 && ::write(fd, block.data(), block.size()) > 0; ++i) {
  }
  ::close(fd);
}

TEST(Files, AFullDiskLeavesTheFileAsItWasAndSaysSo) {
  struct Case {
    const char* name;
    const char* options;
    bool inodes;
  };
  const std::vector<Case> cases = {
      {"no free inode", "size=1m,nr_inodes=6", true},
      {"no free block", "size=64k,nr_inodes=100", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    SmallDisk disk(dir.path(), c.options);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    const std::string f = dir / "settings.json";
    const std::string old = "{\n  \"env\": {\"A\": \"1\"}\n}\n";
    ASSERT_TRUE(writeFileAtomic(f, old)) << c.name;
    exhaust(dir.path(), c.inodes);
    const std::string bigger(40960, 'n');
    Status st = writeFileAtomic(f, bigger);
    ASSERT_FALSE(st) << c.name;
    EXPECT_EQ(st.errorText().rfind(kDiskFull, 0), 0u) << c.name << ": " << st.errorText();
    EXPECT_NE(st.errorText().find(kFileKept), std::string::npos) << c.name << ": " << st.errorText();
    EXPECT_EQ(*readFile(f), old) << c.name;
    auto entries = listDir(dir.path());
    ASSERT_TRUE(entries);
    for (const auto& e : *entries) EXPECT_EQ(e.name.find(".tmp-"), std::string::npos) << c.name << ": " << e.name;
  }
}
#endif

}  // namespace
}  // namespace orvel::platform
