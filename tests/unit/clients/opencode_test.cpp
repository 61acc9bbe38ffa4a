/*
 * Checks the writer for OpenCode's config in an isolated home. buildOpenCode merges the station
 * parameters into opencode.json, or into opencode.jsonc when that is the only file, and hoists
 * comments above strict JSON. It keeps the user's settings and shapes each model entry from the
 * catalogue. Refusals go through applyClient and must leave the files and the data folder
 * untouched. The uses-table test builds homes with layered config files, markdown agents and
 * environment variables. After an accepted write, opencodeUses must report our provider, base, key
 * and model as the effective ones.
 */
#include "clients/opencode.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clients/managed.h"
#include "formats/json.h"
#include "formats/jsonc.h"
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

// Default config path relative to the scratch folder; other cases pass their own path to
// writeOpenCode.
const char kConfig[] = "home/.config/opencode/opencode.json";

// Like the OpenClaw helper, but takes the expected relative path, since the writer may edit
// opencode.jsonc instead. The marker string names the path that was missing from the one-file map.
std::string writeOpenCode(const IsolatedHome& env, const Params& p = stationParams(),
                          const std::string& relative = kConfig) {
  Result<FileMap> files = buildOpenCode(env.home(), p);
  EXPECT_TRUE(files.ok()) << files.errorText();
  if (!files) return "";
  EXPECT_EQ(files->size(), 1u);
  auto it = files->find(env.scratch().at(relative));
  return it == files->end() ? "<not " + relative + ">" : it->second;
}

// What OpenCode reads: the text without its comments.
Json meaning(const std::string& text) {
  // Comments are stripped before parsing so hoisted comments do not break the parse. Failure
  // reports the text and yields an empty Json.
  Result<Json> doc = parseJSON(stripJSONC(text));
  EXPECT_TRUE(doc.ok()) << text;
  return doc ? *doc : Json();
}

// Exact output for an empty home, with sorted keys at every level. It has the schema key, model
// set to orvel/ plus the station model, and a provider with display name, npm package and options.
// Its models object is keyed by id, and only gpt-5, which the catalogue marks for images, gets
// attachment and image input.
const char kFresh[] =
    "{\n"
    "  \"$schema\": \"https://opencode.ai/config.json\",\n"
    "  \"model\": \"orvel/gpt-5\",\n"
    "  \"provider\": {\n"
    "    \"orvel\": {\n"
    "      \"models\": {\n"
    "        \"claude-sonnet-4\": {\n"
    "          \"modalities\": {\n"
    "            \"input\": [\n"
    "              \"text\"\n"
    "            ],\n"
    "            \"output\": [\n"
    "              \"text\"\n"
    "            ]\n"
    "          },\n"
    "          \"name\": \"claude-sonnet-4\"\n"
    "        },\n"
    "        \"gpt-5\": {\n"
    "          \"attachment\": true,\n"
    "          \"modalities\": {\n"
    "            \"input\": [\n"
    "              \"text\",\n"
    "              \"image\"\n"
    "            ],\n"
    "            \"output\": [\n"
    "              \"text\"\n"
    "            ]\n"
    "          },\n"
    "          \"name\": \"gpt-5\"\n"
    "        }\n"
    "      },\n"
    "      \"name\": \"Orvel\",\n"
    "      \"npm\": \"@ai-sdk/openai-compatible\",\n"
    "      \"options\": {\n"
    "        \"apiKey\": \"sk-test\",\n"
    "        \"baseURL\": \"https://relay.example.com/v1\"\n"
    "      }\n"
    "    }\n"
    "  }\n"
    "}\n";

TEST(OpenCodeWriter, CreatesTheFileFromNothing) {
  IsolatedHome env;
  EXPECT_EQ(writeOpenCode(env), kFresh);
}

