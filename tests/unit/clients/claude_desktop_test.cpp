#include "clients/claude_desktop.h"
#include "locations/machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clients/managed.h"
#include "formats/json.h"
#include "locations/locations.h"
#include "platform/platform.h"
#include "store/apply.h"
#include "support/scratch.h"
#include "writers/station.h"
#include "writers/station_row.h"
#include "writers/writers.h"

namespace orvel {
namespace {

using platform::join;
using testing::IsolatedHome;
using testing::stationParams;

// The four files, by their place in the client's path list.
struct DesktopFiles {
  std::string config, config3p, entry, index;
};

// Relative to the home: the data folders as the client creates them.
const char kConfig[] = "home/" ORVEL_TEST_LOCAL "/Claude/claude_desktop_config.json";
const char kConfig3p[] = "home/" ORVEL_TEST_LOCAL "/Claude-3p/claude_desktop_config.json";
const char kEntry[] = "home/" ORVEL_TEST_LOCAL "/Claude-3p/configLibrary/00000000-0000-4000-8000-000000006f2d.json";
const char kIndex[] = "home/" ORVEL_TEST_LOCAL "/Claude-3p/configLibrary/_meta.json";

DesktopFiles writeDesktop(const IsolatedHome& env, const Params& p = stationParams()) {
  Result<FileMap> files = buildClaudeDesktop(env.home(), p);
  EXPECT_TRUE(files.ok()) << files.errorText();
  if (!files) return {};
  EXPECT_EQ(files->size(), 4u);
  auto text = [&](const char* relative) {
    auto it = files->find(env.scratch().at(relative));
    return it == files->end() ? std::string("<missing>") : it->second;
  };
  return {text(kConfig), text(kConfig3p), text(kEntry), text(kIndex)};
}

Json parsed(const std::string& text) {
  Result<Json> doc = parseJSON(text);
  EXPECT_TRUE(doc.ok()) << text;
  return doc ? *doc : Json();
}

TEST(ClaudeDesktopWriter, CreatesTheFourFilesFromNothing) {
  IsolatedHome env;
  const DesktopFiles f = writeDesktop(env);
  const std::string mode = "{\n  \"deploymentMode\": \"3p\"\n}\n";
  EXPECT_EQ(f.config, mode);
  EXPECT_EQ(f.config3p, mode);
  EXPECT_EQ(f.entry,
            "{\n"
            "  \"disableDeploymentModeChooser\": true,\n"
            "  \"inferenceGatewayApiKey\": \"sk-test\",\n"
            "  \"inferenceGatewayAuthScheme\": \"bearer\",\n"
            "  \"inferenceGatewayBaseUrl\": \"https://relay.example.com\",\n"
            "  \"inferenceModels\": [\n"
            "    {\n"
            "      \"name\": \"gpt-5\"\n"
            "    },\n"
            "    {\n"
            "      \"anthropicFamilyTier\": \"sonnet\",\n"
            "      \"isFamilyDefault\": true,\n"
            "      \"name\": \"claude-sonnet-4\"\n"
            "    }\n"
            "  ],\n"
            "  \"inferenceProvider\": \"gateway\"\n"
            "}\n");
  EXPECT_EQ(f.index,
            "{\n"
            "  \"appliedId\": \"00000000-0000-4000-8000-000000006f2d\",\n"
            "  \"entries\": [\n"
            "    {\n"
            "      \"id\": \"00000000-0000-4000-8000-000000006f2d\",\n"
            "      \"name\": \"Orvel\"\n"
            "    }\n"
            "  ]\n"
            "}\n");
}

TEST(ClaudeDesktopWriter, IndexKeepsTheUsersConfigurations) {
  const std::string ours = R"({"id": "00000000-0000-4000-8000-000000006f2d", "name": "Orvel"})";
  const Json oursJson = {{"id", kClaudeDesktopEntryID}, {"name", "Orvel"}};
  const struct {
    const char* name;
    std::string index;
    Json entries;  // what `entries` must hold after the write
  } cases[] = {
      {"two of the user's, one nameless",
       R"({"entries": [{"id": "a1", "name": "Work"}, {"id": "b2"}], "appliedId": "a1", "theme": 3})",
       {{{"id", "a1"}, {"name", "Work"}}, {{"id", "b2"}, {"name", "Configuration b2"}}, oursJson}},
      {"ours in the middle moves to the end, once",
       R"({"entries": [{"id": "a1"}, )" + ours + R"(, {"id": "b2", "name": "B"}, )" + ours + "]}",
       {{{"id", "a1"}, {"name", "Configuration a1"}}, {{"id", "b2"}, {"name", "B"}}, oursJson}},
      {"texts and other non-objects are dropped",
       R"({"entries": ["a1", {"id": "b2", "name": "B"}, 7, null, []]})",
       {{{"id", "b2"}, {"name", "B"}}, oursJson}},
      {"a name of any value, and an unusable id, stay as they are",
       R"({"entries": [{"id": "a1", "name": null}, {"id": ""}, {"id": 5}, {"note": "x"}]})",
       {{{"id", "a1"}, {"name", nullptr}}, {{"id", ""}}, {{"id", 5}}, {{"note", "x"}}, oursJson}},
      {"entries that are not an array", R"({"entries": {"id": "a1"}})", {oursJson}},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    env.scratch().file(kIndex, c.index);
    const Json index = parsed(writeDesktop(env).index);
    EXPECT_EQ(index["entries"], c.entries) << c.name;
    EXPECT_EQ(index["appliedId"], kClaudeDesktopEntryID) << c.name;
  }
  IsolatedHome env;
  env.scratch().file(kIndex, cases[0].index);
  EXPECT_EQ(parsed(writeDesktop(env).index)["theme"], 3) << "other keys of the index stay";
}

TEST(ClaudeDesktopWriter, FamilyTiers) {
  const struct {
    const char* model;
    const char* tier;
  } cases[] = {
      {"claude-opus-4-1", "opus"},     {"claude-sonnet-4-5", "sonnet"}, {"claude-3-5-haiku-2024", "haiku"},
      {"Claude-Sonnet-4", "sonnet"},   {"opus-4", ""},                  {"claude-opus", ""},
      {"x-haiku-sonnet-opus-", "opus"}, {"gpt-5", ""},                   {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(claudeFamilyTier(c.model), c.tier) << c.model;

  const Json models =
      claudeDesktopInferenceModels({"claude-opus-4-1", "claude-sonnet-4-5", "claude-opus-4", "gpt-5"});
  EXPECT_EQ(models, Json::parse(R"([
    {"name": "claude-opus-4-1", "anthropicFamilyTier": "opus", "isFamilyDefault": true},
    {"name": "claude-sonnet-4-5", "anthropicFamilyTier": "sonnet", "isFamilyDefault": true},
    {"name": "claude-opus-4", "anthropicFamilyTier": "opus"},
    {"name": "gpt-5"}
  ])"));
}

TEST(ClaudeDesktopWriter, KeepsTheOtherKeysOfEveryFile) {
  IsolatedHome env;
  env.scratch().file(kConfig, R"({"mcpServers": {"fs": {"command": "npx"}}, "deploymentMode": "1p"})");
  env.scratch().file(kConfig3p, "// 3p\n{\"globalShortcut\": \"Ctrl+Space\"}");
  env.scratch().file(kEntry, R"({"inferenceModels": [{"name": "old-model"}], "inferenceGatewayBaseUrl": "https://old.example",
                                "telemetry": false})");
  Params p = stationParams("veo-3");
  p.Base = "https://relay.example.com/api";
  const DesktopFiles f = writeDesktop(env, p);
  EXPECT_EQ(parsed(f.config), Json::parse(R"({"mcpServers": {"fs": {"command": "npx"}}, "deploymentMode": "3p"})"));
  EXPECT_EQ(f.config3p, "{\n  \"deploymentMode\": \"3p\",\n  \"globalShortcut\": \"Ctrl+Space\"\n}\n");
  const Json entry = parsed(f.entry);
  EXPECT_EQ(entry["telemetry"], false);
  EXPECT_EQ(entry["inferenceGatewayBaseUrl"], "https://relay.example.com/api") << "without /v1";
  // The chosen video model is not a chat model: the chat models, in the station's order.
  EXPECT_EQ(entry["inferenceModels"], Json::parse(R"([{"name": "gpt-5"},
    {"name": "claude-sonnet-4", "anthropicFamilyTier": "sonnet", "isFamilyDefault": true}])"));
}

TEST(ClaudeDesktopWriter, BothConfigFilesWhenOnlyOneDataFolderExists) {
  IsolatedHome env;
  env.scratch().dir("home/" ORVEL_TEST_LOCAL "/Claude-3p");
  Result<FileMap> files = buildClaudeDesktop(env.home(), stationParams());
  ASSERT_TRUE(files.ok()) << files.errorText();
  const std::vector<std::string> paths = claudeDesktopPaths(env.home());
  ASSERT_EQ(paths.size(), 4u);
  for (const std::string& path : paths) EXPECT_EQ(files->count(path), 1u) << path;
  EXPECT_EQ(files->at(env.scratch().at(kConfig)), "{\n  \"deploymentMode\": \"3p\"\n}\n");
  EXPECT_EQ(platform::baseName(paths[2]), std::string(kClaudeDesktopEntryID) + ".json");
}

TEST(ClaudeDesktopWriter, RefusesABrokenFileWithItsLabelAndWritesNothing) {
  const struct {
    const char* file;
    const char* error;
  } cases[] = {
      {kConfig, "Claude Desktop 配置 不是合法 JSON："},
      {kConfig3p, "Claude Desktop 配置 不是合法 JSON："},
      {kEntry, "Claude Desktop gateway 配置 不是合法 JSON："},
      {kIndex, "Claude Desktop 配置索引 不是合法 JSON："},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    const std::string broken = env.scratch().file(c.file, "{\"a\": 1,}");
    Result<std::string> applied = applyClient(testing::clientRow("claude-desktop"), stationParams());
    ASSERT_FALSE(applied.ok()) << c.file;
    EXPECT_TRUE(testing::isError(applied.errorText(), c.error)) << c.file;
    EXPECT_EQ(testing::readText(broken), "{\"a\": 1,}");
    for (const char* other : {kConfig, kConfig3p, kEntry, kIndex}) {
      if (other != c.file) {
        EXPECT_FALSE(platform::fileExists(env.scratch().at(other))) << other;
      }
    }
    EXPECT_FALSE(platform::fileExists(env.data())) << "no backup, no state";
  }
  // The files are read in order, and the first broken one names the error.
  IsolatedHome env;
  env.scratch().file(kConfig3p, "[]");
  env.scratch().file(kIndex, "{,}");
  EXPECT_EQ(buildClaudeDesktop(env.home(), stationParams()).errorText(), "Claude Desktop 配置 不是合法 JSON：顶层不是对象");
}

TEST(ClaudeDesktopWriter, WritingTwiceGivesTheSameFilesAndCountsAsManaged) {
  IsolatedHome env;
  env.scratch().file(kIndex, R"({"entries": [{"id": "a1"}], "appliedId": "a1"})");
  EXPECT_FALSE(claudeDesktopManaged(env.home()));
  Result<FileMap> first = buildClaudeDesktop(env.home(), stationParams());
  ASSERT_TRUE(first.ok());
  testing::writeAll(*first);
  EXPECT_TRUE(claudeDesktopManaged(env.home()));
  Result<FileMap> second = buildClaudeDesktop(env.home(), stationParams());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, *first);
}

// Claude Code keeps a cache folder "claude-cli-nodejs" under local app data; it is not
// the desktop app: not detected, never written to, never managed.
TEST(ClaudeDesktopRow, AnotherProgramsClaudeFolderIsNotTheApp) {
  IsolatedHome env;
  const std::string cache = env.scratch().dir("home/AppData/Local/claude-cli-nodejs");
  env.scratch().dir("home/AppData/Local/claude-3p-cache");
  const Client& row = testing::clientRow("claude-desktop");
  EXPECT_TRUE(row.Detect(env.home()).empty());
  for (const std::string& path : row.Paths(env.home()))
    EXPECT_EQ(path.find("claude-"), std::string::npos) << path;

  Result<std::string> applied = applyClient(row, stationParams());
  ASSERT_TRUE(applied.ok()) << applied.errorText();
  EXPECT_TRUE(platform::listDir(cache)->empty()) << "nothing written into the other program's folder";
  EXPECT_TRUE(platform::fileExists(env.scratch().at(kIndex)));
  EXPECT_TRUE(row.Managed(env.home()));
}

// Claude Desktop uses the applied library entry in 3p mode: a write it will use shows as
// managed; a configuration that would win instead refuses the write or, edited later,
// shows as not managed.
TEST(ClaudeDesktopReader, WritesAndShowsOnlyWhatTheAppWillUse) {
  {
    IsolatedHome env;
    env.scratch().file(kConfig3p, R"({"enterpriseConfig": {"inferenceGatewayBaseUrl": "https://o.example"}})");
    Result<std::string> applied = applyClient(testing::clientRow("claude-desktop"), stationParams());
    ASSERT_FALSE(applied.ok());
    EXPECT_NE(applied.errorText().find("claude_desktop_config.json 里的 enterpriseConfig"), std::string::npos)
        << applied.errorText();
    EXPECT_FALSE(platform::fileExists(env.scratch().at(kIndex)));
  }
  const struct {
    const char* name;
    const char* file;
    const char* text;
  } edits[] = {
      {"another configuration applied", kIndex, R"({"appliedId": "11111111-2222-4333-8444-555555555555"})"},
      {"back to Anthropic's own mode", kConfig, R"({"deploymentMode": "1p"})"},
      {"our entry turned to another provider", kEntry,
       R"({"inferenceProvider": "bedrock", "inferenceGatewayBaseUrl": "https://relay.example.com"})"},
  };
  for (const auto& c : edits) {
    IsolatedHome env;
    const Client& row = testing::clientRow("claude-desktop");
    ASSERT_TRUE(applyClient(row, stationParams()).ok()) << c.name;
    ASSERT_TRUE(row.Managed(env.home())) << c.name;
    const Effective e = claudeDesktopUses(env.home());
    EXPECT_EQ(e.Base.Value, "https://relay.example.com");
    EXPECT_EQ(e.Model.Value, "gpt-5");
    ASSERT_TRUE(platform::writeFileAtomic(env.scratch().at(c.file), c.text).ok());
    EXPECT_FALSE(row.Managed(env.home())) << c.name;
  }
}

// A policy of the administrator's in the registry wins over every local file: the write
// is refused naming the key, unless the key holds only the update settings.
TEST(ClaudeDesktopReader, AManagedPolicyInTheRegistryRefusesTheWrite) {
  const struct {
    const char* name;
    std::vector<const char*> values;  // below the machine's "registry" folder
    const char* refusal;
  } cases[] = {
      {"the machine's gateway",
       {"HKLM/SOFTWARE/Policies/Claude/inferenceProvider", "HKLM/SOFTWARE/Policies/Claude/inferenceGatewayBaseUrl"},
       "注册表 HKLM\\SOFTWARE\\Policies\\Claude 里管理员下发的托管配置（"},
      {"the user's policy of another provider", {"HKCU/SOFTWARE/Policies/Claude/inferenceProvider"},
       "注册表 HKCU\\SOFTWARE\\Policies\\Claude 里管理员下发的托管配置（inferenceProvider） 会覆盖这次写入"},
      {"a bootstrap server", {"HKCU/SOFTWARE/Policies/Claude/bootstrapUrl"}, "Claude 里管理员下发的托管配置（bootstrapUrl）"},
      {"only the update settings", {"HKLM/SOFTWARE/Policies/Claude/disableAutoUpdates"}, ""},
      {"another program's policy", {"HKLM/SOFTWARE/Policies/ClaudeCode/Settings"}, ""},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    MachineBesideHome machine;
    for (const char* value : c.values) env.scratch().file(std::string("machine/registry/") + value, "");
    const Client& row = testing::clientRow("claude-desktop");
    Result<std::string> applied = applyClient(row, stationParams());
    if (std::string(c.refusal).empty()) {
      EXPECT_TRUE(applied.ok()) << c.name << ": " << applied.errorText();
      EXPECT_TRUE(row.Managed(env.home())) << c.name;
      continue;
    }
    ASSERT_FALSE(applied.ok()) << c.name;
    EXPECT_NE(applied.errorText().find(c.refusal), std::string::npos) << c.name << ": " << applied.errorText();
    EXPECT_FALSE(platform::fileExists(env.scratch().at(kIndex))) << c.name;
  }
}

}  // namespace
}  // namespace orvel
