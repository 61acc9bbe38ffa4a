#include "clients/zcode.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "clients/managed.h"
#include "clients/uses_table.h"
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

const char kConfig[] = "home/.zcode/v2/provider_config.json";

std::string writeZCode(const IsolatedHome& env, const Params& p = stationParams()) {
  Result<FileMap> files = buildZCode(env.home(), p);
  EXPECT_TRUE(files.ok()) << files.errorText();
  if (!files) return "";
  EXPECT_EQ(files->size(), 1u);
  auto it = files->find(env.scratch().at(kConfig));
  return it == files->end() ? "<not provider_config.json>" : it->second;
}

Json written(const IsolatedHome& env, const Params& p = stationParams()) {
  Result<Json> doc = parseJSON(writeZCode(env, p));
  EXPECT_TRUE(doc.ok());
  return doc ? *doc : Json();
}

// One text model with every number and a video model: small enough to spell out.
Params twoModels() {
  Params p = stationParams("gpt-5");
  p.Models = {"gpt-5", "veo-3"};
  p.Catalog[0].MaxOutAvailable = 32000;
  return p;
}

TEST(ZCodeWriter, CreatesTheFileFromNothing) {
  IsolatedHome env;
  EXPECT_EQ(writeZCode(env, twoModels()),
            "{\n"
            "  \"config\": {\n"
            "    \"defaultModelSelection\": {\n"
            "      \"modelId\": \"gpt-5\",\n"
            "      \"providerId\": \"orvel\"\n"
            "    },\n"
            "    \"modelConfigRules\": {\n"
            "      \"providerModelRules\": [\n"
            "        {\n"
            "          \"config\": {\n"
            "            \"optionSpecs\": {\n"
            "              \"maxOutputTokens\": {\n"
            "                \"max\": 32000\n"
            "              },\n"
            "              \"reasoningLevel\": {\n"
            "                \"values\": [\n"
            "                  \"low\",\n"
            "                  \"medium\",\n"
            "                  \"high\"\n"
            "                ]\n"
            "              }\n"
            "            },\n"
            "            \"properties\": {\n"
            "              \"contextWindow\": 200000,\n"
            "              \"inputFormat\": {\n"
            "                \"supportsImage\": true,\n"
            "                \"supportsText\": true\n"
            "              }\n"
            "            }\n"
            "          },\n"
            "          \"modelId\": \"gpt-5\",\n"
            "          \"providerId\": \"orvel\"\n"
            "        },\n"
            "        {\n"
            "          \"config\": {\n"
            "            \"optionSpecs\": {\n"
            "              \"reasoningLevel\": {\n"
            "                \"values\": [\n"
            "                  \"none\"\n"
            "                ]\n"
            "              }\n"
            "            },\n"
            "            \"properties\": {\n"
            "              \"contextWindow\": 1000000,\n"
            "              \"inputFormat\": {\n"
            "                \"supportsText\": true\n"
            "              }\n"
            "            }\n"
            "          },\n"
            "          \"modelId\": \"veo-3\",\n"
            "          \"providerId\": \"orvel\"\n"
            "        }\n"
            "      ]\n"
            "    },\n"
            "    \"providerConfigRules\": {\n"
            "      \"providerRules\": [\n"
            "        {\n"
            "          \"config\": {\n"
            "            \"access\": {\n"
            "              \"apiKey\": \"sk-test\",\n"
            "              \"type\": \"api-key\"\n"
            "            },\n"
            "            \"api\": {\n"
            "              \"baseUrl\": \"https://relay.example.com/v1\",\n"
            "              \"type\": \"openai-chat-completions\"\n"
            "            },\n"
            "            \"group\": \"standard-personal\",\n"
            "            \"modelOrder\": [\n"
            "              \"gpt-5\",\n"
            "              \"veo-3\"\n"
            "            ],\n"
            "            \"personalModelIds\": [\n"
            "              \"gpt-5\",\n"
            "              \"veo-3\"\n"
            "            ]\n"
            "          },\n"
            "          \"enabled\": true,\n"
            "          \"providerId\": \"orvel\",\n"
            "          \"providerName\": \"Orvel\"\n"
            "        }\n"
            "      ]\n"
            "    }\n"
            "  },\n"
            "  \"schemaVersion\": 1\n"
            "}\n");
}