// A leading line comment and an inline block comment both move above the JSON. What follows must
// hold no comment and must equal kFresh with the user's two keys added.
TEST(OpenCodeWriter, CommentsMoveToTheTop) {
  IsolatedHome env;
  env.scratch().file(kConfig,
                     "// my opencode\n"
                     "{\n"
                     "  \"theme\": \"tokyonight\", /* dark */\n"
                     "  \"autoupdate\": false\n"
                     "}\n");
  const std::string text = writeOpenCode(env);
  const std::string comments = "// my opencode\n\n/* dark */\n";
  ASSERT_TRUE(text.starts_with(comments)) << text;
  const std::string json = text.substr(comments.size());
  // stripJSONC returning the text unchanged is how the test shows no comment is left inside the
  // JSON.
  EXPECT_EQ(stripJSONC(json), json) << "no comment left inside the JSON";
  Json want = Json::parse(kFresh);
  want["theme"] = "tokyonight";
  want["autoupdate"] = false;
  // renderJSON is compared as text, so formatting must match too, not only meaning.
  EXPECT_EQ(json, renderJSON(want));
}

// A custom $schema, another provider, mcp settings and unknown options of our provider all stay.
// model is replaced and apiKey overwritten, and baseURL is added. The hand-made model under our
// provider is dropped, leaving only the two catalogue chat models.
TEST(OpenCodeWriter, KeepsWhatItDoesNotOwn) {
  IsolatedHome env;
  env.scratch().file(kConfig, R"({
  "$schema": "https://example.com/my-schema.json",
  "model": "anthropic/claude-sonnet-4",
  "provider": {
    "ollama": {"npm": "@ai-sdk/openai-compatible", "options": {"baseURL": "http://127.0.0.1:11434/v1"},
               "models": {"llama3": {}}},
    "orvel": {"options": {"timeout": 600000, "apiKey": "old"}, "models": {"hand-made": {"name": "mine"}}}
  },
  "mcp": {"fs": {"type": "local", "command": ["npx", "fs"]}}
})");
  const Json doc = meaning(writeOpenCode(env));
  EXPECT_EQ(doc["$schema"], "https://example.com/my-schema.json");
  EXPECT_EQ(doc["model"], "orvel/gpt-5");
  EXPECT_EQ(doc["provider"]["ollama"], Json::parse(R"({"npm": "@ai-sdk/openai-compatible",
    "options": {"baseURL": "http://127.0.0.1:11434/v1"}, "models": {"llama3": {}}})"));
  EXPECT_EQ(doc["provider"]["orvel"]["options"], Json::parse(R"({"timeout": 600000, "apiKey": "sk-test",
    "baseURL": "https://relay.example.com/v1"})"));
  EXPECT_FALSE(doc["provider"]["orvel"]["models"].contains("hand-made"));
  EXPECT_EQ(doc["provider"]["orvel"]["models"].size(), 2u);
  EXPECT_EQ(doc["mcp"]["fs"]["command"], Json::parse(R"(["npx", "fs"])"));
}

// $schema is filled in only when the key is absent: an explicit null stays null and a number stays
// a number. A string provider, a null orvel and an array options are each replaced by objects
// holding our settings.
TEST(OpenCodeWriter, SchemaAndProviderShapes) {
  const struct {
    const char* file;
    Json schema;  // `$schema` after the write
  } cases[] = {
      {R"({"$schema": null})", nullptr},
      {R"({"$schema": 5, "provider": "none"})", 5},
      {R"({"provider": {"orvel": null}})", kOpenCodeSchema},
      {R"({"provider": {"orvel": {"options": ["x"]}}})", kOpenCodeSchema},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    env.scratch().file(kConfig, c.file);
    const Json doc = meaning(writeOpenCode(env));
    EXPECT_EQ(doc["$schema"], c.schema) << c.file;
    EXPECT_EQ(doc["provider"]["orvel"]["options"]["baseURL"], "https://relay.example.com/v1") << c.file;
    EXPECT_EQ(doc["provider"]["orvel"]["npm"], "@ai-sdk/openai-compatible") << c.file;
  }
}

