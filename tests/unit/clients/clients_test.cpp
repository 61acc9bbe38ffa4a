#include "clients/clients.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "locations/locations.h"
#include "platform/platform.h"
#include "support/scratch.h"

namespace orvel {
namespace {

using platform::join;
using testing::IsolatedHome;

const bool kWindows = platform::separator() == '\\';

// Puts an executable called `name` into `dir`: name.exe on Windows, an executable
// file on POSIX.
std::string putExecutable(const testing::ScratchDir& s, const std::string& dir, const std::string& name) {
  std::string path = s.file(dir + "/" + name + (kWindows ? ".exe" : ""), "#!/bin/sh\n");
  (void)platform::setMode(path, 0755);
  return path;
}

TEST(ClientTable, EighteenRowsInOrder) {
  const std::vector<std::vector<std::string>> want = {
      {"claude-code", "Claude Code", "CLI"},
      {"claude-desktop", "Claude Desktop", "桌面端"},
      {"codex", "Codex", "CLI + 桌面端"},
      {"opencode", "OpenCode", "CLI + 桌面端"},
      {"openclaw", "OpenClaw", "CLI"},
      {"hermes", "Hermes Agent", "CLI"},
      {"zcode", "ZCode", "桌面端"},
      {"workbuddy", "WorkBuddy / WorkBuddy AI", "桌面端"},
      {"kimi", "Kimi Code", "CLI + 桌面端"},
      {"grok", "Grok Build", "CLI"},
      {"antigravity", "Antigravity CLI", "CLI"},
      {"dsh", "DeepSeek Harness（DSH）", "桌面端"},
      {"pi", "Pi", "CLI"},
      {"minimax-code", "MiniMax Code（mcode）", "CLI + 桌面端"},
      {"qwen", "Qwen Code", "CLI + 桌面端"},
      {"codebuddy", "CodeBuddy", "CLI + 桌面端"},
      {"chatbox", "Chatbox", "桌面端"},
      {"trae", "Trae CLI（TraeCode）", "CLI"},
  };
  auto table = allClients();
  ASSERT_EQ(table.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(table[i].ID, want[i][0]);
    EXPECT_EQ(table[i].Name, want[i][1]);
    EXPECT_EQ(table[i].Kind, want[i][2]);
  }
  // Each call hands out a fresh copy.
  table[0].ID = "changed";
  EXPECT_EQ(allClients()[0].ID, "claude-code");
}

TEST(ClientTable, PathsOfAnEmptyHome) {
  IsolatedHome env;
  const std::string h = env.home();
  const std::string local = join(h, testing::kLocalAppData);
  const std::string roaming = join(h, testing::kRoamingAppData);
  const std::string claude3p = join(local, "Claude-3p");
  const std::vector<std::vector<std::string>> want = {
      {join(h, ".claude", "settings.json")},
      {join(local, "Claude", "claude_desktop_config.json"), join(claude3p, "claude_desktop_config.json"),
       join(claude3p, "configLibrary", "00000000-0000-4000-8000-000000006f2d.json"),
       join(claude3p, "configLibrary", "_meta.json")},
      {join(h, ".codex", "config.toml"), join(h, ".codex", "auth.json"),
       join(h, ".codex", "orvel-model-catalog.json")},
      {join(h, ".config", "opencode", "opencode.json")},
      {join(h, ".openclaw", "openclaw.json")},
      {join(h, ORVEL_TEST_HERMES, "config.yaml")},
      {join(h, ".zcode", "v2", "provider_config.json")},
      {join(h, ".workbuddy", "models.json")},
      {join(h, ".kimi-code", "config.toml")},
      {join(h, ".grok", "config.toml")},
      {join(h, ".gemini", "antigravity-cli", "settings.json"),
       join(h, ".gemini", "antigravity-cli", "orvel-connection.json")},
      {join(h, ".dsh", "profiles", "desktop", "cordis.patch.yml"), join(h, ".dsh", ".credentials.yaml")},
      {join(h, ".pi", "agent", "models.json"), join(h, ".pi", "agent", "settings.json")},
      {join(h, ".minimax", "config.yaml")},
      {join(h, ".qwen", "settings.json"), join(h, ".qwen", ".env")},
      {join(h, ".codebuddy", "models.json"), join(h, ".codebuddy", "settings.json")},
      {join(roaming, "xyz.chatboxapp.app", "config.json")},
      {join(roaming, "trae_cli", "trae_cli.yaml")},
  };
  testing::EnvGuard path{{"PATH", env.scratch().at("empty-bin")}};
  auto table = allClients();
  ASSERT_EQ(table.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(table[i].Paths(h), want[i]) << table[i].ID;
    EXPECT_TRUE(table[i].Detect(h).empty()) << table[i].ID;  // nothing installed
  }
}

// Claude Code does not read claude.json: its path is settings.json, also when only
// claude.json exists.
TEST(ClientTable, ClaudeCodeSettingsIsAlwaysSettingsJson) {
  IsolatedHome env;
  const std::string h = env.home();
  const auto& s = env.scratch();
  s.file("home/.claude/claude.json", "{}");
  EXPECT_EQ(claudeCodeSettingsPath(h), join(h, ".claude", "settings.json"));
  EXPECT_EQ(allClients()[0].Paths(h), std::vector<std::string>{join(h, ".claude", "settings.json")});
  s.file("home/.claude/settings.json", "{}");
  EXPECT_EQ(allClients()[0].Paths(h), std::vector<std::string>{join(h, ".claude", "settings.json")});
}

TEST(ClientTable, DetectionListsFoldersThenExecutablesInOrder) {
  IsolatedHome env;
  const std::string h = env.home();
  const auto& s = env.scratch();
  std::string mmx = putExecutable(s, "bin2", "mmx");
  std::string mcode = putExecutable(s, "bin1", "mcode");
  std::string codex = putExecutable(s, "bin2", "codex");
  env.env().set("PATH", s.at("bin1") + (kWindows ? ";" : ":") + s.at("bin2"));
  s.file("home/.minimax/config.yaml", "model: x\n");
  s.dir("home/.codex");
  s.dir("home/" ORVEL_TEST_LOCAL "/Claude-3p");
  s.dir("home/.workbuddy-ai");
  s.dir("home/" ORVEL_TEST_LOCAL "/WorkBuddy");

  std::map<std::string, std::vector<std::string>> want = {
      {"minimax-code", {join(h, ".minimax"), join(h, ".minimax", "config.yaml"), mcode, mmx}},
      {"codex", {join(h, ".codex"), codex}},
      {"claude-desktop", {join(h, testing::kLocalAppData, "Claude-3p")}},
      {"workbuddy", {join(h, ".workbuddy-ai"), join(h, testing::kLocalAppData, "WorkBuddy")}},
  };
  for (const auto& c : allClients()) {
    auto it = want.find(c.ID);
    EXPECT_EQ(c.Detect(h), it == want.end() ? std::vector<std::string>{} : it->second) << c.ID;
  }
}

TEST(ClientTable, WritersOnlyReadAndFailWithText) {
  IsolatedHome env;
  Params p;
  p.Base = "http://127.0.0.1:9";
  p.Key = "sk-test";
  p.Model = "m1";
  p.Models = {"m1"};
  p.Catalog = {catalogItem{}};
  p.Catalog[0].ID = "m1";
  for (const auto& c : allClients()) {
    auto result = c.Build(env.home(), p);
    if (!result.ok()) {
      EXPECT_FALSE(result.errorText().empty()) << c.ID;
    }
  }
  auto entries = platform::listDir(env.home());
  ASSERT_TRUE(entries.ok());
  EXPECT_TRUE(entries->empty()) << "a writer created something in the home folder";
}

}  // namespace
}  // namespace orvel
