#include "clients/chatbox.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "clients/managed.h"
#include "formats/json.h"
#include "platform/platform.h"
#include "store/apply.h"
#include "support/scratch.h"
#include "writers/station.h"
#include "writers/station_row.h"
#include "writers/writers.h"

namespace orvel {
namespace {

using testing::IsolatedHome;
using testing::item;
using testing::stationParams;

const char kConfig[] = "home/" ORVEL_TEST_ROAMING "/xyz.chatboxapp.app/config.json";
const char kOldFormat[] =
    "Chatbox 配置是老格式（settings 里没有 __version）：请先启动一次最新版 Chatbox 让它完成迁移，再回来写入";

std::string writeChatbox(const IsolatedHome& env, const Params& p = stationParams(),
                         const std::string& relative = kConfig) {
  Result<FileMap> files = buildChatbox(env.home(), p);
  EXPECT_TRUE(files.ok()) << files.errorText();
  if (!files) return "";
  EXPECT_EQ(files->size(), 1u);
  auto it = files->find(env.scratch().at(relative));
  return it == files->end() ? "<not " + relative + ">" : it->second;
}

Json settingsOf(const std::string& text) {
  Result<Json> doc = parseJSON(text);
  EXPECT_TRUE(doc.ok()) << text;
  return doc ? (*doc)["settings"] : Json();
}

TEST(ChatboxWriter, CreatesTheFileFromNothing) {
  IsolatedHome env;
  Params p = stationParams();
  p.Models = {"gpt-5", "gpt-image-1"};
  EXPECT_EQ(writeChatbox(env, p),
            "{\n"
            "  \"settings\": {\n"
            "    \"__version\": 6,\n"
            "    \"customProviders\": [\n"
            "      {\n"
            "        \"id\": \"custom-provider-orvel\",\n"
            "        \"isCustom\": true,\n"
            "        \"name\": \"Orvel 中转站\",\n"
            "        \"type\": \"openai\"\n"
            "      }\n"
            "    ],\n"
            "    \"defaultChatModel\": {\n"
            "      \"model\": \"gpt-5\",\n"
            "      \"provider\": \"custom-provider-orvel\"\n"
            "    },\n"
            "    \"providers\": {\n"
            "      \"custom-provider-orvel\": {\n"
            "        \"apiHost\": \"https://relay.example.com/v1\",\n"
            "        \"apiKey\": \"sk-test\",\n"
            "        \"apiPath\": \"/chat/completions\",\n"
            "        \"models\": [\n"
            "          {\n"
            "            \"capabilities\": [\n"
            "              \"vision\"\n"
            "            ],\n"
            "            \"contextWindow\": 200000,\n"
            "            \"modelId\": \"gpt-5\"\n"
            "          },\n"
            "          {\n"
            "            \"modelId\": \"gpt-image-1\",\n"
            "            \"nickname\": \"gpt-image-1（生成类 · 走 chat 出片）\"\n"
            "          }\n"
            "        ],\n"
            "        \"useProxy\": false\n"
            "      }\n"
            "    }\n"
            "  }\n"
            "}\n");
}

TEST(ChatboxWriter, SettingsVersion) {
  const struct {
    const char* file;
    Json version;  // __version after the write; null: refused as the old format
  } cases[] = {
      {R"({"settings": {}})", 6},
      {R"({"settings": null, "configs": {"uuid": "u1"}})", 6},
      {R"({"settings": [1]})", 6},
      {R"({"settings": {"__version": 9, "theme": 1}})", 9},
      {R"({"settings": {"__version": "5"}})", "5"},
      {R"({"settings": {"__version": null, "theme": 1}})", nullptr},
      {R"({"settings": {"theme": 1, "language": "zh-Hans"}})", nullptr},
      {R"({"settings": {"__version": null}})", nullptr},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    const std::string path = env.scratch().file(kConfig, c.file);
    if (!c.version.is_null()) {
      EXPECT_EQ(settingsOf(writeChatbox(env))["__version"], c.version) << c.file;
      continue;
    }
    Result<std::string> applied = applyClient(testing::clientRow("chatbox"), stationParams());
    ASSERT_FALSE(applied.ok()) << c.file;
    EXPECT_EQ(applied.errorText(), kOldFormat) << c.file;
    EXPECT_EQ(testing::readText(path), c.file);
    EXPECT_FALSE(platform::fileExists(env.data())) << "no backup, no state";
  }
}

TEST(ChatboxWriter, KeepsTheUsersProvidersAndSettings) {
  IsolatedHome env;
  env.scratch().file(kConfig, R"({
  "settings": {
    "__version": 6,
    "theme": 1,
    "customProviders": [
      {"id": "custom-provider-mine", "name": "Mine", "type": "openai", "isCustom": true},
      {"id": "custom-provider-orvel", "name": "old"},
      "junk",
      {"id": "custom-provider-other", "name": "Other"}
    ],
    "providers": {
      "openai": {"apiKey": "sk-openai"},
      "custom-provider-mine": {"apiHost": "https://mine.example/v1", "models": [{"modelId": "m"}]},
      "custom-provider-orvel": {"apiKey": "old", "extra": true}
    },
    "defaultChatModel": {"provider": "openai", "model": "gpt-4o", "x": 1}
  },
  "chat-sessions-list": [{"id": "s1"}]
})");
  const std::string text = writeChatbox(env);
  const Json doc = *parseJSON(text);
  EXPECT_EQ(doc["chat-sessions-list"], Json::parse(R"([{"id": "s1"}])"));
  const Json& s = doc["settings"];
  EXPECT_EQ(s["theme"], 1);
  EXPECT_EQ(s["customProviders"], Json::parse(R"([
      {"id": "custom-provider-mine", "name": "Mine", "type": "openai", "isCustom": true},
      "junk",
      {"id": "custom-provider-other", "name": "Other"},
      {"id": "custom-provider-orvel", "name": "Orvel 中转站", "type": "openai", "isCustom": true}])"));
  EXPECT_EQ(s["providers"]["openai"], Json::parse(R"({"apiKey": "sk-openai"})"));
  EXPECT_EQ(s["providers"]["custom-provider-mine"]["apiHost"], "https://mine.example/v1");
  const Json& ours = s["providers"]["custom-provider-orvel"];
  EXPECT_FALSE(ours.contains("extra")) << "our member is replaced whole";
  EXPECT_EQ(ours["apiKey"], "sk-test");
  EXPECT_EQ(ours["models"].size(), 4u) << "every station model, media models too";
  EXPECT_EQ(s["defaultChatModel"], Json::parse(R"({"provider": "custom-provider-orvel", "model": "gpt-5"})"));
}

TEST(ChatboxWriter, ModelEntryFollowsTheCatalogue) {
  const struct {
    const char* name;
    std::optional<catalogItem> item;
    Json want;
  } cases[] = {
      {"not in the catalogue", std::nullopt, {{"modelId", "m"}}},
      {"nothing known", item([](catalogItem&) {}), {{"modelId", "m"}}},
      {"all three flags, in their order",
       item([](catalogItem& i) {
         i.SupportsToolCall = true;
         i.SupportsReasoning = true;
         i.SupportsImages = true;
       }),
       {{"modelId", "m"}, {"capabilities", {"vision", "reasoning", "tool_use"}}}},
      {"false flags give no capabilities",
       item([](catalogItem& i) {
         i.SupportsToolCall = false;
         i.SupportsImages = false;
       }),
       {{"modelId", "m"}}},
      {"numbers: max_out_available 0 falls back to max_output_tokens",
       item([](catalogItem& i) {
         i.ContextLength = 131072;
         i.MaxOutAvailable = 0;
         i.MaxOutputTokens = 8192;
       }),
       {{"modelId", "m"}, {"contextWindow", 131072}, {"maxOutput", 8192}}},
      {"a video model gets its nickname",
       item([](catalogItem& i) {
         i.Type = " Video ";
         i.ContextLength = 0;
       }),
       {{"modelId", "m"}, {"nickname", "m（生成类 · 走 chat 出片）"}}},
  };
  for (const auto& c : cases) {
    Params p;
    if (c.item) p.Catalog = {*c.item};
    EXPECT_EQ(chatboxModelEntry("m", p), c.want) << c.name;
  }
}

TEST(ChatboxWriter, AnImageModelStaysListedButIsNotTheDefault) {
  IsolatedHome env;
  const Json s = settingsOf(writeChatbox(env, stationParams("gpt-image-1")));
  const Json& models = s["providers"]["custom-provider-orvel"]["models"];
  ASSERT_EQ(models.size(), 4u);
  EXPECT_EQ(models[0]["modelId"], "gpt-image-1");
  EXPECT_EQ(models[0]["nickname"], "gpt-image-1（生成类 · 走 chat 出片）");
  EXPECT_EQ(s["defaultChatModel"]["model"], "gpt-5");
}

TEST(ChatboxWriter, WritesIntoTheDataFolderThatHoldsTheConfig) {
  IsolatedHome env;
  env.scratch().dir("home/" ORVEL_TEST_ROAMING "/xyz.chatboxapp.app");
  env.scratch().file("home/" ORVEL_TEST_ROAMING "/xyz.chatboxapp.ce/config.json", R"({"settings": {"__version": 6}})");
  writeChatbox(env, stationParams(), "home/" ORVEL_TEST_ROAMING "/xyz.chatboxapp.ce/config.json");
}

TEST(ChatboxWriter, RefusesABrokenFileAndWritesNothing) {
  for (const char* file : {"{\"settings\": {},}", "[]"}) {
    IsolatedHome env;
    const std::string path = env.scratch().file(kConfig, file);
    Result<std::string> applied = applyClient(testing::clientRow("chatbox"), stationParams());
    ASSERT_FALSE(applied.ok()) << file;
    EXPECT_TRUE(testing::isError(applied.errorText(), "Chatbox config.json 不是合法 JSON：")) << file;
    EXPECT_EQ(testing::readText(path), file);
    EXPECT_FALSE(platform::fileExists(env.data())) << "no backup, no state";
  }
}

TEST(ChatboxWriter, WritingTwiceGivesTheSameTextAndCountsAsManaged) {
  IsolatedHome env;
  env.scratch().file(kConfig, R"({"settings": {"__version": 6, "customProviders": [{"id": "custom-provider-mine"}]}})");
  Result<FileMap> first = buildChatbox(env.home(), stationParams());
  ASSERT_TRUE(first.ok());
  testing::writeAll(*first);
  EXPECT_TRUE(chatboxManaged(env.home()));
  Result<FileMap> second = buildChatbox(env.home(), stationParams());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, *first);
  const Json providers = settingsOf(second->begin()->second)["customProviders"];
  ASSERT_EQ(providers.size(), 2u);
  EXPECT_EQ(providers[1]["id"], "custom-provider-orvel");
}

