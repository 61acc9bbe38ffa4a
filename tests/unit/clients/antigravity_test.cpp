#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clients/antigravity.h"
#include "clients/clients.h"
#include "clients/managed.h"
#include "formats/json.h"
#include "locations/locations.h"
#include "platform/platform.h"
#include "store/apply.h"
#include "support/scratch.h"
#include "writers/station.h"
#include "writers/writers.h"

namespace orvel {
namespace {

using platform::join;
using testing::IsolatedHome;
using testing::stationParams;

struct AntigravityFiles {
  std::string settings, connection;
};

AntigravityFiles write(const IsolatedHome& env, const Params& p = stationParams()) {
  Result<FileMap> files = buildAntigravity(env.home(), p);
  EXPECT_TRUE(files.ok()) << files.errorText();
  if (!files) return {};
  EXPECT_EQ(files->size(), 2u);
  const std::string dir = join(env.home(), ".gemini", "antigravity-cli");
  auto text = [&](const char* name) {
    auto it = files->find(join(dir, name));
    return it == files->end() ? std::string("<missing>") : it->second;
  };
  return {text("settings.json"), text("orvel-connection.json")};
}

TEST(AntigravityWriter, CreatesBothFilesFromNothing) {
  IsolatedHome env;
  const AntigravityFiles f = write(env, stationParams("claude-sonnet-4"));
  // The chat models only; byte order puts "Orvel · claude…" before "Orvel · gpt…".
  EXPECT_EQ(f.settings,
            "{\n"
            "  \"customModelsConfig\": {\n"
            "    \"customModels\": {\n"
            "      \"Orvel · claude-sonnet-4\": {\n"
            "        \"modelName\": \"claude-sonnet-4\"\n"
            "      },\n"
            "      \"Orvel · gpt-5\": {\n"
            "        \"modelName\": \"gpt-5\"\n"
            "      }\n"
            "    }\n"
            "  },\n"
            "  \"modelProvider\": \"gemini\"\n"
            "}\n");
  EXPECT_EQ(f.connection,
            "{\n"
            "  \"apiKey\": \"sk-test\",\n"
            "  \"baseUrl\": \"https://relay.example.com\",\n"
            "  \"model\": \"claude-sonnet-4\",\n"
            "  \"provider\": \"orvel\"\n"
            "}\n");
}

TEST(AntigravityWriter, KeepsTheUsersModelsAndReplacesOurs) {
  const struct {
    const char* what;
    const char* settings;
    Json wantConfig;  // customModelsConfig afterwards
    Json wantOther;   // the settings without customModelsConfig and modelProvider
  } cases[] = {
      {"the user's own model stays, a model the station dropped goes, comments are read",
       R"({
  // mine
  "theme": "GitHub",
  "modelProvider": "google",
  "customModelsConfig": {
    "customModels": {
      "My Llama": {"modelName": "llama3"},
      "Orvel · old-model": {"modelName": "old-model"},
      "Orvel · gpt-5": {"modelName": "gpt-5", "pinned": true}
    },
    "defaultModel": "My Llama"
  }
})",
       {{"customModels",
         {{"My Llama", {{"modelName", "llama3"}}},
          {"Orvel · claude-sonnet-4", {{"modelName", "claude-sonnet-4"}}},
          {"Orvel · gpt-5", {{"modelName", "gpt-5"}}}}},
        {"defaultModel", "My Llama"}},
       {{"theme", "GitHub"}}},
      {"a text where the object belongs is replaced",
       R"({"customModelsConfig": "none", "ui": {"compact": true}})",
       {{"customModels",
         {{"Orvel · claude-sonnet-4", {{"modelName", "claude-sonnet-4"}}},
          {"Orvel · gpt-5", {{"modelName", "gpt-5"}}}}}},
       {{"ui", {{"compact", true}}}}},
      {"a member named Orvel without the dot is the user's",
       R"({"customModelsConfig": {"customModels": {"Orvel": {"modelName": "x"}}}})",
       {{"customModels",
         {{"Orvel", {{"modelName", "x"}}},
          {"Orvel · claude-sonnet-4", {{"modelName", "claude-sonnet-4"}}},
          {"Orvel · gpt-5", {{"modelName", "gpt-5"}}}}}},
       Json::object()},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    env.scratch().file("home/.gemini/antigravity-cli/settings.json", c.settings);
    Result<Json> doc = parseJSON(write(env).settings);
    ASSERT_TRUE(doc.ok()) << c.what;
    EXPECT_EQ((*doc)["modelProvider"], "gemini") << c.what;
    EXPECT_EQ((*doc)["customModelsConfig"], c.wantConfig) << c.what;
    Json rest = *doc;
    rest.erase("modelProvider");
    rest.erase("customModelsConfig");
    EXPECT_EQ(rest, c.wantOther) << c.what;
  }
}