TEST(ZCodeWriter, SchemaVersion) {
  const struct {
    const char* file;
    bool accepted;
  } cases[] = {
      {R"({"schemaVersion": 1})", true},   {R"({"schemaVersion": 1.0})", true},
      {R"({"schemaVersion": "1"})", true}, {R"({"schemaVersion": null})", true},
      {R"({"theme": "dark"})", true},      {R"({"schemaVersion": 2})", false},
      {R"({"schemaVersion": 0})", false},  {R"({"schemaVersion": 1.5})", false},
      {R"({"schemaVersion": -1})", false},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    const std::string path = env.scratch().file(kConfig, c.file);
    if (c.accepted) {
      const Json version = written(env)["schemaVersion"];
      EXPECT_TRUE(version.is_number_integer()) << c.file;
      EXPECT_EQ(version, 1) << c.file;
      continue;
    }
    Result<std::string> applied = applyClient(testing::clientRow("zcode"), stationParams());
    ASSERT_FALSE(applied.ok()) << c.file;
    EXPECT_EQ(applied.errorText(), "ZCode provider_config.json 的 schemaVersion 不受支持");
    EXPECT_EQ(testing::readText(path), c.file);
    EXPECT_FALSE(platform::fileExists(env.data())) << "no backup, no state";
  }
}

TEST(ZCodeWriter, ProviderRuleTakesThePlaceOfOursOrGoesLast) {
  const Json a = {{"providerId", "a"}, {"enabled", true}};
  const Json b = {{"providerId", "b"}};
  const Json oursOld = {{"providerId", "orvel"}, {"providerName", "old"}, {"clientKey", 1}};
  const struct {
    const char* name;
    Json rules;                     // the file's providerRules
    std::vector<Json> wantOthers;   // what stands around the new rule, in order
    std::size_t wantPlace;          // where the new rule stands
  } cases[] = {
      {"A, ours, B", {a, oursOld, b}, {a, b}, 1},
      {"A, B", {a, b}, {a, b}, 2},
      {"ours, A, ours, B: the last place, capped", {oursOld, a, oursOld, b}, {a, b}, 2},
      {"not an array", "x", {}, 0},
      {"non-objects stay", {"text", 3, oursOld}, {"text", 3}, 2},
      {"a providerId that is not the text", {{{"providerId", Json::array({"orvel"})}}}, {{{"providerId", Json::array({"orvel"})}}}, 1},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    env.scratch().file(kConfig, Json{{"config", {{"providerConfigRules", {{"providerRules", c.rules}}}}}}.dump());
    const Json rules = written(env)["config"]["providerConfigRules"]["providerRules"];
    ASSERT_EQ(rules.size(), c.wantOthers.size() + 1) << c.name;
    std::vector<Json> others;
    for (std::size_t i = 0; i < rules.size(); ++i) {
      if (i == c.wantPlace) {
        EXPECT_EQ(rules[i]["providerId"], "orvel") << c.name;
        EXPECT_EQ(rules[i]["providerName"], "Orvel") << c.name;
        EXPECT_FALSE(rules[i].contains("clientKey")) << c.name << ": the rule is replaced whole";
      } else {
        others.push_back(rules[i]);
      }
    }
    EXPECT_EQ(others, c.wantOthers) << c.name;
  }
}

TEST(ZCodeWriter, ProviderOrderAndDefaultSelection) {
  IsolatedHome env;
  env.scratch().file(kConfig, R"({"config": {"providerOrder": ["zhipu", "openrouter"],
    "defaultModelSelection": {"providerId": "zhipu", "modelId": "glm-4.6", "extra": 1}}})");
  const Json first = written(env, stationParams("veo-3"));
  EXPECT_EQ(first["config"]["providerOrder"], Json::parse(R"(["zhipu", "openrouter", "orvel"])"));
  EXPECT_EQ(first["config"]["defaultModelSelection"], Json::parse(R"({"providerId": "orvel", "modelId": "veo-3"})"));
  testing::writeAll(*buildZCode(env.home(), stationParams()));
  EXPECT_EQ(written(env)["config"]["providerOrder"], Json::parse(R"(["zhipu", "openrouter", "orvel"])"));

  IsolatedHome other;
  other.scratch().file(kConfig, R"({"config": {"providerOrder": "zhipu"}})");
  EXPECT_EQ(written(other)["config"]["providerOrder"], "zhipu");
}

TEST(ZCodeWriter, ReasoningLevels) {
  using L = std::vector<std::string>;
  const struct {
    const char* name;
    catalogItem item;
    L want;
  } cases[] = {
      {"efforts as given", item([](catalogItem& i) { i.ReasoningEfforts = {"none", "Low", "high"}; }), {"none", "Low", "high"}},
      {"only reasoning drops none and disabled",
       item([](catalogItem& i) {
         i.OnlyReasoning = true;
         i.ReasoningEfforts = {"none", "low", "disabled", "high"};
       }),
       {"low", "high"}},
      {"only reasoning with nothing left",
       item([](catalogItem& i) {
         i.OnlyReasoning = true;
         i.ReasoningEfforts = {"none"};
       }),
       {"high"}},
      {"only reasoning false keeps none",
       item([](catalogItem& i) {
         i.OnlyReasoning = false;
         i.ReasoningEfforts = {"none"};
       }),
       {"none"}},
      {"supports reasoning true", item([](catalogItem& i) { i.SupportsReasoning = true; }), {"high"}},
      {"supports reasoning false", item([](catalogItem& i) { i.SupportsReasoning = false; }), {"none"}},
      {"nothing said, text model", item([](catalogItem&) {}), {}},
      {"nothing said, image model", item([](catalogItem& i) { i.Type = "Image"; }), {"none"}},
      {"supports reasoning true wins over media", item([](catalogItem& i) {
         i.Type = "video";
         i.SupportsReasoning = true;
       }),
       {"high"}},
  };
  for (const auto& c : cases) EXPECT_EQ(zcodeReasoningLevels(c.item), c.want) << c.name;
}

