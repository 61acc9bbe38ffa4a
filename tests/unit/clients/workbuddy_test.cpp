#include "clients/workbuddy.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "clients/clients.h"
#include "clients/managed.h"
#include "clients/note.h"
#include "formats/json.h"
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
using testing::item;
using testing::stationParams;

std::string modelsPath(const IsolatedHome& env) { return join(env.home(), ".workbuddy", "models.json"); }

Result<std::string> build(const IsolatedHome& env, const Params& p) {
  Result<FileMap> files = buildWorkBuddy(env.home(), p);
  if (!files) return files.error();
  EXPECT_EQ(files->size(), 1u);
  auto it = files->find(modelsPath(env));
  if (it == files->end()) return Error{"<not models.json of this home>"};
  return it->second;
}

Json parsed(const std::string& text) {
  Result<Json> doc = parseJSON(text);
  EXPECT_TRUE(doc.ok()) << text;
  return doc ? *doc : Json();
}

// Two models: the chosen chat model and a video model, with the page's rate texts.
Params twoModels() {
  Params p = stationParams();
  p.Models = {"gpt-5", "veo-3"};
  p.Rates = {{"gpt-5", "x1.25"}, {"veo-3", "x3"}};
  return p;
}

TEST(WorkBuddyWriter, CreatesAnArrayFromNothing) {
  IsolatedHome env;
  Result<std::string> text = build(env, twoModels());
  ASSERT_TRUE(text.ok()) << text.errorText();
  EXPECT_EQ(*text,
            "[\n"
            "  {\n"
            "    \"apiKey\": \"sk-test\",\n"
            "    \"contextLength\": 200000,\n"
            "    \"credits\": \"x1.25\",\n"
            "    \"disabled\": false,\n"
            "    \"id\": \"gpt-5\",\n"
            "    \"maxInputTokens\": 200000,\n"
            "    \"name\": \"Orvel\",\n"
            "    \"supportsImages\": true,\n"
            "    \"supportsToolCall\": true,\n"
            "    \"url\": \"https://relay.example.com/v1/chat/completions\",\n"
            "    \"useCustomProtocol\": false,\n"
            "    \"vendor\": \"orvel\"\n"
            "  },\n"
            "  {\n"
            "    \"apiKey\": \"sk-test\",\n"
            "    \"contextLength\": 1000000,\n"
            "    \"credits\": \"x3\",\n"
            "    \"disabled\": false,\n"
            "    \"id\": \"veo-3\",\n"
            "    \"maxInputTokens\": 1000000,\n"
            "    \"name\": \"Orvel\",\n"
            "    \"supportsToolCall\": true,\n"
            "    \"url\": \"https://relay.example.com/v1/chat/completions\",\n"
            "    \"useCustomProtocol\": false,\n"
            "    \"vendor\": \"orvel\"\n"
            "  }\n"
            "]\n");
}

// An entry of ours as an earlier write left it, with `id` and an extra key given.
Json ours(const std::string& id, Json extra = Json::object()) {
  Json e = {{"id", id}, {"vendor", "orvel"}, {"name", "Orvel"}, {"apiKey", "sk-old"}};
  e.update(extra);
  return e;
}