TEST(AntigravityWriter, RefusesABrokenSettingsFileAndWritesNothing) {
  const Client row = allClients()[10];
  ASSERT_EQ(row.ID, "antigravity");
  for (const char* file : {"{\"modelProvider\": \"gemini\",}", "[]"}) {
    IsolatedHome env;
    const std::string path = env.scratch().file("home/.gemini/antigravity-cli/settings.json", file);
    Result<std::string> applied = applyClient(row, stationParams());
    ASSERT_FALSE(applied.ok()) << file;
    EXPECT_TRUE(testing::isError(applied.errorText(), "Antigravity settings.json 不是合法 JSON："));
    EXPECT_EQ(*platform::readFile(path), file);
    EXPECT_FALSE(platform::fileExists(join(env.home(), ".gemini", "antigravity-cli", "orvel-connection.json")));
    EXPECT_FALSE(platform::fileExists(env.data())) << "no backup, no state";
  }
}

TEST(AntigravityWriter, AnImageModelGivesWayAndWritingTwiceIsStable) {
  IsolatedHome env;
  const Params p = stationParams("gpt-image-1");
  const AntigravityFiles f = write(env, p);
  EXPECT_EQ((*parseJSON(f.connection))["model"], "gpt-5");
  EXPECT_FALSE(antigravityManaged(env.home()));
  Result<FileMap> first = buildAntigravity(env.home(), p);
  ASSERT_TRUE(first.ok());
  testing::writeAll(*first);
  EXPECT_TRUE(antigravityManaged(env.home()));
  Result<FileMap> second = buildAntigravity(env.home(), p);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, *first);
}

// Nothing the writer puts down tells Antigravity CLI the station's address: the
// connection file is this program's own. The write is refused and a copy written by
// an older version is not shown as managed.
TEST(AntigravityReader, TheClientWouldNotUseTheStation) {
  IsolatedHome env;
  const Client row = allClients()[10];
  ASSERT_EQ(row.ID, "antigravity");
  Result<std::string> applied = applyClient(row, stationParams());
  ASSERT_FALSE(applied.ok());
  EXPECT_NE(applied.errorText().find("写入后 Antigravity CLI 找不到可用的中转站地址"), std::string::npos)
      << applied.errorText();
  // Just that: no setting named, none exists.
  EXPECT_EQ(applied.errorText().find("customEndpoints"), std::string::npos) << applied.errorText();
  EXPECT_EQ(applied.errorText().find("orvel-connection.json"), std::string::npos) << applied.errorText();
  EXPECT_FALSE(platform::fileExists(join(env.home(), ".gemini", "antigravity-cli", "settings.json")));
  EXPECT_FALSE(platform::fileExists(env.data())) << "no backup, no state";

  testing::writeAll(*buildAntigravity(env.home(), stationParams()));
  EXPECT_TRUE(antigravityManaged(env.home())) << "the marker is there";
  EXPECT_FALSE(row.Managed(env.home()));
  // Even with an endpoint block of the kind described outside Google's pages.
  env.scratch().file("home/.gemini/antigravity-cli/settings.json",
                     R"({"customEndpoints": {"llmUrl": "https://relay.example.com/v1", "apiKey": "sk-test"}, "model": "gpt-5"})");
  EXPECT_FALSE(row.Managed(env.home()));
  EXPECT_EQ(antigravityUses(env.home()).Base.Value, "");
}

// On every system the scan offers no write for it and says why; a write says just that.
TEST(AntigravityRow, NotApplicableAnywhere) {
  EXPECT_EQ(notOnThisSystem("antigravity"), "不能指向中转站（它没有改用其他服务地址的设置）");
}

}  // namespace
}  // namespace orvel