TEST(OpenCodeWriter, ModelEntryFollowsTheCatalogue) {
  const Json textOnly = {{"input", {"text"}}, {"output", {"text"}}};
  const struct {
    const char* name;
    std::optional<catalogItem> item;  // nullopt: the catalogue does not list the model
    Json want;
  } cases[] = {
      {"not in the catalogue", std::nullopt, {{"name", "m"}}},
      {"context without an output limit: no limit",
       item([](catalogItem& i) { i.ContextLength = 128000; }),
       {{"name", "m"}, {"modalities", textOnly}}},
      {"output limit from max_output_tokens when max_out_available is 0, with input",
       item([](catalogItem& i) {
         // With MaxOutAvailable 0 the output limit falls back to MaxOutputTokens (8192). A limit
         // object is written, and MaxAllowedSize 100000 becomes its input. Context alone, as in
         // the case before, writes no limit.
         i.ContextLength = 128000;
         i.MaxOutAvailable = 0;
         i.MaxOutputTokens = 8192;
         i.MaxAllowedSize = 100000;
       }),
       {{"name", "m"},
        {"limit", {{"context", 128000}, {"input", 100000}, {"output", 8192}}},
        {"modalities", textOnly}}},
      {"max_out_available wins, input 0 left out",
       item([](catalogItem& i) {
         // A non-zero MaxOutAvailable (4096) wins over MaxOutputTokens (8192), and MaxAllowedSize
         // 0 leaves input out of the limit.
         i.ContextLength = 64000;
         i.MaxOutAvailable = 4096;
         i.MaxOutputTokens = 8192;
         i.MaxAllowedSize = 0;
       }),
       {{"name", "m"}, {"limit", {{"context", 64000}, {"output", 4096}}}, {"modalities", textOnly}}},
      {"images false: no attachment; reasoning and tools false are written",
       item([](catalogItem& i) {
         // False reasoning and tool_call are written as false, but images false simply omits
         // attachment.
         i.SupportsImages = false;
         i.SupportsReasoning = false;
         i.SupportsToolCall = false;
       }),
       {{"name", "m"}, {"modalities", textOnly}, {"reasoning", false}, {"tool_call", false}}},
      {"images and video",
       item([](catalogItem& i) {
         // Video adds video after image in input, and images true sets attachment.
         i.SupportsImages = true;
         i.SupportsVideo = true;
         i.SupportsReasoning = true;
         i.SupportsToolCall = true;
       }),
       {{"name", "m"},
        {"modalities", {{"input", {"text", "image", "video"}}, {"output", {"text"}}}},
        {"attachment", true},
        {"reasoning", true},
        {"tool_call", true}}},
  };
  for (const auto& c : cases) {
    Params p;
    // An empty catalogue is the case of a model that is not listed, which gets only its name.
    if (c.item) p.Catalog = {*c.item};
    EXPECT_EQ(opencodeModelEntry("m", p), c.want) << c.name;
  }
}

// With veo-3 as the station model, gpt-5 becomes the model, and neither the video model nor the
// image model gpt-image-1 gets a provider entry.
TEST(OpenCodeWriter, AVideoModelGivesWayToTheFirstChatModel) {
  IsolatedHome env;
  const Json doc = meaning(writeOpenCode(env, stationParams("veo-3")));
  EXPECT_EQ(doc["model"], "orvel/gpt-5");
  EXPECT_FALSE(doc["provider"]["orvel"]["models"].contains("veo-3"));
  EXPECT_FALSE(doc["provider"]["orvel"]["models"].contains("gpt-image-1"));
}

TEST(OpenCodeWriter, EditsTheJsoncFileWhenItIsTheOnlyOne) {
  IsolatedHome env;
  // OpenCode reads trailing commas, so the writer does too; what is broken for OpenCode
  // as well is refused, naming the file that is there.
  env.scratch().file("home/.config/opencode/opencode.jsonc", "{\n  // keep\n  \"theme\": \"system\" \"x\"\n}\n");
  // buildOpenCode alone refuses the broken jsonc, with the line and column in the message, before
  // anything is written.
  EXPECT_TRUE(testing::isError(buildOpenCode(env.home(), stationParams()).errorText(),
                               "OpenCode opencode.jsonc 不是合法 JSON：第 3 行第 23 列：此处应为“,”或“}”"));
  env.scratch().file("home/.config/opencode/opencode.jsonc",
                     "{\n  // keep\n  \"theme\": \"system\",\n  \"plugin\": [\"a\", /* b */],\n}\n");
  // With opencode.jsonc as the only file, the write goes to it rather than creating opencode.json.
  const std::string text = writeOpenCode(env, stationParams(), "home/.config/opencode/opencode.jsonc");
  // The inline comment inside the array is hoisted after the leading one, and the trailing commas
  // vanish from the output.
  EXPECT_TRUE(text.starts_with("// keep\n\n/* b */\n{\n")) << text;
  EXPECT_EQ(meaning(text)["theme"], "system");
  EXPECT_EQ(meaning(text)["plugin"], Json::array({"a"}));
}