TEST(WorkBuddyWriter, KeepsTheUsersEntriesAndRefillsOurs) {
  const Json mine = {{"id", "deepseek-chat"}, {"vendor", "deepseek"}, {"apiKey", "sk-ds"},
                     {"url", "https://api.deepseek.com/v1/chat/completions"}};
  const Json capitalO = {{"id", "qwen-max"}, {"vendor", "Orvel"}};
  const struct {
    const char* what;
    Json before;
    // The ids in the written list, in order, and what else must hold.
    std::vector<std::string> ids;
    std::function<void(const Json& doc, const Json& list)> check;
  } cases[] = {
      {"an array: the user's entries first, non-objects dropped, a stale entry of ours gone",
       Json::array({ours("old-model"), mine, 42, capitalO}),
       {"deepseek-chat", "qwen-max", "gpt-5", "veo-3"},
       [&](const Json&, const Json& list) {
         EXPECT_EQ(list[0], mine);
         EXPECT_EQ(list[1], capitalO) << "vendor Orvel is not ours";
       }},
      {"an object: other keys stay, models becomes the user's then ours",
       Json{{"models", Json::array({ours("gpt-5"), mine})}, {"theme", "dark"}, {"availableModels", Json::array()}},
       {"deepseek-chat", "gpt-5", "veo-3"},
       [](const Json& doc, const Json&) {
         EXPECT_EQ(doc["theme"], "dark");
         EXPECT_EQ(doc["availableModels"], Json::array()) << "an empty list limits nothing";
       }},
      {"ours stored with the prefix: reused under the bare id, the client's own key kept",
       Json::array({ours("custom-local:gpt-5", {{"lastUsedAt", 1718000000}, {"credits", "stale"}})}),
       {"gpt-5", "veo-3"},
       [](const Json&, const Json& list) {
         EXPECT_EQ(list[0]["id"], "gpt-5");
         EXPECT_EQ(list[0]["lastUsedAt"], 1718000000);
         EXPECT_EQ(list[0]["apiKey"], "sk-test");
         EXPECT_EQ(list[0]["credits"], "x1.25");
       }},
      {"two entries of ours for one model: the first is reused, the second goes",
       Json::array({ours("gpt-5", {{"tag", "first"}}), ours("custom-local:gpt-5", {{"tag", "second"}})}),
       {"gpt-5", "veo-3"},
       [](const Json&, const Json& list) { EXPECT_EQ(list[0]["tag"], "first"); }},
      {"availableModels: selected models appended bare after the existing ones",
       Json{{"models", Json::array()}, {"availableModels", Json::array({"deepseek-chat", "custom-local:gpt-5", 7})}},
       {"gpt-5", "veo-3"},
       [](const Json& doc, const Json&) {
         EXPECT_EQ(doc["availableModels"], Json::array({"deepseek-chat", "custom-local:gpt-5", 7, "veo-3"}));
       }},
      {"an object without models gets them; a non-array availableModels is left alone",
       Json{{"availableModels", "all"}}, {"gpt-5", "veo-3"},
       [](const Json& doc, const Json&) { EXPECT_EQ(doc["availableModels"], "all"); }},
      {"null counts as no models", Json(nullptr), {"gpt-5", "veo-3"},
       [](const Json& doc, const Json&) { EXPECT_TRUE(doc.is_array()); }},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    env.scratch().file("home/.workbuddy/models.json", c.before.dump(2));
    Result<std::string> text = build(env, twoModels());
    ASSERT_TRUE(text.ok()) << c.what << ": " << text.errorText();
    const Json doc = parsed(*text);
    const Json& list = doc.is_array() ? doc : doc["models"];
    std::vector<std::string> ids;
    for (const Json& e : list) ids.push_back(e.value("id", "<no id>"));
    EXPECT_EQ(ids, c.ids) << c.what;
    for (const Json& e : list) {
      if (e.value("vendor", "") == "orvel") {
        EXPECT_EQ(e["apiKey"], "sk-test") << c.what;
      }
    }
    c.check(doc, list);
  }
}

TEST(WorkBuddyWriter, RefusesWithoutWriting) {
  const struct {
    const char* file;
    const char* error;  // the whole text, or its start when it ends with "："
  } cases[] = {
      {"[{\"id\": \"custom-local:veo-3\", \"vendor\": \"google\"}]",
       "WorkBuddy 里已有同名自定义模型 custom-local:veo-3，请先在 WorkBuddy 里改名"},
      {"{\"models\": [{\"id\": \"gpt-5\", \"vendor\": \"Orvel\"}, {\"id\": \"veo-3\"}]}",
       "WorkBuddy 里已有同名自定义模型 gpt-5，请先在 WorkBuddy 里改名"},
      {"[{\"id\": \"gpt-5\", \"vendor\": \"orvel\"},]", "WorkBuddy models.json 不是合法 JSON："},
      {"// mine\n[]", "WorkBuddy models.json 不是合法 JSON："},
      {"\"gpt-5\"", "WorkBuddy models.json 不是合法 JSON：顶层既不是数组也不是对象"},
  };
  const Client row = allClients()[7];
  ASSERT_EQ(row.ID, "workbuddy");
  for (const auto& c : cases) {
    IsolatedHome env;
    const std::string path = env.scratch().file("home/.workbuddy/models.json", c.file);
    Result<std::string> applied = applyClient(row, twoModels());
    ASSERT_FALSE(applied.ok()) << c.file;
    EXPECT_TRUE(testing::isError(applied.errorText(), c.error));
    EXPECT_EQ(*platform::readFile(path), c.file);
    EXPECT_FALSE(platform::fileExists(env.data())) << "no backup, no state";
  }
}

