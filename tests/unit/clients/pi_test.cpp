/*
 * Tests the writer that builds models.json and settings.json under .pi/agent for the "pi" client
 * row. A local helper runs buildPi against an isolated home and pulls both texts from the returned
 * map of path to text. The tests check fresh output byte for byte, merging into the user's own
 * files and how catalogue entries shape each model object. They also check refusals that leave
 * every file untouched, that a second build gives the same files and counts as managed, and which
 * homes the client would really follow. Each case makes its own IsolatedHome, so no files or
 * environment carry over between cases.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "clients/clients.h"
#include "clients/managed.h"
#include "formats/json.h"
#include "platform/platform.h"
#include "store/apply.h"
#include "support/scratch.h"
#include "writers/station.h"
#include "writers/writers.h"
#include "clients/uses_table.h"

namespace orvel {
namespace {

using platform::join;
using testing::IsolatedHome;
using testing::item;
using testing::stationParams;

// The two rendered texts, models.json first and settings.json second, as the write helper returns
// them.
struct PiFiles {
  std::string models, settings;
};

// Builds without touching disk and looks each file up by its full path under home/.pi/agent. A
// missing entry becomes the text "<missing>", so a comparison fails with a readable value instead
// of dereferencing an end iterator. On a failed build it records the error and returns two empty
// strings, so later checks fail instead of reading an empty result.
PiFiles write(const IsolatedHome& env, const Params& p = stationParams()) {
  Result<FileMap> files = buildPi(env.home(), p);
  EXPECT_TRUE(files.ok()) << files.errorText();
  if (!files) return {};
  // Exactly two entries; a third would be a file this helper never looks at.
  EXPECT_EQ(files->size(), 2u);
  const std::string dir = join(env.home(), ".pi", "agent");
  auto text = [&](const char* name) {
    auto it = files->find(join(dir, name));
    return it == files->end() ? std::string("<missing>") : it->second;
  };
  return {text("models.json"), text("settings.json")};
}

// With no files to start from the output is fully determined, so the whole text is compared,
// including sorted key order, two-space indent and the final newline. The first model carries
// catalogue fields (contextWindow, input) while the second has only id and name.
TEST(PiWriter, CreatesBothFilesFromNothing) {
  IsolatedHome env;
  const PiFiles f = write(env);
  EXPECT_EQ(f.models,
            "{\n"
            "  \"providers\": {\n"
            "    \"orvel\": {\n"
            "      \"api\": \"openai-completions\",\n"
            "      \"apiKey\": \"sk-test\",\n"
            "      \"baseUrl\": \"https://relay.example.com/v1\",\n"
            "      \"models\": [\n"
            "        {\n"
            "          \"contextWindow\": 200000,\n"
            "          \"id\": \"gpt-5\",\n"
            "          \"input\": [\n"
            "            \"text\",\n"
            "            \"image\"\n"
            "          ],\n"
            "          \"name\": \"gpt-5\"\n"
            "        },\n"
            "        {\n"
            "          \"id\": \"claude-sonnet-4\",\n"
            "          \"name\": \"claude-sonnet-4\"\n"
            "        }\n"
            "      ],\n"
            "      \"name\": \"Orvel 中转站\"\n"
            "    }\n"
            "  }\n"
            "}\n");
  EXPECT_EQ(f.settings,
            "{\n"
            "  \"defaultModel\": \"gpt-5\",\n"
            "  \"defaultProvider\": \"orvel\"\n"
            "}\n");
}

TEST(PiWriter, KeepsTheUsersProvidersAndSettings) {
  IsolatedHome env;
  // The seeded models.json holds a line comment, which the writer has to accept when it reads the
  // file back.
  env.scratch().file("home/.pi/agent/models.json", R"({
  // local models
  "providers": {
    "ollama": {"baseUrl": "http://localhost:11434/v1", "api": "openai-completions", "apiKey": "ollama",
               "models": [{"id": "llama3.1:8b"}]},
    "orvel": {"baseUrl": "https://old.example.com/v1", "headers": {"x-team": "a"},
              "models": [{"id": "mine-by-hand"}]}
  }
})");
  env.scratch().file("home/.pi/agent/settings.json",
                     R"({"theme": "dark", "defaultProvider": "ollama", "defaultModel": "llama3.1:8b",
                         "defaultThinkingLevel": "high"})");
  // With claude-sonnet-4 chosen, the list checks below expect it first and gpt-5 second.
  const PiFiles f = write(env, stationParams("claude-sonnet-4"));
  Result<Json> models = parseJSON(f.models);
  ASSERT_TRUE(models.ok()) << f.models;
  const Json& providers = (*models)["providers"];
  // Another provider's entry comes back equal to what the user wrote, key for key.
  EXPECT_EQ(providers["ollama"], (Json{{"baseUrl", "http://localhost:11434/v1"}, {"api", "openai-completions"},
                                        {"apiKey", "ollama"}, {"models", Json::array({Json{{"id", "llama3.1:8b"}}})}}));
  // Under the writer's own provider, keys it sets are overwritten and others are kept, while the
  // hand-made model list is replaced rather than merged.
  const Json& orvel = providers["orvel"];
  EXPECT_EQ(orvel["headers"], (Json{{"x-team", "a"}})) << "a key the writer does not set survives";
  EXPECT_EQ(orvel["baseUrl"], "https://relay.example.com/v1");
  ASSERT_EQ(orvel["models"].size(), 2u) << "the model list is ours alone";
  EXPECT_EQ(orvel["models"][0]["id"], "claude-sonnet-4");
  EXPECT_EQ(orvel["models"][1]["id"], "gpt-5");

  Result<Json> settings = parseJSON(f.settings);
  ASSERT_TRUE(settings.ok());
  // Only defaultProvider and defaultModel change; theme and defaultThinkingLevel are carried over
  // as they were.
  EXPECT_EQ(*settings, (Json{{"theme", "dark"}, {"defaultProvider", "orvel"}, {"defaultModel", "claude-sonnet-4"},
                             {"defaultThinkingLevel", "high"}}));
}

// Each case gives a catalogue with one item, or none, for a single model id m, and compares the
// one model object the writer emits for it.
TEST(PiWriter, ModelEntriesFollowTheCatalogue) {
  const struct {
    const char* what;
    std::optional<catalogItem> item;
    Json want;
  } cases[] = {
      {"not in the catalogue", std::nullopt, {{"id", "m"}, {"name", "m"}}},
      {"reasoning false is written, images false is not",
       item([](catalogItem& i) {
         // Here a false reasoning flag is still written, while false images adds no input field
         // and a context length of 0 adds no contextWindow.
         i.SupportsReasoning = false;
         i.SupportsImages = false;
         i.ContextLength = 0;
       }),
       {{"id", "m"}, {"name", "m"}, {"reasoning", false}}},
      {"output limit from max_output_tokens when nothing more is granted",
       item([](catalogItem& i) {
         i.SupportsReasoning = true;
         // With MaxOutAvailable at 0, maxTokens falls back to MaxOutputTokens, giving 32000.
         i.MaxOutAvailable = 0;
         i.MaxOutputTokens = 32000;
         i.ContextLength = 131072;
       }),
       {{"id", "m"}, {"name", "m"}, {"reasoning", true}, {"maxTokens", 32000}, {"contextWindow", 131072}}},
      {"negative limits are left out",
       item([](catalogItem& i) {
         // Negative limits are dropped, so the object keeps only id and name.
         i.MaxOutputTokens = -1;
         i.ContextLength = -5;
       }),
       {{"id", "m"}, {"name", "m"}}},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    Params p = stationParams("m");
    p.Models = {"m"};
    // Clearing the catalogue first makes the nullopt case mean the model is unknown to it.
    p.Catalog.clear();
    if (c.item) p.Catalog = {*c.item};
    Result<Json> models = parseJSON(write(env, p).models);
    ASSERT_TRUE(models.ok()) << c.what;
    EXPECT_EQ((*models)["providers"]["orvel"]["models"], Json::array({c.want})) << c.what;
  }
}

// Each case must fail in applyClient and leave both seeded files byte for byte, with no data
// directory created.
TEST(PiWriter, RefusesWithoutWriting) {
  const struct {
    const char* models;
    const char* settings;
    const char* key;
    const char* error;
  } cases[] = {
      {"{\"providers\": {} \"x\"}", "{}", "sk-test", "Pi models.json 不是合法 JSON：第 1 行第 20 列：此处应为“,”或“}”"},
      // Pi reads trailing commas in models.json only.
      {"{}", "{\"theme\": \"dark\",}", "sk-test", "Pi settings.json 不是合法 JSON：第 1 行第 18 列：此处应为用双引号括起的键"},
      {"{}", "[\"x\"]", "sk-test", "Pi settings.json 不是合法 JSON：顶层不是对象"},
      {"{}", "{}", "!curl 127.0.0.1", "API Key 以 ! 开头，Pi 会把它当作命令来执行，不能写入"},
  };
  // The row is taken by position; the ID check stops the test if position 12 holds another client.
  const Client row = allClients()[12];
  ASSERT_EQ(row.ID, "pi");
  for (const auto& c : cases) {
    IsolatedHome env;
    const std::string models = env.scratch().file("home/.pi/agent/models.json", c.models);
    const std::string settings = env.scratch().file("home/.pi/agent/settings.json", c.settings);
    Params p = stationParams();
    // The last case refuses because the key starts with !, while the others refuse on the seeded
    // files.
    p.Key = c.key;
    Result<std::string> applied = applyClient(row, p);
    ASSERT_FALSE(applied.ok()) << c.error;
    EXPECT_TRUE(testing::isError(applied.errorText(), c.error));
    EXPECT_EQ(*platform::readFile(models), c.models);
    EXPECT_EQ(*platform::readFile(settings), c.settings);
    // The data directory stays absent, so no backup or saved state was made before the refusal.
    EXPECT_FALSE(platform::fileExists(env.data())) << "no backup, no state";
  }
}

// piManaged is false in an empty home and true only once the first build's files are on disk;
// rebuilding over them must give an identical map.
TEST(PiWriter, WritingTwiceGivesTheSameFilesAndCountsAsManaged) {
  IsolatedHome env;
  EXPECT_FALSE(piManaged(env.home()));
  Result<FileMap> first = buildPi(env.home(), stationParams());
  ASSERT_TRUE(first.ok());
  testing::writeAll(*first);
  EXPECT_TRUE(piManaged(env.home()));
  Result<FileMap> second = buildPi(env.home(), stationParams());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, *first);
}

// Of these cases, only the stored credential in auth.json for the writer's provider expects
// refusal text; the others, including a trailing comma in models.json and a key header under the
// writer's provider, expect an empty one.
TEST(PiUses, WritesOnlyWhatPiWillUse) {
  const std::string m = "home/.pi/agent/models.json", st = "home/.pi/agent/settings.json";
  testing::expectVerdicts(
      "pi",
      {
          {"empty home", {}, {}, ""},
          {"ordinary", {{st, R"({"defaultProvider": "anthropic", "defaultModel": "claude-x", "theme": "dark"})"}}, {}, ""},
          {"a hand-made orvel with a key header",
           {{m, R"({"providers": {"orvel": {"baseUrl": "https://old.example/v1", "apiKey": "sk-old",
                "headers": {"Authorization": "Bearer sk-old", "X-Title": "mine"}, "authHeader": true}}})"}}, {}, ""},
          {"a scoped model list without ours", {{st, R"({"enabledModels": ["claude-*", "openai/gpt-4o"]})"}}, {}, ""},
          {"a scoped model list holding ours by a glob", {{st, R"({"enabledModels": ["orvel/*"]})"}}, {}, ""},
          {"a trailing comma in models.json, which Pi reads",
           {{m, "{\n  \"providers\": {\n    \"mine\": {\"baseUrl\": \"https://o.example/v1\", \"apiKey\": \"sk-o\",\n"
                "      \"models\": [{\"id\": \"x\"},], // mine\n    },\n  },\n}\n"},
            {st, R"({"defaultProvider": "mine", "defaultModel": "x"})"}},
           {}, ""},
          {"a model's own header under our provider's modelOverrides",
           {{m, R"({"providers": {"orvel": {"modelOverrides": {"gpt-5": {"headers": {"Authorization": "Bearer sk-old"}, "name": "mine"}}}}})"}},
           {}, ""},
          {"a stored credential for our provider", {{"home/.pi/agent/auth.json", R"({"orvel": {"type": "api_key", "key": "sk-old"}})"}},
           {}, "auth.json 里的 orvel 会覆盖这次写入（Pi 会用它作为密钥）"},
      },
      {"PI_CODING_AGENT_DIR"});
}

// A lowercase authorization header is dropped while X-Title stays, and the scoped enabledModels
// list gains the provider-qualified orvel/gpt-5 even though a plain gpt-5 is already listed.
TEST(PiWriter, DropsKeyHeadersAndJoinsTheScopedModels) {
  IsolatedHome env;
  env.scratch().file("home/.pi/agent/models.json",
                     R"({"providers": {"orvel": {"headers": {"authorization": "Bearer sk-old", "X-Title": "mine"}}}})");
  env.scratch().file("home/.pi/agent/settings.json", R"({"enabledModels": ["claude-*", "gpt-5"]})");
  const PiFiles f = write(env);
  EXPECT_EQ(Json::parse(f.models)["providers"]["orvel"]["headers"], Json::parse(R"({"X-Title": "mine"})"));
  EXPECT_EQ(Json::parse(f.settings)["enabledModels"], Json::parse(R"(["claude-*", "gpt-5", "orvel/gpt-5"])"))
      << "a plain word may pick another provider's model of that name";
}

// Each entry names an edit, the file it writes and that file's new text, all of them settings the
// client would follow instead of the writer's.
TEST(PiUses, AUserEditThatOverridesUsIsNotManaged) {
  testing::expectEditsUnmanage(
      "pi",
      {
          {"another default provider", "home/.pi/agent/settings.json", R"({"defaultProvider": "anthropic", "defaultModel": "gpt-5"})"},
          {"a scoped list that leaves ours out", "home/.pi/agent/settings.json",
           R"({"defaultProvider": "orvel", "defaultModel": "gpt-5", "enabledModels": ["claude-*"]})"},
          {"a credential stored for orvel", "home/.pi/agent/auth.json", R"({"orvel": {"type": "api_key", "key": "sk-old"}})"},
      },
      {"PI_CODING_AGENT_DIR"});
}

}  // namespace
}  // namespace orvel