// Chatbox will use the provider and model of defaultChatModel: after a write they are
// ours; a later edit that picks another provider shows as not managed.
TEST(ChatboxReader, ManagedFollowsWhatChatboxWillUse) {
  const struct {
    const char* name;
    std::function<void(Json&)> edit;
    bool managed;
  } cases[] = {
      {"as written", [](Json&) {}, true},
      {"a built-in provider picked",
       [](Json& d) { d["settings"]["defaultChatModel"] = {{"provider", "openai"}, {"model", "gpt-4o"}}; }, false},
      {"our provider's key changed by hand",
       [](Json& d) { d["settings"]["providers"]["custom-provider-orvel"]["apiKey"] = ""; }, false},
      {"another path after our host",
       [](Json& d) { d["settings"]["providers"]["custom-provider-orvel"]["apiPath"] = "/other"; }, false},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    const Client& row = testing::clientRow("chatbox");
    ASSERT_TRUE(applyClient(row, stationParams()).ok()) << c.name;
    const std::string path = env.scratch().at(kConfig);
    Json doc = Json::parse(testing::readText(path));
    c.edit(doc);
    ASSERT_TRUE(platform::writeFileAtomic(path, doc.dump()).ok());
    EXPECT_TRUE(chatboxManaged(env.home())) << c.name << ": the marker stays";
    EXPECT_EQ(row.Managed(env.home()), c.managed) << c.name;
  }
}

}  // namespace
}  // namespace orvel