// Each broken file, including one holding only a comment and so no JSON at all, makes applyClient
// fail. The file's text stays as it was and no data folder appears.
TEST(OpenCodeWriter, RefusesABrokenFileAndWritesNothing) {
  const struct {
    const char* file;
    const char* error;
  } cases[] = {
      {"{\"theme\": \"x\" \"y\"}", "OpenCode opencode.json 不是合法 JSON：第 1 行第 17 列：此处应为“,”或“}”"},
      {"{\"theme\": ,}", "OpenCode opencode.json 不是合法 JSON：第 1 行第 12 列：语法错误"},
      {"[{\"theme\": \"x\"}]", "OpenCode opencode.json 不是合法 JSON：顶层不是对象"},
      {"// only a comment\n", "OpenCode opencode.json 不是合法 JSON："},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    const std::string path = env.scratch().file(kConfig, c.file);
    Result<std::string> applied = applyClient(testing::clientRow("opencode"), stationParams());
    ASSERT_FALSE(applied.ok()) << c.file;
    EXPECT_TRUE(testing::isError(applied.errorText(), c.error));
    EXPECT_EQ(testing::readText(path), c.file);
    EXPECT_FALSE(platform::fileExists(env.data())) << "no backup, no state";
  }
}

TEST(OpenCodeWriter, WritingTwiceGivesTheSameTextAndCountsAsManaged) {
  // The build must be stable: the second build reads the first one's written text and must match
  // it exactly, for no file, plain JSON and JSON with comments in three places. opencodeManaged
  // must accept the result.
  for (const char* file : {"", "{\"theme\": \"x\"}", "// a\n{\n  /* b */ \"theme\": \"x\" // c\n}"}) {
    IsolatedHome env;
    if (*file) env.scratch().file(kConfig, file);
    Result<FileMap> first = buildOpenCode(env.home(), stationParams());
    ASSERT_TRUE(first.ok());
    // writeAll puts the texts on disk so the managed check and the second build see them.
    testing::writeAll(*first);
    EXPECT_TRUE(opencodeManaged(env.home())) << file;
    Result<FileMap> second = buildOpenCode(env.home(), stationParams());
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*second, *first) << file;
  }
}

// The model name and key carry quotes, backslashes, comment markers and non-ASCII text. After
// stripping comments and parsing, each must read back exactly as given, so escaping is right and
// the markers inside strings are not taken as comments.
TEST(OpenCodeWriter, TextsThatNeedEscapingMeanWhatWeWrote) {
  IsolatedHome env;
  Params p = stationParams("模型\"<α>\\β");
  p.Key = "sk-\"q\"\\/*x*/ //y";
  const Json doc = meaning(writeOpenCode(env, p));
  EXPECT_EQ(doc["model"], "orvel/" + p.Model);
  EXPECT_EQ(doc["provider"]["orvel"]["options"]["apiKey"], p.Key);
  const Json entry = {{"name", p.Model}};
  EXPECT_EQ(doc["provider"]["orvel"]["models"][p.Model], entry);
}

