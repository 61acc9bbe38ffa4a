#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "clients/clients.h"
#include "clients/managed.h"
#include "formats/json.h"
#include "platform/platform.h"
#include "store/apply.h"
#include "support/scratch.h"
#include "writers/station.h"
#include "writers/writers.h"

namespace orvel {
namespace {

using platform::join;
using testing::IsolatedHome;
using testing::item;
using testing::stationParams;

std::string build(const IsolatedHome& env, const Params& p = stationParams()) {
  Result<FileMap> files = buildCodeBuddy(env.home(), p);
  EXPECT_TRUE(files.ok()) << files.errorText();
  if (!files) return "";
  EXPECT_EQ(files->size(), 2u);  // models.json and settings.json
  auto it = files->find(join(env.home(), ".codebuddy", "models.json"));
  return it == files->end() ? std::string("<not models.json of this home>") : it->second;
}

TEST(CodeBuddyWriter, CreatesAnObjectFromNothing) {
  IsolatedHome env;
  Params p = stationParams();
  p.Models = {"gpt-5", "veo-3"};
  p.Catalog[0].SupportsToolCall = true;
  p.Catalog[0].MaxOutAvailable = 0;
  p.Catalog[0].MaxOutputTokens = 65536;
  p.Catalog[0].SupportsReasoning = true;
  EXPECT_EQ(build(env, p),
            "{\n"
            "  \"models\": [\n"
            "    {\n"
            "      \"apiKey\": \"sk-test\",\n"
            "      \"id\": \"gpt-5\",\n"
            "      \"maxInputTokens\": 200000,\n"
            "      \"maxOutputTokens\": 65536,\n"
            "      \"name\": \"gpt-5\",\n"
            "      \"supportsImages\": true,\n"
            "      \"supportsReasoning\": true,\n"
            "      \"supportsToolCall\": true,\n"
            "      \"url\": \"https://relay.example.com/v1/chat/completions\",\n"
            "      \"vendor\": \"Orvel\"\n"
            "    },\n"
            "    {\n"
            "      \"apiKey\": \"sk-test\",\n"
            "      \"id\": \"veo-3\",\n"
            "      \"maxInputTokens\": 1000000,\n"
            "      \"name\": \"veo-3（生成类 · 走 chat 出片）\",\n"
            "      \"supportsImages\": false,\n"
            "      \"supportsToolCall\": false,\n"
            "      \"url\": \"https://relay.example.com/v1/chat/completions\",\n"
            "      \"vendor\": \"Orvel\"\n"
            "    }\n"
            "  ]\n"
            "}\n");
}

TEST(CodeBuddyWriter, KeepsTheUsersEntries) {
  const Json mine = {{"id", "gpt-5"}, {"name", "My GPT"}, {"vendor", "OpenAI"}, {"apiKey", "sk-mine"},
                     {"url", "https://api.openai.com/v1/chat/completions"}, {"temperature", 0.7}};
  const Json lowerCase = {{"id", "deepseek-chat"}, {"vendor", "orvel"}};
  const Json oldOurs = {{"id", "claude-sonnet-4"}, {"vendor", "Orvel"}, {"relatedModels", {{"lite", "x"}}}};
  const struct {
    const char* what;
    Json before;
    std::vector<std::string> ids;  // the written entries' ids in order
    Json others;                   // the document without `models`
  } cases[] = {
      {"an object: the user's entries first, same id kept beside ours; availableModels gains ours",
       Json{{"models", Json::array({oldOurs, mine, "junk", lowerCase})}, {"availableModels", Json::array({"gpt-5", 3})}},
       {"gpt-5", "deepseek-chat", "gpt-5", "claude-sonnet-4", "veo-3", "gpt-image-1"},
       {{"availableModels", Json::array({"gpt-5", 3, "claude-sonnet-4", "veo-3", "gpt-image-1"})}}},
      {"an empty availableModels limits nothing and stays empty",
       Json{{"models", Json::array({mine})}, {"availableModels", Json::array()}, {"theme", "dark"}},
       {"gpt-5", "gpt-5", "claude-sonnet-4", "veo-3", "gpt-image-1"},
       {{"availableModels", Json::array()}, {"theme", "dark"}}},
      {"a bare array becomes the documented object",
       Json::array({mine, oldOurs}),
       {"gpt-5", "gpt-5", "claude-sonnet-4", "veo-3", "gpt-image-1"}, Json::object()},
      {"a lone value becomes an object holding only models", Json(12),
       {"gpt-5", "claude-sonnet-4", "veo-3", "gpt-image-1"}, Json::object()},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    env.scratch().file("home/.codebuddy/models.json", c.before.dump(2));
    Result<Json> doc = parseJSON(build(env));
    ASSERT_TRUE(doc.ok()) << c.what;
    ASSERT_TRUE(doc->is_object()) << c.what;
    std::vector<std::string> ids;
    for (const Json& e : (*doc)["models"]) ids.push_back(e.value("id", "<no id>"));
    EXPECT_EQ(ids, c.ids) << c.what;
    for (const Json& e : (*doc)["models"]) {
      if (e == mine || e == lowerCase) continue;
      EXPECT_EQ(e["vendor"], "Orvel") << c.what;
      EXPECT_FALSE(e.contains("relatedModels")) << c.what << ": ours are rebuilt, not reused";
    }
    Json others = *doc;
    others.erase("models");
    EXPECT_EQ(others, c.others) << c.what;
  }
}

TEST(CodeBuddyWriter, LimitsAndFlagsFollowTheCatalogue) {
  const Json fixed = {{"id", "m"}, {"name", "m"}, {"vendor", "Orvel"}, {"apiKey", "sk-test"},
                      {"url", "https://relay.example.com/v1/chat/completions"}};
  const struct {
    const char* what;
    std::optional<catalogItem> item;
    Json want;  // the keys beyond the five fixed ones
  } cases[] = {
      {"not in the catalogue", std::nullopt, Json::object()},
      {"no tool-call flag: no supportsToolCall; reasoning false: no supportsReasoning",
       item([](catalogItem& i) {
         i.SupportsReasoning = false;
         i.SupportsImages = false;
         i.ContextLength = 64000;
       }),
       {{"supportsImages", false}, {"maxInputTokens", 64000}}},
      {"max_allowed_size before context_length; granted output first",
       item([](catalogItem& i) {
         i.MaxAllowedSize = 50000;
         i.ContextLength = 64000;
         i.MaxOutAvailable = 4000;
         i.MaxOutputTokens = 8000;
         i.SupportsToolCall = false;
       }),
       {{"maxInputTokens", 50000}, {"maxOutputTokens", 4000}, {"supportsToolCall", false}}},
      {"an image model",
       item([](catalogItem& i) {
         i.Type = "image";
         i.SupportsReasoning = true;
         i.MaxOutputTokens = 10;
         i.SupportsImages = true;
       }),
       {{"maxInputTokens", 1000000}, {"supportsToolCall", false}, {"supportsImages", false}}},
  };
  for (const auto& c : cases) {
    Params p = stationParams("m");
    p.Models = {"m"};
    p.Catalog.clear();
    if (c.item) p.Catalog = {*c.item};
    IsolatedHome env;
    Result<Json> doc = parseJSON(build(env, p));
    ASSERT_TRUE(doc.ok()) << c.what;
    Json want = fixed;
    want.update(c.want);
    if (c.item && c.item->IsMedia()) want["name"] = "m（生成类 · 走 chat 出片）";
    EXPECT_EQ((*doc)["models"], Json::array({want})) << c.what;
  }
}

TEST(CodeBuddyWriter, RefusesABrokenFileWithoutWriting) {
  const Client row = allClients()[15];
  ASSERT_EQ(row.ID, "codebuddy");
  for (const char* file : {"{\"models\": [],}", "// mine\n{\"models\": []}"}) {
    IsolatedHome env;
    const std::string path = env.scratch().file("home/.codebuddy/models.json", file);
    Result<std::string> applied = applyClient(row, stationParams());
    ASSERT_FALSE(applied.ok()) << file;
    EXPECT_TRUE(testing::isError(applied.errorText(), "CodeBuddy models.json 不是合法 JSON："));
    EXPECT_EQ(*platform::readFile(path), file);
    EXPECT_FALSE(platform::fileExists(env.data())) << "no backup, no state";
  }
}

TEST(CodeBuddyWriter, WritingTwiceGivesTheSameTextAndCountsAsManaged) {
  IsolatedHome env;
  env.scratch().file("home/.codebuddy/models.json", "[{\"id\": \"mine\", \"vendor\": \"x\"}]");
  Result<FileMap> first = buildCodeBuddy(env.home(), stationParams());
  ASSERT_TRUE(first.ok());
  testing::writeAll(*first);
  EXPECT_TRUE(codebuddyManaged(env.home()));
  Result<FileMap> second = buildCodeBuddy(env.home(), stationParams());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, *first);
}

TEST(CodeBuddyWriter, FollowsTheFolderCodeBuddyIsToldToUse) {
  IsolatedHome env;
  const std::string elsewhere = env.scratch().dir("cb-config");
  env.env().set("ORVEL_ONBOARD_HOME", std::nullopt);
  env.env().set("CODEBUDDY_CONFIG_DIR", elsewhere);
  Result<FileMap> files = buildCodeBuddy(env.home(), stationParams());
  ASSERT_TRUE(files.ok());
  EXPECT_EQ(files->begin()->first, join(elsewhere, "models.json"));
  EXPECT_EQ(allClients()[15].Paths(env.home()),
            (std::vector<std::string>{join(elsewhere, "models.json"), join(elsewhere, "settings.json")}));
}

// What CodeBuddy will use, judged before the write: each starting home gets a write
// CodeBuddy will use (our model its default, shown as managed) or a refusal naming the
// setting that wins, with nothing written.
TEST(CodeBuddyReader, WritesOnlyWhatCodeBuddyWillUse) {
  const char* kVariables[] = {"CODEBUDDY_MODEL",          "CODEBUDDY_BASE_URL", "CODEBUDDY_API_KEY", "CODEBUDDY_AUTH_TOKEN",
                              "CODEBUDDY_CUSTOM_HEADERS", "ACC_USER_ID",        "WORKBUDDY_CONFIG_DIR"};
  const struct {
    const char* name;
    const char* models;    // models.json, "" for none
    const char* settings;  // settings.json, "" for none
    std::vector<std::pair<const char*, const char*>> env;
    const char* refused;  // part of the refusal, "" for a write
  } cases[] = {
      {"empty home", "", "", {}, ""},
      {"the user's own model as the default, other settings",
       R"({"models": [{"id": "hy3", "vendor": "CloudBase", "url": "https://cb.example/v1/chat/completions", "apiKey": "sk-cb"}],
           "availableModels": ["hy3"]})",
       R"({"model": "hy3", "language": "English", "env": {"DEBUG": "1"}})", {}, ""},
      {"the user's entry with the same id as ours",
       R"({"models": [{"id": "gpt-5", "vendor": "OpenAI", "url": "https://api.other.example/v1/chat/completions", "apiKey": "sk-mine"}]})",
       "", {}, "models.json 里 id 为 gpt-5 的另一个模型条目 会覆盖这次写入（CodeBuddy 会用它作为中转站地址）"},
      {"CODEBUDDY_MODEL in the environment", "", "", {{"CODEBUDDY_MODEL", "claude-sonnet-4"}},
       "环境变量 CODEBUDDY_MODEL 会覆盖这次写入（CodeBuddy 会用它作为默认模型）"},
      // Tried with the client: none of these replaces the entry's address or key.
      {"CODEBUDDY_BASE_URL in settings.json's env", "", R"({"env": {"CODEBUDDY_BASE_URL": "https://other.example"}})", {}, ""},
      {"an apiKeyHelper", "", R"({"apiKeyHelper": "/bin/key.sh"})", {}, ""},
      {"CODEBUDDY_AUTH_TOKEN in the environment", "", "", {{"CODEBUDDY_AUTH_TOKEN", "sk-other"}}, ""},
      {"an Authorization header in CODEBUDDY_CUSTOM_HEADERS", "", "",
       {{"CODEBUDDY_CUSTOM_HEADERS", "authorization: Bearer sk-old\nx-api-key: sk-old"}}, ""},
      // ...but these go along beside our key.
      {"CODEBUDDY_API_KEY in the environment", "", "", {{"CODEBUDDY_API_KEY", "sk-other-0123456789"}},
       "环境变量 CODEBUDDY_API_KEY（它的末 8 位会作为 X-User-Id 请求头发出） 中您的其他凭据"},
      {"CODEBUDDY_API_KEY with a user id of its own", "", R"({"env": {"ACC_USER_ID": "me"}})",
       {{"CODEBUDDY_API_KEY", "sk-other-0123456789"}}, ""},
      {"a token header in CODEBUDDY_CUSTOM_HEADERS", "", R"({"env": {"CODEBUDDY_CUSTOM_HEADERS": "X-Team: red\nX-Foo-Token: t"}})",
       {}, "settings.json 里 env 的 CODEBUDDY_CUSTOM_HEADERS 的 X-Foo-Token 头"},
      {"models.json moved by WORKBUDDY_CONFIG_DIR", "", "", {{"WORKBUDDY_CONFIG_DIR", "/elsewhere"}},
       "环境变量 WORKBUDDY_CONFIG_DIR 会覆盖这次写入"},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    for (const char* name : kVariables) env.env().set(name, std::nullopt);
    for (const auto& [name, value] : c.env) env.env().set(name, value);
    const std::string models = join(env.home(), ".codebuddy", "models.json");
    const std::string settings = join(env.home(), ".codebuddy", "settings.json");
    if (*c.models) env.scratch().file("home/.codebuddy/models.json", c.models);
    if (*c.settings) env.scratch().file("home/.codebuddy/settings.json", c.settings);
    const Client row = allClients()[15];
    ASSERT_EQ(row.ID, "codebuddy");
    Result<std::string> applied = applyClient(row, stationParams());
    if (!*c.refused) {
      ASSERT_TRUE(applied.ok()) << c.name << ": " << applied.errorText();
      EXPECT_TRUE(row.Managed(env.home())) << c.name;
      const Json written = Json::parse(testing::readText(settings));
      EXPECT_EQ(written["model"], "gpt-5") << c.name;
      if (*c.settings) {
        // Every other setting of the user's stays.
        const Json before = Json::parse(c.settings);
        for (const auto& [name, value] : before.items()) {
          if (name != "model") {
            EXPECT_EQ(written.value(name, Json()), value) << c.name << ": " << name;
          }
        }
      }
      continue;
    }
    ASSERT_FALSE(applied.ok()) << c.name;
    EXPECT_NE(applied.errorText().find(c.refused), std::string::npos) << applied.errorText();
    EXPECT_EQ(applied.errorText().find("sk-"), std::string::npos) << applied.errorText();
    EXPECT_EQ(testing::readText(models), *c.models ? c.models : "<missing>") << c.name;
    EXPECT_EQ(testing::readText(settings), *c.settings ? c.settings : "<missing>") << c.name;
    EXPECT_FALSE(platform::fileExists(env.data())) << c.name << ": no backup, no state";
  }
}