TEST(WorkBuddyWriter, CapabilityKeysFollowTheCatalogue) {
  const struct {
    const char* what;
    std::optional<catalogItem> item;  // nullopt: the catalogue does not list the model
    Json want;                        // the capability keys afterwards
  } cases[] = {
      {"not in the catalogue: an old entry's keys stay", std::nullopt,
       {{"supportsReasoning", true}, {"maxOutputTokens", 1}}},
      {"limits, reasoning with efforts, only reasoning",
       item([](catalogItem& i) {
         i.ContextLength = 128000;
         i.MaxAllowedSize = 100000;
         i.MaxOutAvailable = 0;
         i.MaxOutputTokens = 8192;
         i.SupportsReasoning = true;
         i.OnlyReasoning = true;
         i.ReasoningEfforts = {"low", "high"};
         i.SupportsImages = false;
       }),
       {{"supportsReasoning", true},
        {"onlyReasoning", true},
        {"reasoning", {{"defaultEffort", "high"}, {"supportedEfforts", {"low", "high"}}, {"canDisableThinking", false}}},
        {"supportsImages", false},
        {"maxInputTokens", 100000},
        {"contextLength", 128000},
        {"maxAllowedSize", 100000},
        {"maxOutputTokens", 8192}}},
      {"only_reasoning without reasoning, efforts without reasoning: nothing",
       item([](catalogItem& i) {
         i.OnlyReasoning = true;
         i.ReasoningEfforts = {"low"};
         i.MaxOutAvailable = 4096;
         i.MaxOutputTokens = 8192;
       }),
       {{"maxOutputTokens", 4096}}},
      {"reasoning without efforts: no reasoning object",
       item([](catalogItem& i) { i.SupportsReasoning = true; }), {{"supportsReasoning", true}}},
      {"a video model: a million in, no output limit, its flags kept",
       item([](catalogItem& i) {
         i.Type = " Video ";
         i.MaxOutputTokens = 100;
         i.MaxAllowedSize = 5;
         i.SupportsVideo = true;
         i.SupportsImages = true;
         i.SupportsReasoning = true;
         i.DefaultEffort = "medium";
       }),
       {{"maxInputTokens", 1000000},
        {"contextLength", 1000000},
        {"supportsVideos", true},
        {"supportsImages", true},
        {"supportsReasoning", true},
        {"reasoning", {{"defaultEffort", "medium"}}}}},
  };
  const std::vector<std::string> capabilityKeys = {
      "supportsReasoning", "onlyReasoning", "reasoning",     "supportsImages", "supportsVideos",
      "maxInputTokens",    "contextLength", "maxAllowedSize", "maxOutputTokens"};
  for (const auto& c : cases) {
    Params p;
    if (c.item) p.Catalog = {*c.item};
    // An old entry of ours with every capability key set, and a key of the client's.
    Json entry = {{"supportsReasoning", true}, {"onlyReasoning", true}, {"reasoning", {{"x", 1}}},
                  {"supportsImages", true},    {"supportsVideos", false}, {"maxInputTokens", 1},
                  {"contextLength", 1},        {"maxAllowedSize", 1},     {"maxOutputTokens", 1},
                  {"pinned", true}};
    if (!c.item) entry = {{"supportsReasoning", true}, {"maxOutputTokens", 1}, {"pinned", true}};
    fillWorkBuddyModel(entry, "m", p);
    Json got = Json::object();
    for (const std::string& key : capabilityKeys)
      if (entry.contains(key)) got[key] = entry[key];
    EXPECT_EQ(got, c.want) << c.what;
    EXPECT_EQ(entry["pinned"], true) << c.what;
    EXPECT_FALSE(entry.contains("credits")) << c.what << ": no rate text, no credits";
  }
}

TEST(WorkBuddyWriter, WritingTwiceGivesTheSameTextAndCountsAsManaged) {
  IsolatedHome env;
  env.scratch().file("home/.workbuddy/models.json",
                     "{\"models\": [{\"id\": \"mine\", \"vendor\": \"x\"}], \"availableModels\": [\"mine\"]}");
  EXPECT_FALSE(workbuddyManaged(env.home()));
  Result<FileMap> first = buildWorkBuddy(env.home(), stationParams());
  ASSERT_TRUE(first.ok()) << first.errorText();
  testing::writeAll(*first);
  EXPECT_TRUE(workbuddyManaged(env.home()));
  Result<FileMap> second = buildWorkBuddy(env.home(), stationParams());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(parsed(first->begin()->second)["availableModels"],
            Json::array({"mine", "gpt-5", "claude-sonnet-4", "veo-3", "gpt-image-1"}));
}

// Folders given as variables (not through ORVEL_ONBOARD_HOME) are only followed for
// the real profile, so these cases point the profile itself at the scratch home.
struct RealProfile {
  explicit RealProfile(IsolatedHome& env) {
    env.env().set("ORVEL_ONBOARD_HOME", std::nullopt);
    env.env().set("HOME", env.home());
    env.env().set("USERPROFILE", env.home());
  }
};

