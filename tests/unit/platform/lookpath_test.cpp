#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "support/scratch.h"

namespace orvel {
namespace {

using platform::join;
using platform::lookPath;
using testing::EnvGuard;
using testing::ScratchDir;

const bool kWindows = platform::separator() == '\\';
const std::string kListSep = kWindows ? ";" : ":";

std::filesystem::path fsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Runs the test body with the working folder moved, and moves it back.
class WorkingDirGuard {
 public:
  explicit WorkingDirGuard(const std::string& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(fsPath(dir));
  }
  ~WorkingDirGuard() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

#ifdef _WIN32

TEST(LookPathWindows, ExtensionsFromPathext) {
  ScratchDir s("orvel-look");
  std::string cmd = s.file("bin/claude.cmd", "@echo off\r\n");
  s.dir("bin/codex.exe");  // a folder never counts
  EnvGuard env{{"PATH", s.at("empty") + ";;" + s.at("bin")},
               {"NoDefaultCurrentDirectoryInExePath", "1"}};

  struct Case {
    std::optional<std::string> pathext;
    std::string name;
    std::string want;
  } cases[] = {
      {"", "claude", cmd},                              // empty: .com .exe .bat .cmd
      {std::nullopt, "claude", cmd},                    // unset: the same default
      {".COM;.EXE;.BAT;.CMD", "claude", cmd},           // upper case as Windows sets it
      {"exe;;CMD", "claude", cmd},                      // dots added, empty items skipped
      {".EXE", "claude", ""},                           // .cmd not listed
      {".EXE", "claude.cmd", cmd},                      // an extension already given
      {"", "codex", ""},
      {"", "missing", ""},
  };
  for (const auto& c : cases) {
    env.set("PATHEXT", c.pathext);
    EXPECT_EQ(lookPath(c.name), c.want) << c.name << " with PATHEXT " << c.pathext.value_or("(unset)");
  }
}

TEST(LookPathWindows, QuotedFoldersAndFirstMatchWins) {
  ScratchDir s("orvel-look");
  std::string first = s.file("one; two/tool.bat", "");
  s.file("three/tool.exe", "");
  EnvGuard env{{"PATH", "\"" + s.at("one; two") + "\";" + s.at("three")},
               {"PATHEXT", ".EXE;.BAT"},
               {"NoDefaultCurrentDirectoryInExePath", "1"}};
  EXPECT_EQ(lookPath("tool"), first);
}

TEST(LookPathWindows, WorkingFolderOnlyCountsWhenPathFindsTheSameFile) {
  ScratchDir s("orvel-look");
  std::string here = s.file("here/claude.exe", "");
  s.file("there/claude.exe", "");
  EnvGuard env{{"PATHEXT", ""}, {"NoDefaultCurrentDirectoryInExePath", std::nullopt}};
  WorkingDirGuard cwd(s.at("here"));

  env.set("PATH", s.at("there"));
  EXPECT_EQ(lookPath("claude"), "") << "a stray copy in the working folder hides the other";
  env.set("PATH", s.at("here"));
  EXPECT_EQ(lookPath("claude"), here) << "the same file through PATH counts";
  env.set("PATH", s.at("nowhere"));
  EXPECT_EQ(lookPath("claude"), "");
  env.set("NoDefaultCurrentDirectoryInExePath", "");  // present, even empty, turns it off
  env.set("PATH", s.at("there"));
  EXPECT_EQ(lookPath("claude"), join(s.at("there"), "claude.exe"));
}

#else

TEST(LookPathPosix, ExecuteBitDecides) {
  ScratchDir s("orvel-look");
  std::string plain = s.file("a/tool", "");
  (void)platform::setMode(plain, 0644);
  std::string exe = s.file("b/tool", "#!/bin/sh\n");
  (void)platform::setMode(exe, 0755);
  std::string later = s.file("c/tool", "#!/bin/sh\n");
  (void)platform::setMode(later, 0700);
  s.dir("a/dirtool");
  (void)platform::setMode(s.at("a/dirtool"), 0755);
  EnvGuard env{{"PATH", s.at("a") + ":" + s.at("b") + ":" + s.at("c")}};
  EXPECT_EQ(lookPath("tool"), exe);
  EXPECT_EQ(lookPath("dirtool"), "");
  EXPECT_EQ(lookPath("missing"), "");
}

TEST(LookPathPosix, RelativeEntriesAreNotSearched) {
  ScratchDir s("orvel-look");
  std::string exe = s.file("bin/tool", "#!/bin/sh\n");
  (void)platform::setMode(exe, 0755);
  WorkingDirGuard cwd(s.path());
  EnvGuard env{{"PATH", "bin::."}};
  EXPECT_EQ(lookPath("tool"), "");
  env.set("PATH", "bin:" + s.at("bin"));
  EXPECT_EQ(lookPath("tool"), exe);
}

#endif

}  // namespace
}  // namespace orvel