// A later edit that makes CodeBuddy use something else shows as not managed.
TEST(CodeBuddyReader, AnEditThatOverridesUsIsNotManaged) {
  IsolatedHome env;
  for (const char* name : {"CODEBUDDY_MODEL", "CODEBUDDY_BASE_URL", "CODEBUDDY_API_KEY", "CODEBUDDY_CUSTOM_HEADERS",
                           "ACC_USER_ID", "WORKBUDDY_CONFIG_DIR"})
    env.env().set(name, std::nullopt);
  const Client row = allClients()[15];
  ASSERT_TRUE(applyClient(row, stationParams()).ok());
  ASSERT_TRUE(row.Managed(env.home()));
  const std::string settings = join(env.home(), ".codebuddy", "settings.json");
  ASSERT_TRUE(platform::writeFileAtomic(settings, R"({"model": "hy3"})").ok());
  EXPECT_TRUE(codebuddyManaged(env.home())) << "our entries are still there";
  EXPECT_FALSE(row.Managed(env.home()));
  ASSERT_TRUE(platform::writeFileAtomic(settings, R"({"model": "gpt-5", "env": {"CODEBUDDY_API_KEY": "sk-x"}})").ok());
  EXPECT_FALSE(row.Managed(env.home()));
  ASSERT_TRUE(platform::writeFileAtomic(settings, R"({"model": "gpt-5"})").ok());
  EXPECT_TRUE(row.Managed(env.home()));
  // The user's local settings win over settings.json.
  env.scratch().file("home/.codebuddy/settings.local.json", R"({"env": {"CODEBUDDY_MODEL": "hy3"}})");
  EXPECT_FALSE(row.Managed(env.home()));
}

}  // namespace
}  // namespace orvel