// Each starting home, then a write through the table's row: written and what OpenCode
// will use, or refused naming the file and the setting that would win.
TEST(OpenCodeUses, WritesOnlyWhatOpenCodeWillUse) {
  const char kJsonc[] = "home/.config/opencode/opencode.jsonc";
  // The cases cover the layers OpenCode reads: opencode.jsonc beside opencode.json, the home's
  // .opencode folder, OPENCODE_CONFIG, OPENCODE_CONFIG_DIR and OPENCODE_CONFIG_CONTENT. They also
  // cover agent and mode models in JSON and in markdown front matter, and provider enable and
  // disable lists. Settings in the file being written are overwritten by the write, so they do not
  // refuse.
  const struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // relative to the scratch folder
    std::vector<std::pair<const char*, std::string>> vars;
    const char* refusal;  // "" when written
  } cases[] = {
      {"empty home", {}, {}, ""},
      {"ordinary", {{kConfig, R"({"model": "anthropic/claude-sonnet-4", "theme": "x"})"}}, {}, ""},
      {"a model in the lower config.json", {{"home/.config/opencode/config.json", R"({"model": "openai/gpt-4o"})"}}, {}, ""},
      {"opencode.jsonc beside with its own model",
       {{kConfig, "{}"}, {kJsonc, "{\n  // mine\n  \"model\": \"anthropic/claude-sonnet-4\",\n}\n"}}, {},
       "opencode.jsonc 里的 model 会覆盖这次写入"},
      {"opencode.jsonc beside with our provider's old address",
       {{kConfig, "{}"}, {kJsonc, R"({"provider": {"orvel": {"options": {"baseURL": "https://old.example/v1"}}}})"}}, {},
       "opencode.jsonc 里的 provider.orvel.options.baseURL 会覆盖这次写入"},
      {"opencode.jsonc beside with a header carrying another key",
       {{kConfig, "{}"}, {kJsonc, R"({"provider": {"orvel": {"options": {"headers": {"authorization": "Bearer sk-old"}}}}})"}}, {},
       "opencode.jsonc 里的 provider.orvel.options.headers.authorization 会覆盖这次写入"},
      {"a small model of the user's provider in the file written goes",
       {{kConfig, R"({"small_model": "mine/qwen3-coder-plus", "provider": {"mine": {"options": {"apiKey": "sk-mine"}}}})"}}, {}, ""},
      {"a small model of another provider in the home's .opencode",
       {{"home/.opencode/opencode.json", R"({"small_model": "openai/gpt-4o-mini"})"}}, {},
       ".opencode/opencode.json 里的 small_model 会覆盖这次写入"},
      {"the home's .opencode gives our provider another key header",
       {{"home/.opencode/opencode.json", R"({"provider": {"orvel": {"options": {"headers": {"X-Api-Key": "sk-old"}}}}})"}}, {},
       ".opencode/opencode.json 里的 provider.orvel.options.headers.X-Api-Key 中您的其他凭据一并发给中转站"},
      {"opencode.jsonc beside disables ours", {{kConfig, "{}"}, {kJsonc, R"({"disabled_providers": ["orvel"]})"}}, {},
       "opencode.jsonc 里的 disabled_providers 会覆盖这次写入"},
      {"opencode.jsonc beside allows only others", {{kConfig, "{}"}, {kJsonc, R"({"enabled_providers": ["anthropic"]})"}}, {},
       "opencode.jsonc 里的 enabled_providers 会覆盖这次写入"},
      {"the default agent has a model of its own",
       {{kConfig, R"({"agent": {"build": {"model": "mine/qwen3-coder-plus"}}})"}}, {},
       "opencode.json 里的 agent.build.model 会覆盖这次写入"},
      {"default_agent names an agent with its own model",
       {{kConfig, R"({"default_agent": "plan", "mode": {"plan": {"model": "mine/x"}}})"}}, {},
       "opencode.json 里的 mode.plan.model 会覆盖这次写入"},
      {"our file allows only others", {{kConfig, R"({"enabled_providers": ["anthropic"]})"}}, {}, ""},
      {"our file disables ours", {{kConfig, R"({"disabled_providers": ["orvel", "openai"]})"}}, {}, ""},
      {"a hand-made orvel with a key header and model lists",
       {{kConfig, R"({"provider": {"orvel": {"whitelist": ["old-model"], "blacklist": ["gpt-5"], "env": ["OLD_KEY"],
           "options": {"headers": {"Authorization": "Bearer sk-old", "X-Title": "mine"}, "timeout": 5}}}})"}}, {}, ""},
      {"the config text in a variable", {}, {{"OPENCODE_CONFIG_CONTENT", R"({"model": "openai/gpt-4o"})"}},
       "环境变量 OPENCODE_CONFIG_CONTENT 里的 model 会覆盖这次写入"},
      {"OPENCODE_CONFIG's file wins over the global one",
       {{kConfig, R"({"model": "openai/gpt-4o"})"}}, {{"OPENCODE_CONFIG", "custom/oc.json"}}, ""},
      {"the home's own .opencode folder names another model",
       {{"home/.opencode/opencode.json", R"({"model": "openai/gpt-4o"})"}}, {},
       ".opencode/opencode.json 里的 model 会覆盖这次写入"},
      {"the home's own .opencode/opencode.jsonc, with a trailing comma, gives ours another key",
       {{"home/.opencode/opencode.jsonc", "{\"provider\": {\"orvel\": {\"options\": {\"apiKey\": \"sk-old\",},},},}"}}, {},
       ".opencode/opencode.jsonc 里的 provider.orvel.options.apiKey 会覆盖这次写入"},
      {"a trailing comma in opencode.jsonc, the only file", {{kJsonc, "{\n  \"theme\": \"x\",\n  // end\n}\n"}}, {}, ""},
      {"the default agent as markdown names another model",
       {{"home/.config/opencode/agents/build.md", "---\ndescription: mine\nmodel: mine/qwen3-coder-plus\n---\nBuild.\n"}}, {},
       "agents/build.md 里的 model 会覆盖这次写入"},
      {"a mode as markdown in the home's .opencode names another model",
       {{"home/.opencode/mode/build.md", "---\r\nmodel: \"openai/gpt-4o\"\r\n---\r\n"}}, {},
       "mode/build.md 里的 model 会覆盖这次写入"},
      {"the agent default_agent names, as markdown",
       {{kConfig, R"({"default_agent": "review"})"}, {"home/.config/opencode/agent/review.md", "---\nmodel: openai/gpt-4o\n---\n"}},
       {}, "agent/review.md 里的 model 会覆盖这次写入"},
      {"markdown agents that leave the default agent alone",
       {{"home/.config/opencode/agent/review.md", "---\nmodel: openai/gpt-4o\n---\n"},
        {"home/.config/opencode/agents/build.md", "---\ndescription: no model\n---\nBuild.\n"},
        {"home/.config/opencode/modes/build.md", "no front matter\nmodel: openai/gpt-4o\n"}},
       {}, ""},
      {"a mode's model wins over the agent's of the same name",
       {{kConfig, R"({"agent": {"build": {"model": "orvel/gpt-5"}}, "mode": {"build": {"model": "mine/x"}}})"}}, {},
       "opencode.json 里的 mode.build.model 会覆盖这次写入"},
      {"OPENCODE_CONFIG_DIR's file wins over ours",
       {{"oc-dir/opencode.json", R"({"model": "openai/gpt-4o"})"}}, {{"OPENCODE_CONFIG_DIR", "oc-dir"}},
       "opencode.json 里的 model 会覆盖这次写入"},
  };
  for (const Case& c : cases) {
    IsolatedHome env;
    // Both variables are cleared so values from the process environment cannot change a verdict.
    env.env().set("OPENCODE_CONFIG_CONTENT", std::nullopt);
    env.env().set("OPENCODE_CONFIG_DIR", std::nullopt);
    for (const auto& [path, text] : c.files) env.scratch().file(path, text);
    for (const auto& [name, value] : c.vars)
      env.env().set(name, std::string(name).ends_with("CONTENT") ? value : env.scratch().at(value));
    // paths[0] is the file the row writes; its text is captured first so a refusal can be shown to
    // leave it unchanged.
    const std::vector<std::string> paths = testing::clientRow("opencode").Paths(env.home());
    const std::string before = testing::readText(paths[0]);
    Result<std::string> applied = applyClient(testing::clientRow("opencode"), stationParams());
    // An accepted write must leave OpenCode's effective settings pointing at our provider with the
    // station's base, key and model, and the row must report the client as managed.
    if (std::string(c.refusal).empty()) {
      ASSERT_TRUE(applied.ok()) << c.name << ": " << applied.errorText();
      const Effective e = opencodeUses(env.home());
      EXPECT_TRUE(e.Ours) << c.name;
      EXPECT_EQ(e.Base.Value, "https://relay.example.com/v1") << c.name;
      EXPECT_EQ(e.Key.Value, "sk-test") << c.name;
      EXPECT_EQ(e.Model.Value, "gpt-5") << c.name;
      EXPECT_TRUE(testing::clientRow("opencode").Managed(env.home())) << c.name;
      continue;
    }
    ASSERT_FALSE(applied.ok()) << c.name;
    // Every refusal carries the same prefix, saying the new config did not pass the check before
    // writing and no file was written.
    EXPECT_NE(applied.errorText().find("OpenCode 的新配置没有通过写入前的检查，没有写入任何文件："), std::string::npos)
        << applied.errorText();
    // The places are named with the system's separator.
    std::string said = applied.errorText();
    // Backslashes become slashes so the expected places can be written with forward slashes on
    // every platform.
    std::replace(said.begin(), said.end(), '\\', '/');
    EXPECT_NE(said.find(c.refusal), std::string::npos) << c.name << ": " << applied.errorText();
    // No text with the key prefix may appear in the message, so neither our key nor the user's
    // other keys leak into it.
    EXPECT_EQ(applied.errorText().find("sk-"), std::string::npos) << applied.errorText();
    EXPECT_EQ(testing::readText(paths[0]), before) << c.name;
    EXPECT_FALSE(platform::fileExists(env.data())) << c.name;
  }
}