TEST(ZCodeWriter, ModelRulesAreCreatedOrUpdatedInPlace) {
  IsolatedHome env;
  const Json otherRule = {{"providerId", "zhipu"}, {"modelId", "gpt-5"}, {"config", {{"x", 1}}}};
  const Json staleRule = {{"providerId", "orvel"}, {"modelId", "retired"}, {"config", {{"properties", {{"contextWindow", 5}}}}}};
  Json file = Json::parse(R"({"config": {"modelConfigRules": {"providerModelRules": []}}})");
  file["config"]["modelConfigRules"]["providerModelRules"] = {
      otherRule,
      {{"providerId", "orvel"},
       {"modelId", "claude-sonnet-4"},
       {"note", "mine"},
       {"config",
        {{"properties", {{"contextWindow", 64000}, {"inputFormat", {{"supportsImage", true}}}}},
         {"optionSpecs", {{"temperature", {{"max", 1}}}}}}}},
      staleRule,
      "not a rule"};
  env.scratch().file(kConfig, file.dump());
  Params p = stationParams();
  p.Models.push_back("unlisted");
  p.Catalog[1].MaxOutputTokens = 0;  // claude-sonnet-4: no output limit at all
  const Json rules = written(env, p)["config"]["modelConfigRules"]["providerModelRules"];
  ASSERT_EQ(rules.size(), 7u) << rules.dump(1);
  EXPECT_EQ(rules[0], otherRule);
  // Edited in place: the old context window stays without a catalogue value, and the
  // client's own keys stay.
  EXPECT_EQ(rules[1], Json::parse(R"({"providerId": "orvel", "modelId": "claude-sonnet-4", "note": "mine",
    "config": {"properties": {"contextWindow": 64000, "inputFormat": {"supportsImage": true, "supportsText": true}},
               "optionSpecs": {"temperature": {"max": 1}}}})"));
  EXPECT_EQ(rules[2], staleRule);
  EXPECT_EQ(rules[3], "not a rule");
  // New rules follow the model order (the other provider's gpt-5 rule is not ours).
  EXPECT_EQ(rules[4]["modelId"], "gpt-5");
  EXPECT_EQ(rules[4]["providerId"], "orvel");
  EXPECT_EQ(rules[5]["modelId"], "veo-3");
  EXPECT_EQ(rules[6]["modelId"], "gpt-image-1");
  EXPECT_EQ(rules[6]["config"]["properties"]["contextWindow"], 1000000);
  EXPECT_EQ(rules[6]["config"]["optionSpecs"]["reasoningLevel"]["values"], Json::parse(R"(["none"])"));
  const Json all = written(env, p);
  for (const Json& r : all["config"]["modelConfigRules"]["providerModelRules"])
    EXPECT_FALSE(r.is_object() && r["modelId"] == "unlisted") << "no rule for a model the catalogue does not list";
  EXPECT_EQ(all["config"]["providerConfigRules"]["providerRules"][0]["config"]["personalModelIds"],
            Json::parse(R"(["gpt-5", "claude-sonnet-4", "veo-3", "gpt-image-1", "unlisted"])"));
}

TEST(ZCodeWriter, GptFiveRuleGetsTheCatalogueValues) {
  IsolatedHome env;
  Params p = stationParams();
  p.Catalog[0].SupportsVideo = false;
  p.Catalog[0].MaxOutputTokens = 0;
  const Json rules = written(env, p)["config"]["modelConfigRules"]["providerModelRules"];
  ASSERT_EQ(rules[0]["modelId"], "gpt-5");
  EXPECT_EQ(rules[0]["config"], Json::parse(R"({
    "properties": {"contextWindow": 200000, "inputFormat": {"supportsText": true, "supportsImage": true, "supportsVideo": false}},
    "optionSpecs": {"reasoningLevel": {"values": ["low", "medium", "high"]}}})"));
  ASSERT_EQ(rules[1]["modelId"], "claude-sonnet-4");
  EXPECT_EQ(rules[1]["config"], Json::parse(R"({"properties": {"inputFormat": {"supportsText": true}}, "optionSpecs": {}})"));
}

