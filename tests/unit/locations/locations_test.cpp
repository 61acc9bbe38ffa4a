#include "locations/locations.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/scratch.h"

namespace orvel {
namespace {

using platform::join;
using testing::EnvGuard;
using testing::kLocalAppData;
using testing::kRoamingAppData;
using testing::ScratchDir;

const bool kWindows = platform::separator() == '\\';

// Every location variable cleared, ORVEL_ONBOARD_HOME included.
struct CleanEnv : EnvGuard {
  CleanEnv() {
    for (const char* name : testing::kLocationVariables) set(name, std::nullopt);
    set("QWEN_HOME", std::nullopt);
  }
};

struct LocationCase {
  const char* what;
  // Variables to set; "@" in a value stands for the "elsewhere" folder.
  std::vector<std::pair<const char*, std::string>> env;
  std::function<std::string(const std::string& home)> actual;
  std::function<std::string(const std::string& home, const std::string& elsewhere)> expected;
};

std::string expand(const std::string& value, const std::string& elsewhere) {
  std::string out;
  for (char c : value) {
    if (c == '@') out += elsewhere;
    else out += c;
  }
  return out;
}

TEST(Locations, EnvironmentVariablesAndDefaults) {
  ScratchDir scratch("orvel-loc");
  const std::string home = scratch.at("home");
  const std::string elsewhere = scratch.at("other place");
  using H = const std::string&;
  std::vector<LocationCase> cases = {
      {"codex default", {}, codexHome, [](H h, H) { return join(h, ".codex"); }},
      {"codex variable is trimmed, not cleaned", {{"CODEX_HOME", "  @//x  "}}, codexHome,
       [](H, H e) { return e + "//x"; }},
      {"codex blank variable falls back", {{"CODEX_HOME", " \t "}}, codexHome,
       [](H h, H) { return join(h, ".codex"); }},
      {"opencode file variable", {{"OPENCODE_CONFIG", "@/oc.jsonc"}}, opencodeConfigPath,
       [](H, H e) { return e + "/oc.jsonc"; }},
      {"opencode under absolute XDG", {{"XDG_CONFIG_HOME", "@"}}, opencodeConfigPath,
       [](H, H e) { return join(e, "opencode", "opencode.json"); }},
      {"relative XDG is ignored", {{"XDG_CONFIG_HOME", "rel/cfg"}}, opencodeConfigPath,
       [](H h, H) { return join(h, ".config", "opencode", "opencode.json"); }},
      {"kimi", {{"KIMI_CODE_HOME", "@"}}, kimiHome, [](H, H e) { return e; }},
      {"kimi default", {}, kimiHome, [](H h, H) { return join(h, ".kimi-code"); }},
      {"grok", {{"GROK_HOME", "@"}}, grokHome, [](H, H e) { return e; }},
      {"grok default", {}, grokHome, [](H h, H) { return join(h, ".grok"); }},
      {"hermes variable names the folder", {{"HERMES_HOME", "@"}}, hermesConfigPath,
       [](H, H e) { return join(e, "config.yaml"); }},
      {"workbuddy first choice wins",
       {{"WORKBUDDY_CONFIG_DIR", "@"}, {"CODEBUDDY_CONFIG_DIR", "@/cb"}}, workbuddyHome,
       [](H, H e) { return e; }},
      {"workbuddy second choice", {{"CODEBUDDY_CONFIG_DIR", "@"}}, workbuddyHome,
       [](H, H e) { return e; }},
      {"workbuddy folder name", {{"WORKBUDDY_DATA_FOLDER_NAME", " .wb "}}, workbuddyHome,
       [](H h, H) { return join(h, ".wb"); }},
      {"workbuddy default", {}, workbuddyHome, [](H h, H) { return join(h, ".workbuddy"); }},
      {"dsh", {{"DSH_HOME", "@"}}, dshHome, [](H, H e) { return e; }},
      {"dsh credentials follow DSH_HOME", {{"DSH_HOME", "@"}}, dshCredentialsPath,
       [](H, H e) { return join(e, ".credentials.yaml"); }},
      {"pi", {{"PI_CODING_AGENT_DIR", "@"}}, piHome, [](H, H e) { return e; }},
      {"pi default", {}, piHome, [](H h, H) { return join(h, ".pi", "agent"); }},
      {"minimax first choice wins", {{"MINIMAX_DATA_DIR", "@"}, {"MAVIS_DATA_DIR", "@/m"}},
       minimaxCodeHome, [](H, H e) { return e; }},
      {"minimax second choice", {{"MAVIS_DATA_DIR", "@"}}, minimaxCodeHome, [](H, H e) { return e; }},
      {"minimax default", {}, minimaxCodeHome, [](H h, H) { return join(h, ".minimax"); }},
      {"local data default", {}, appSupportDir, [](H h, H) { return join(h, kLocalAppData); }},
      {"roaming default", {}, configDir, [](H h, H) { return join(h, kRoamingAppData); }},
      {"trae in the roaming folder", {}, traeConfigPath,
       [](H h, H) { return join(h, kRoamingAppData, "trae_cli", "trae_cli.yaml"); }},
      {"antigravity ignores variables", {{"CODEX_HOME", "@"}}, antigravityDir,
       [](H h, H) { return join(h, ".gemini", "antigravity-cli"); }},
      {"qwen", {}, qwenHome, [](H h, H) { return join(h, ".qwen"); }},
      {"qwen follows its folder variable", {{"QWEN_HOME", "@"}}, qwenHome, [](H, H e) { return e; }},
      {"qwen ignores a relative folder variable", {{"QWEN_HOME", "rel/q"}}, qwenHome,
       [](H h, H) { return join(h, ".qwen"); }},
      {"codebuddy", {}, codebuddyHome, [](H h, H) { return join(h, ".codebuddy"); }},
      {"codebuddy follows its folder variable, trimmed", {{"CODEBUDDY_CONFIG_DIR", " @ "}},
       codebuddyHome, [](H, H e) { return e; }},
      {"codebuddy ignores a relative folder variable", {{"CODEBUDDY_CONFIG_DIR", "rel/cb"}},
       codebuddyHome, [](H h, H) { return join(h, ".codebuddy"); }},
      {"codebuddy ignores a blank folder variable", {{"CODEBUDDY_CONFIG_DIR", " \t "}},
       codebuddyHome, [](H h, H) { return join(h, ".codebuddy"); }},
  };
  if (kWindows) {
    cases.push_back({"hermes default under LOCALAPPDATA", {{"LOCALAPPDATA", "@"}}, hermesConfigPath,
                     [](H, H e) { return join(e, "hermes", "config.yaml"); }});
    cases.push_back({"hermes default under home", {}, hermesConfigPath,
                     [](H h, H) { return join(h, "AppData", "Local", "hermes", "config.yaml"); }});
    cases.push_back({"LOCALAPPDATA verbatim", {{"LOCALAPPDATA", " @/ "}}, appSupportDir,
                     [](H, H e) { return " " + e + "/ "; }});
    cases.push_back({"APPDATA verbatim", {{"APPDATA", "@"}}, configDir, [](H, H e) { return e; }});
    cases.push_back({"trae under APPDATA", {{"APPDATA", "@"}}, traeConfigPath,
                     [](H, H e) { return join(e, "trae_cli", "trae_cli.yaml"); }});
    cases.push_back({"XDG as a network path counts", {{"XDG_CONFIG_HOME", "\\\\server\\share\\cfg"}},
                     xdgConfig, [](H, H) { return std::string("\\\\server\\share\\cfg"); }});
    cases.push_back({"XDG rooted without a drive is not absolute", {{"XDG_CONFIG_HOME", "\\cfg"}},
                     xdgConfig, [](H h, H) { return join(h, ".config"); }});
  } else {
    // The XDG folders stand for the two AppData folders; the Windows variables mean nothing.
    cases.push_back({"hermes default is its own folder", {{"LOCALAPPDATA", "@"}}, hermesConfigPath,
                     [](H h, H) { return join(h, ".hermes", "config.yaml"); }});
    cases.push_back({"local data under absolute XDG_DATA_HOME", {{"XDG_DATA_HOME", " @ "}}, appSupportDir,
                     [](H, H e) { return e; }});
    cases.push_back({"relative XDG_DATA_HOME is ignored", {{"XDG_DATA_HOME", "rel/data"}}, appSupportDir,
                     [](H h, H) { return join(h, ".local", "share"); }});
    cases.push_back({"roaming follows XDG_CONFIG_HOME, APPDATA ignored",
                     {{"XDG_CONFIG_HOME", "@"}, {"APPDATA", "@/win"}}, configDir, [](H, H e) { return e; }});
    cases.push_back({"chatbox under XDG_CONFIG_HOME", {{"XDG_CONFIG_HOME", "@"}}, chatboxDataDir,
                     [](H, H e) { return join(e, "xyz.chatboxapp.app"); }});
  }
  for (const auto& c : cases) {
    CleanEnv env;
    for (const auto& [name, value] : c.env) env.set(name, expand(value, elsewhere));
    EXPECT_EQ(c.actual(home), c.expected(home, elsewhere)) << c.what;
  }
}

TEST(Locations, OnboardHomeOverridesEveryVariable) {
  ScratchDir scratch("orvel-loc");
  CleanEnv env;
  const std::string override = scratch.at("home") + (kWindows ? "\\" : "/");  // kept verbatim
  env.set("ORVEL_ONBOARD_HOME", override);
  for (const char* name : {"CODEX_HOME", "LOCALAPPDATA", "APPDATA", "XDG_CONFIG_HOME", "GROK_HOME",
                           "HERMES_HOME", "WORKBUDDY_CONFIG_DIR", "CODEBUDDY_CONFIG_DIR", "QWEN_HOME",
                           "MINIMAX_DATA_DIR"})
    env.set(name, scratch.at("elsewhere"));
  const std::string h = homeDir();
  EXPECT_EQ(h, override);
  EXPECT_EQ(envPath("CODEX_HOME"), "");
  EXPECT_EQ(codexHome(h), join(h, ".codex"));
  EXPECT_EQ(appSupportDir(h), join(h, kLocalAppData));
  EXPECT_EQ(configDir(h), join(h, kRoamingAppData));
  EXPECT_EQ(xdgConfig(h), join(h, ".config"));
  EXPECT_EQ(grokHome(h), join(h, ".grok"));
  EXPECT_EQ(hermesConfigPath(h), kWindows ? join(h, "AppData", "Local", "hermes", "config.yaml")
                                          : join(h, ".hermes", "config.yaml"));
  EXPECT_EQ(workbuddyHome(h), join(h, ".workbuddy"));
  EXPECT_EQ(minimaxCodeHome(h), join(h, ".minimax"));
  EXPECT_EQ(codebuddyHome(h), join(h, ".codebuddy"));
  EXPECT_EQ(qwenHome(h), join(h, ".qwen"));
}

TEST(Locations, HomeFallsBackToProfileThenTheAccountsOwn) {
  CleanEnv env;
  const char* profileVar = kWindows ? "USERPROFILE" : "HOME";
  ScratchDir scratch("orvel-loc");
  env.set(profileVar, scratch.path());
  EXPECT_EQ(homeDir(), scratch.path());
  env.set("ORVEL_ONBOARD_HOME", "");  // empty counts as unset
  EXPECT_EQ(homeDir(), scratch.path());
  // Without the variable (a service, "env -i"): the account's home, never the current folder.
  env.set(profileVar, "");
  const std::string own = homeDir();
  EXPECT_TRUE(platform::isAbsolutePath(own)) << own;
  EXPECT_NE(own, scratch.path());
  EXPECT_NE(own, platform::workingDir());
}

TEST(Locations, ChoicesMadeOnDisk) {
  CleanEnv env;
  ScratchDir s("orvel-loc");
  const std::string h = s.path();

  // OpenCode: .jsonc alone is taken; once .json exists it wins.
  EXPECT_EQ(opencodeConfigPath(h), join(h, ".config", "opencode", "opencode.json"));
  s.file(".config/opencode/opencode.jsonc", "{}");
  EXPECT_EQ(opencodeConfigPath(h), join(h, ".config", "opencode", "opencode.jsonc"));
  s.file(".config/opencode/opencode.json", "{}");
  EXPECT_EQ(opencodeConfigPath(h), join(h, ".config", "opencode", "opencode.json"));

  // WorkBuddy: .workbuddy-ai only when .workbuddy is missing.
  s.dir(".workbuddy-ai");
  EXPECT_EQ(workbuddyHome(h), join(h, ".workbuddy-ai"));
  s.dir(".workbuddy");
  EXPECT_EQ(workbuddyHome(h), join(h, ".workbuddy"));

  // Chatbox: the folder with config.json, else the first existing folder, else .app.
  const std::string roaming = join(h, kRoamingAppData);
  EXPECT_EQ(chatboxDataDir(h), join(roaming, "xyz.chatboxapp.app"));
  s.dir(join(kRoamingAppData, "xyz.chatboxapp.ce"));
  EXPECT_EQ(chatboxDataDir(h), join(roaming, "xyz.chatboxapp.ce"));
  s.dir(join(kRoamingAppData, "xyz.chatboxapp.app"));
  EXPECT_EQ(chatboxDataDir(h), join(roaming, "xyz.chatboxapp.app"));
  s.file(join(kRoamingAppData, "xyz.chatboxapp.ce", "config.json"), "{}");
  EXPECT_EQ(chatboxDataDir(h), join(roaming, "xyz.chatboxapp.ce"));
}

TEST(Locations, DeepSeekHarnessProfiles) {
  CleanEnv env;
  ScratchDir s("orvel-loc");
  const std::string profiles = join(s.path(), ".dsh", "profiles");
  const std::vector<std::string> fallback = {join(profiles, "desktop", "cordis.patch.yml")};
  EXPECT_EQ(dshProfilePatches(s.path()), fallback);  // no folder at all
  for (const char* d : {".dsh/profiles/work", ".dsh/profiles/.cache", ".dsh/profiles/node_modules"})
    s.dir(d);
  s.file(".dsh/profiles/notes", "a file, not a profile");
  s.dir(".dsh/profiles/desktop");
  EXPECT_EQ(dshProfilePatches(s.path()),
            (std::vector<std::string>{join(profiles, "desktop", "cordis.patch.yml"),
                                      join(profiles, "work", "cordis.patch.yml")}));
}

TEST(Locations, ClaudeDataDirectories) {
  ScratchDir s("orvel-loc");
  const std::string base = s.path();
  // Nothing there: the preferred names.
  EXPECT_EQ(claudeDataDir(join(base, "missing"), false), join(base, "missing", "Claude"));
  EXPECT_EQ(claudeDataDir(base, true), join(base, "Claude-3p"));

  // Folders of other programs whose names merely begin like the app's never count:
  // Claude Code's cache folder, previews, look-alikes, a file of the exact name.
  s.dir("claude-cli-nodejs");
  s.dir("claude-3p-beta");
  s.dir("Claude-3p-Preview");
  s.dir("claudette");
  s.file("Claude-3p-file", "");
  EXPECT_EQ(claudeDataDir(base, true), join(base, "Claude-3p"));
  EXPECT_EQ(claudeDataDir(base, false), join(base, "Claude"));

  // The app's own names in another letter case do (the disk may or may not tell
  // the cases apart, so the answer is compared without regard to case).
  {
    ScratchDir other("orvel-loc");
    other.dir("claude");
    other.dir("CLAUDE-3P");
    other.dir("claude-code");
    auto lower = [](std::string t) {
      for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return t;
    };
    EXPECT_EQ(lower(claudeDataDir(other.path(), false)), lower(join(other.path(), "claude")));
    EXPECT_EQ(lower(claudeDataDir(other.path(), true)), lower(join(other.path(), "Claude-3p")));
  }

  // The exact names win once they exist.
  s.dir("Claude-3p");
  s.dir("Claude");
  EXPECT_EQ(claudeDataDir(base, true), join(base, "Claude-3p"));
  EXPECT_EQ(claudeDataDir(base, false), join(base, "Claude"));
}

TEST(Locations, ClaudeDesktopPathsUseBothDataDirectories) {
  CleanEnv env;
  ScratchDir s("orvel-loc");
  const std::string local = join(s.path(), kLocalAppData);
  s.dir(join(kLocalAppData, "Claude-3p"));
  s.dir(join(kLocalAppData, "claude-cli-nodejs"));
  const std::string third = join(local, "Claude-3p");
  EXPECT_EQ(claudeDesktopPaths(s.path()),
            (std::vector<std::string>{
                join(local, "Claude", "claude_desktop_config.json"),
                join(third, "claude_desktop_config.json"),
                join(third, "configLibrary", "00000000-0000-4000-8000-000000006f2d.json"),
                join(third, "configLibrary", "_meta.json")}));
}

TEST(Locations, ExistsKeepsOrderAndDropsEmptyAndMissing) {
  ScratchDir s("orvel-loc");
  std::string f = s.file("a.txt", "x");
  std::string d = s.dir("sub");
  EXPECT_EQ(exists({"", s.at("missing"), d, f, s.at("sub", "missing")}),
            (std::vector<std::string>{d, f}));
}

}  // namespace
}  // namespace orvel