// Two rows never own one file: when WorkBuddy's models.json is CodeBuddy's as well,
// the CodeBuddy row writes it and the WorkBuddy row refuses, is never managed and says
// why in the scan; with a folder of its own WorkBuddy writes as usual.
TEST(WorkBuddyRow, AModelsFileSharedWithCodeBuddyBelongsToCodeBuddy) {
  const struct {
    const char* name;
    std::vector<std::pair<const char*, const char*>> vars;  // value "@x": scratch folder x
    const char* variable;  // named in the refusal; "" when WorkBuddy has its own file
  } cases[] = {
      {"CODEBUDDY_CONFIG_DIR alone", {{"CODEBUDDY_CONFIG_DIR", "@cb"}}, "CODEBUDDY_CONFIG_DIR"},
      {"both variables, one folder",
       {{"CODEBUDDY_CONFIG_DIR", "@cb"}, {"WORKBUDDY_CONFIG_DIR", "@cb/"}}, "WORKBUDDY_CONFIG_DIR"},
      {"WorkBuddy folder name .codebuddy", {{"WORKBUDDY_DATA_FOLDER_NAME", ".codebuddy"}},
       "WORKBUDDY_DATA_FOLDER_NAME"},
      // CodeBuddy reads WORKBUDDY_CONFIG_DIR first, so two folders are the defaults alone.
      {"each its own folder", {}, ""},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    RealProfile profile(env);
    for (const auto& [name, value] : c.vars) {
      std::string v = value;
      if (v.starts_with("@")) {
        const bool slash = v.ends_with("/");  // a trailing slash names the same folder
        v = env.scratch().dir(v.substr(1, v.size() - 1 - (slash ? 1 : 0))) + (slash ? "/" : "");
      }
      env.env().set(name, v);
    }
    const Client& work = testing::clientRow("workbuddy");
    const Client& code = testing::clientRow("codebuddy");
    const std::string shared = code.Paths(env.home()).front();
    env.scratch().dir("home/.workbuddy");  // WorkBuddy installed

    Result<std::string> codeWrite = applyClient(code, stationParams());
    ASSERT_TRUE(codeWrite.ok()) << c.name << ": " << codeWrite.errorText();
    const std::string afterCode = testing::readText(shared);
    Result<std::string> workWrite = applyClient(work, stationParams());
    if (std::string(c.variable).empty()) {
      EXPECT_TRUE(workWrite.ok()) << c.name << ": " << workWrite.errorText();
      EXPECT_TRUE(work.Managed(env.home())) << c.name;
      EXPECT_EQ(scanNote("workbuddy", env.home()), "") << c.name;
      EXPECT_EQ(testing::readText(shared), afterCode) << c.name;
      continue;
    }
    ASSERT_FALSE(workWrite.ok()) << c.name;
    EXPECT_NE(workWrite.errorText().find(shared), std::string::npos) << workWrite.errorText();
    EXPECT_NE(workWrite.errorText().find(std::string("环境变量 ") + c.variable), std::string::npos)
        << workWrite.errorText();
    EXPECT_NE(workWrite.errorText().find("由 CodeBuddy 一行写入和管理"), std::string::npos);
    EXPECT_EQ(testing::readText(shared), afterCode) << c.name << ": the file is CodeBuddy's alone";
    EXPECT_TRUE(code.Managed(env.home())) << c.name;
    EXPECT_FALSE(work.Managed(env.home())) << c.name;
    EXPECT_EQ(scanNote("workbuddy", env.home()), workWrite.errorText()) << c.name;
    EXPECT_TRUE(work.Build(env.home(), stationParams()).errorText() == workWrite.errorText());
  }
}

// WorkBuddy offers the first entry of a model id, unless disabled or left off a
// non-empty availableModels: a later edit that hides ours shows as not managed.
TEST(WorkBuddyReader, ManagedFollowsWhatWorkBuddyWillUse) {
  const struct {
    const char* name;
    std::function<void(Json&)> edit;
    bool managed;
  } cases[] = {
      {"as written", [](Json&) {}, true},
      {"ours switched off", [](Json& d) { d[0]["disabled"] = true; }, false},
      {"a user's entry for the same model put first",
       [](Json& d) {
         d.insert(d.begin(), Json{{"id", "custom-local:gpt-5"}, {"url", "https://o.example/v1/chat/completions"}});
       },
       false},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    const Client& row = testing::clientRow("workbuddy");
    ASSERT_TRUE(applyClient(row, stationParams()).ok()) << c.name;
    const std::string path = modelsPath(env);
    Json doc = Json::parse(testing::readText(path));
    ASSERT_TRUE(doc.is_array());
    c.edit(doc);
    ASSERT_TRUE(platform::writeFileAtomic(path, doc.dump()).ok());
    EXPECT_TRUE(workbuddyManaged(env.home())) << c.name << ": the marker stays";
    EXPECT_EQ(row.Managed(env.home()), c.managed) << c.name;
  }
}

}  // namespace
}  // namespace orvel