TEST(ZCodeWriter, RefusesABrokenFileAndWritesNothing) {
  for (const char* file : {"{\"config\": {},}", "[1]"}) {
    IsolatedHome env;
    const std::string path = env.scratch().file(kConfig, file);
    Result<std::string> applied = applyClient(testing::clientRow("zcode"), stationParams());
    ASSERT_FALSE(applied.ok()) << file;
    EXPECT_TRUE(testing::isError(applied.errorText(), "ZCode provider_config.json 不是合法 JSON：")) << file;
    EXPECT_EQ(testing::readText(path), file);
    EXPECT_FALSE(platform::fileExists(env.data())) << "no backup, no state";
  }
}

TEST(ZCodeWriter, WritingTwiceGivesTheSameTextAndCountsAsManaged) {
  IsolatedHome env;
  env.scratch().file(kConfig, R"({"schemaVersion": 1, "config": {"providerOrder": ["zhipu"],
    "providerConfigRules": {"providerRules": [{"providerId": "zhipu"}]}}, "ui": {"lang": "zh"}})");
  Result<FileMap> first = buildZCode(env.home(), stationParams());
  ASSERT_TRUE(first.ok());
  testing::writeAll(*first);
  EXPECT_TRUE(zcodeManaged(env.home()));
  Result<FileMap> second = buildZCode(env.home(), stationParams());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, *first);
}

// ZCode will use what defaultModelSelection picks: after a write it is ours; a later
// edit that picks another provider, or switches ours off, shows as not managed.
TEST(ZCodeReader, ManagedFollowsWhatZCodeWillUse) {
  const struct {
    const char* name;
    std::function<void(Json&)> edit;
    bool managed;
  } cases[] = {
      {"as written", [](Json&) {}, true},
      {"another provider picked",
       [](Json& d) { d["config"]["defaultModelSelection"] = {{"providerId", "zhipu"}, {"modelId", "glm-4.6"}}; }, false},
      {"our rule switched off",
       [](Json& d) {
         for (Json& r : d["config"]["providerConfigRules"]["providerRules"])
           if (r["providerId"] == "orvel") r["enabled"] = false;
       },
       false},
      {"a rule of the user's named like ours comes first",
       [](Json& d) {
         Json& rules = d["config"]["providerConfigRules"]["providerRules"];
         rules.insert(rules.begin(), Json{{"providerId", "orvel"}, {"config", {{"api", {{"baseUrl", "https://o.example/v1"}}}}}});
       },
       false},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    const Client& row = testing::clientRow("zcode");
    ASSERT_TRUE(applyClient(row, stationParams()).ok()) << c.name;
    const std::string path = env.scratch().at(kConfig);
    Json doc = Json::parse(testing::readText(path));
    c.edit(doc);
    ASSERT_TRUE(platform::writeFileAtomic(path, doc.dump()).ok());
    EXPECT_TRUE(zcodeManaged(env.home())) << c.name << ": the marker stays";
    EXPECT_EQ(row.Managed(env.home()), c.managed) << c.name;
    const Effective e = zcodeUses(env.home());
    if (c.managed) {
      EXPECT_EQ(e.Base.Value, "https://relay.example.com/v1");
      EXPECT_EQ(e.Key.Value, "sk-test");
      EXPECT_EQ(e.Model.Value, "gpt-5");
    }
  }
}

// ZCode's personal model file moves with two variables: set elsewhere, ZCode would read
// another file than the one written, so the write is refused naming the variable.
TEST(ZCodeReader, VariablesThatMoveItsFile) {
  testing::expectVerdicts(
      "zcode",
      {
          {"neither variable", {}, {}, ""},
          {"the file named by ZCODE_PERSONAL_PROVIDER_CONFIG_FILE", {}, {{"ZCODE_PERSONAL_PROVIDER_CONFIG_FILE", "@work/providers.json"}},
           "环境变量 ZCODE_PERSONAL_PROVIDER_CONFIG_FILE（ZCode 会读取另一个配置文件）"},
          {"the data folder moved by ZCODE_DATA_BASE_DIR", {}, {{"ZCODE_DATA_BASE_DIR", "@zdata"}},
           "环境变量 ZCODE_DATA_BASE_DIR（ZCode 会读取另一个配置文件）"},
          {"ZCODE_DATA_BASE_DIR naming the usual folder", {}, {{"ZCODE_DATA_BASE_DIR", "@home/.zcode"}}, ""},
      },
      {"ZCODE_PERSONAL_PROVIDER_CONFIG_FILE", "ZCODE_DATA_BASE_DIR"});
}

}  // namespace
}  // namespace orvel