// Our provider is appended to enabled_providers and removed from disabled_providers, where openai
// stays. whitelist, blacklist, env and api are dropped from our provider. Authorization and
// X-API-KEY headers are removed while X-Title and timeout stay.
TEST(OpenCodeWriter, ReplacesOurProvidersStaleOptionsAndJoinsTheProviderLists) {
  IsolatedHome env;
  env.scratch().file(kConfig, R"({"enabled_providers": ["anthropic"], "disabled_providers": ["orvel", "openai"],
    "provider": {"orvel": {"whitelist": ["old-model"], "blacklist": ["gpt-5"], "env": ["OLD_KEY"], "api": "https://old.example/v1",
      "options": {"headers": {"Authorization": "Bearer sk-old", "X-API-KEY": "sk-old", "X-Title": "mine"}, "timeout": 5}}}})");
  const Json doc = meaning(writeOpenCode(env));
  EXPECT_EQ(doc["enabled_providers"], Json::parse(R"(["anthropic", "orvel"])"));
  EXPECT_EQ(doc["disabled_providers"], Json::parse(R"(["openai"])"));
  const Json& orvel = doc["provider"]["orvel"];
  for (const char* gone : {"whitelist", "blacklist", "env", "api"}) EXPECT_FALSE(orvel.contains(gone)) << gone;
  EXPECT_EQ(orvel["options"], Json::parse(R"({"apiKey": "sk-test", "baseURL": "https://relay.example.com/v1",
    "headers": {"X-Title": "mine"}, "timeout": 5})"));
}

// A later edit that OpenCode would follow instead of us shows as not managed.
TEST(OpenCodeUses, AUserEditThatOverridesUsIsNotManaged) {
  const struct {
    const char* name;
    const char* file;
    const char* text;
  } edits[] = {
      {"a jsonc beside with another model", "home/.config/opencode/opencode.jsonc", R"({"model": "openai/gpt-4o"})"},
      {"our file switched to another model", kConfig, R"({"model": "openai/gpt-4o", "provider": {"orvel": {"options": {"baseURL": "https://relay.example.com/v1", "apiKey": "sk-test"}}}})"},
      {"a key header on ours", kConfig, R"({"model": "orvel/gpt-5", "provider": {"orvel": {"options": {"baseURL": "https://relay.example.com/v1", "apiKey": "sk-test", "headers": {"Authorization": "Bearer sk-old"}}}}})"},
  };
  // Each edit starts from a successful apply that counts as managed, then overwrites one file.
  // Managed must turn false, whether the edit is a jsonc beside with another model, our file
  // switched to another model, or a key header on our provider.
  for (const auto& e : edits) {
    IsolatedHome env;
    env.env().set("OPENCODE_CONFIG_CONTENT", std::nullopt);
    env.env().set("OPENCODE_CONFIG_DIR", std::nullopt);
    ASSERT_TRUE(applyClient(testing::clientRow("opencode"), stationParams()).ok()) << e.name;
    EXPECT_TRUE(testing::clientRow("opencode").Managed(env.home())) << e.name;
    env.scratch().file(e.file, e.text);
    EXPECT_FALSE(testing::clientRow("opencode").Managed(env.home())) << e.name;
  }
}

}  // namespace
}  // namespace orvel
