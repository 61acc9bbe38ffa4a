/*
 * Checks the writer for OpenClaw's openclaw.json inside an isolated home. buildOpenClaw merges the
 * station parameters into whatever file is already there, and each test then compares its output
 * exactly, reparses it with comments stripped, or expects a refusal. The merge keeps the user's
 * own keys, keeps other providers and keeps foreign fields of our provider. It moves comments
 * above the JSON and replaces wrong shapes on the path with objects. Refusals go through
 * applyClient and must leave the disk untouched. The uses-table tests check which existing
 * settings would override the write, making it refused or no longer managed.
 */
#include "clients/openclaw.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "clients/managed.h"
#include "formats/json.h"
#include "formats/jsonc.h"
#include "platform/platform.h"
#include "store/apply.h"
#include "support/scratch.h"
#include "writers/station.h"
#include "writers/station_row.h"
#include "writers/writers.h"
#include "clients/uses_table.h"

namespace orvel {
namespace {

using testing::IsolatedHome;
using testing::item;
using testing::stationParams;

// Config path relative to the scratch folder; the helpers resolve it with scratch().at before
// looking it up in the built FileMap, whose keys are full paths.
const char kConfig[] = "home/.openclaw/openclaw.json";

// Builds the file map and returns the text meant for openclaw.json. A failed build records a
// failure and yields an empty string. A map lacking that path yields a marker string, so an exact
// comparison fails visibly instead of matching by chance. Exactly one file is expected in the map.
std::string writeOpenClaw(const IsolatedHome& env, const Params& p = stationParams()) {
  Result<FileMap> files = buildOpenClaw(env.home(), p);
  EXPECT_TRUE(files.ok()) << files.errorText();
  // The Result must not be dereferenced on failure, so the helper returns before touching the map.
  if (!files) return "";
  EXPECT_EQ(files->size(), 1u);
  auto it = files->find(env.scratch().at(kConfig));
  return it == files->end() ? "<not openclaw.json>" : it->second;
}

// What OpenClaw reads: the text without its comments.
Json meaning(const std::string& text) {
  // stripJSONC runs first because the output may start with hoisted comments that parseJSON would
  // reject. On a parse failure the text is reported and an empty Json comes back, so later checks
  // fail rather than crash.
  Result<Json> doc = parseJSON(stripJSONC(text));
  EXPECT_TRUE(doc.ok()) << text;
  return doc ? *doc : Json();
}

// With no file present the output is fully fixed: object keys come out sorted with two-space
// indent and a final newline. The station model becomes primary, and each catalogue chat model
// gets an empty entry under agents.defaults.models. Provider model entries carry only what the
// catalogue knows: gpt-5 gets image input and a context window, claude-sonnet-4 text only.
TEST(OpenClawWriter, CreatesTheFileFromNothing) {
  IsolatedHome env;
  EXPECT_EQ(writeOpenClaw(env),
            "{\n"
            "  \"agents\": {\n"
            "    \"defaults\": {\n"
            "      \"model\": {\n"
            "        \"primary\": \"orvel/gpt-5\"\n"
            "      },\n"
            "      \"models\": {\n"
            "        \"orvel/claude-sonnet-4\": {},\n"
            "        \"orvel/gpt-5\": {}\n"
            "      }\n"
            "    }\n"
            "  },\n"
            "  \"models\": {\n"
            "    \"mode\": \"merge\",\n"
            "    \"providers\": {\n"
            "      \"orvel\": {\n"
            "        \"api\": \"openai-completions\",\n"
            "        \"apiKey\": \"sk-test\",\n"
            "        \"baseUrl\": \"https://relay.example.com/v1\",\n"
            "        \"models\": [\n"
            "          {\n"
            "            \"contextWindow\": 200000,\n"
            "            \"id\": \"gpt-5\",\n"
            "            \"input\": [\n"
            "              \"text\",\n"
            "              \"image\"\n"
            "            ],\n"
            "            \"name\": \"gpt-5\"\n"
            "          },\n"
            "          {\n"
            "            \"id\": \"claude-sonnet-4\",\n"
            "            \"input\": [\n"
            "              \"text\"\n"
            "            ],\n"
            "            \"name\": \"claude-sonnet-4\"\n"
            "          }\n"
            "        ]\n"
            "      }\n"
            "    }\n"
            "  }\n"
            "}\n");
}

// Starting file with a leading comment, an inline block comment, mode set to replace, another
// provider, and a stale orvel provider with an extra header and an old model. Its agent defaults
// name our provider in several spellings.
TEST(OpenClawWriter, KeepsTheUsersProvidersModelsAndComments) {
  IsolatedHome env;
  env.scratch().file(kConfig, R"(// OpenClaw settings
{
  "models": {
    "mode": "replace",
    "providers": {
      "ollama": {"baseUrl": "http://127.0.0.1:11434/v1", "api": "openai-completions", "models": [{"id": "llama3", "name": "llama3"}]},
      "orvel": {"baseUrl": "https://old.example/v1", "headers": {"X-Team": "a"}, "models": [{"id": "old", "name": "old"}]}
    }
  },
  "agents": {
    "defaults": {
      "model": {"primary": "ollama/llama3", "fallbacks": ["ollama/llama3"]},
      "models": {
        "ollama/llama3": {"alias": "local"},
        "orvel/old-model": {},
        "orvel/gpt-5": {"alias": "five"},
        "Orvel/gpt-5": {"alias": "case"},
        "orvelx": {}
      },
      "workspace": "~/work" /* where agents run */
    }
  },
  "gateway": {"port": 18789}
}
)");
  const std::string text = writeOpenClaw(env);
  // Both comments end up above the opening brace in file order, the leading one followed by a
  // blank line, so the JSON itself carries none.
  ASSERT_TRUE(text.starts_with("// OpenClaw settings\n\n/* where agents run */\n{\n")) << text;
  const Json doc = meaning(text);
  // mode is the user's choice and is not reset to the merge value a fresh file gets.
  EXPECT_EQ(doc["models"]["mode"], "replace");
  EXPECT_EQ(doc["models"]["providers"]["ollama"]["models"][0]["id"], "llama3");
  // Our provider is updated in place: foreign fields such as headers stay, baseUrl and apiKey take
  // the station's values, and its models list becomes the two catalogue chat models with gpt-5
  // first.
  const Json& ours = doc["models"]["providers"]["orvel"];
  EXPECT_EQ(ours["headers"], Json::parse(R"({"X-Team": "a"})"));
  EXPECT_EQ(ours["baseUrl"], "https://relay.example.com/v1");
  EXPECT_EQ(ours["apiKey"], "sk-test");
  EXPECT_EQ(ours["models"].size(), 2u);
  EXPECT_EQ(ours["models"][0]["id"], "gpt-5");
  const Json& defaults = doc["agents"]["defaults"];
  // Only primary is ours to set; the user's fallbacks list survives beside it.
  EXPECT_EQ(defaults["model"], Json::parse(R"({"primary": "orvel/gpt-5", "fallbacks": ["ollama/llama3"]})"));
  // Entries starting with the exact orvel/ prefix are rewritten: orvel/old-model is removed and
  // orvel/gpt-5 loses its alias. Orvel/gpt-5 (other case) and orvelx (no slash) are not matched
  // and keep their values.
  EXPECT_EQ(defaults["models"], Json::parse(R"({
    "ollama/llama3": {"alias": "local"},
    "orvel/gpt-5": {},
    "orvel/claude-sonnet-4": {},
    "Orvel/gpt-5": {"alias": "case"},
    "orvelx": {}
  })"));
  // Settings outside the paths the writer manages pass through unchanged, including gateway from
  // the top level.
  EXPECT_EQ(defaults["workspace"], "~/work");
  EXPECT_EQ(doc["gateway"]["port"], 18789);
}

// openclawModelEntry builds one provider model entry from the catalogue item of the same id. Each
// case gives a one-item catalogue, or none for a model the catalogue does not list, which gets
// only id and name.
TEST(OpenClawWriter, ModelEntryFollowsTheCatalogue) {
  const struct {
    const char* name;
    std::optional<catalogItem> item;
    Json want;
  } cases[] = {
      {"not in the catalogue", std::nullopt, {{"id", "m"}, {"name", "m"}}},
      {"images true, reasoning false",
       item([](catalogItem& i) {
         // Reasoning false is still written as false, while images true adds image after text in
         // input.
         i.SupportsImages = true;
         i.SupportsReasoning = false;
       }),
       {{"id", "m"}, {"name", "m"}, {"input", {"text", "image"}}, {"reasoning", false}}},
      {"max_out_available 0: max_output_tokens",
       item([](catalogItem& i) {
         // MaxOutAvailable 0 makes maxTokens fall back to MaxOutputTokens, so the entry has
         // contextWindow 131072 and maxTokens 8192.
         i.ContextLength = 131072;
         i.MaxOutAvailable = 0;
         i.MaxOutputTokens = 8192;
       }),
       {{"id", "m"}, {"name", "m"}, {"contextWindow", 131072}, {"maxTokens", 8192}, {"input", {"text"}}}},
      {"zero and negative numbers are left out",
       item([](catalogItem& i) {
         // A zero context length and a negative output limit are both omitted rather than written;
         // input still lists text because the model is catalogued.
         i.ContextLength = 0;
         i.MaxOutputTokens = -1;
         i.SupportsImages = false;
       }),
       {{"id", "m"}, {"name", "m"}, {"input", {"text"}}}},
  };
  for (const auto& c : cases) {
    Params p;
    // An empty Params.Catalog is how the first case leaves the model out of the catalogue.
    if (c.item) p.Catalog = {*c.item};
    EXPECT_EQ(openclawModelEntry("m", p), c.want) << c.name;
  }
}

// With veo-3 as the station model, the first chat model, gpt-5, becomes primary. The video model
// gets no agent entry and no provider model entry.
TEST(OpenClawWriter, AVideoModelGivesWayToTheFirstChatModel) {
  IsolatedHome env;
  const Json doc = meaning(writeOpenClaw(env, stationParams("veo-3")));
  EXPECT_EQ(doc["agents"]["defaults"]["model"]["primary"], "orvel/gpt-5");
  EXPECT_EQ(doc["agents"]["defaults"]["models"], Json::parse(R"({"orvel/gpt-5": {}, "orvel/claude-sonnet-4": {}})"));
  for (const Json& m : doc["models"]["providers"]["orvel"]["models"]) EXPECT_NE(m["id"], "veo-3");
}

// Each file puts a wrong type on a managed path: an array for models, a string for agents, null
// for providers, a string for model, an array for the agents' models. Every one is replaced by an
// object, so model holds only primary and models holds the two catalogue entries.
TEST(OpenClawWriter, ShapesOnThePathAreReplacedByObjects) {
  for (const char* file : {R"({"models": [], "agents": "x"})", R"({"models": {"providers": null}, "agents": {"defaults": {"model": "ollama/llama3", "models": []}}})"}) {
    IsolatedHome env;
    env.scratch().file(kConfig, file);
    const Json doc = meaning(writeOpenClaw(env));
    EXPECT_EQ(doc["models"]["providers"]["orvel"]["api"], "openai-completions") << file;
    EXPECT_EQ(doc["agents"]["defaults"]["model"], Json::parse(R"({"primary": "orvel/gpt-5"})")) << file;
    EXPECT_EQ(doc["agents"]["defaults"]["models"].size(), 2u) << file;
  }
}

// Through applyClient, a file that does not parse as JSON5, or whose top level is not an object,
// fails the whole apply. The error names the file with a line and column or a reason. The file's
// text stays as it was, and no data folder is created, so neither a backup nor state is left.
TEST(OpenClawWriter, RefusesABrokenFileAndWritesNothing) {
  const struct {
    const char* file;
    const char* error;
  } cases[] = {
      {"{gateway: {port: 18789} agents: {}}", "OpenClaw openclaw.json 不是合法 JSON5：第 1 行第 25 列：此处应为“,”或“}”"},
      {"[]", "OpenClaw openclaw.json 不是合法 JSON5：顶层不是对象"},
      {"{\n  apiKey: sk-old,\n}", "OpenClaw openclaw.json 不是合法 JSON5：第 2 行第 11 列：无法识别的值"},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    const std::string path = env.scratch().file(kConfig, c.file);
    // applyClient goes through the client table row, so the refusal is checked on the full apply
    // path rather than the builder alone.
    Result<std::string> applied = applyClient(testing::clientRow("openclaw"), stationParams());
    ASSERT_FALSE(applied.ok()) << c.file;
    EXPECT_TRUE(testing::isError(applied.errorText(), c.error));
    EXPECT_EQ(testing::readText(path), c.file);
    EXPECT_FALSE(platform::fileExists(env.data())) << "no backup, no state";
  }
}

// Its configuration as OpenClaw's own documents write it (JSON5) is read as OpenClaw
// reads it: the user's settings stay, their comments move to the top.
TEST(OpenClawWriter, ReadsItsConfigurationWrittenInJSON5) {
  // JSON5 as OpenClaw's own documents write it: unquoted keys, single-quoted strings, trailing
  // commas and a leading line comment.
  IsolatedHome env;
  env.scratch().file(kConfig,
                     "// ~/.openclaw/openclaw.json\n{\n  gateway: { port: 18789, mode: 'local' },\n"
                     "  agents: { defaults: { workspace: \"~/.openclaw/workspace\", }, },\n"
                     "  channels: { telegram: { allowFrom: ['+15555550123',], }, },\n}\n");
  Result<FileMap> files = buildOpenClaw(env.home(), stationParams());
  ASSERT_TRUE(files.ok()) << files.errorText();
  // The build yields one file, so begin() is the config.
  const std::string text = files->begin()->second;
  EXPECT_TRUE(text.starts_with("// ~/.openclaw/openclaw.json\n\n{\n")) << text;
  // After the hoisted comment the output is strict JSON, so parsing from the first brace works
  // without stripJSONC; the comment here holds no brace.
  const Json doc = Json::parse(text.substr(text.find('{')));
  EXPECT_EQ(doc["gateway"], Json::parse(R"({"port": 18789, "mode": "local"})"));
  EXPECT_EQ(doc["agents"]["defaults"]["workspace"], "~/.openclaw/workspace");
  EXPECT_EQ(doc["channels"]["telegram"]["allowFrom"], Json::array({"+15555550123"}));
  EXPECT_EQ(doc["agents"]["defaults"]["model"]["primary"], "orvel/gpt-5");
}

// The second build reads the first build's output and must reproduce it byte for byte. This is
// checked for an absent file, plain JSON and JSON with comments on both sides, and openclawManaged
// must accept what was written.
TEST(OpenClawWriter, WritingTwiceGivesTheSameTextAndCountsAsManaged) {
  for (const char* file : {"", "{\"gateway\": {}}", "/* a */ {\"gateway\": {}} // b"}) {
    IsolatedHome env;
    // An empty string stands for no file at all.
    if (*file) env.scratch().file(kConfig, file);
    Result<FileMap> first = buildOpenClaw(env.home(), stationParams());
    ASSERT_TRUE(first.ok());
    // writeAll puts the built texts on disk, so the managed check and the second build read them.
    testing::writeAll(*first);
    EXPECT_TRUE(openclawManaged(env.home())) << file;
    Result<FileMap> second = buildOpenClaw(env.home(), stationParams());
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*second, *first) << file;
  }
}

// expectVerdicts sets up each home's files and variables and expects either a write (empty
// verdict) or a refusal naming the file and setting that would win. Only the agent OpenClaw runs
// by default counts: the sole entry, the systemAgent owner, or the list member marked default.
// $include files are followed, the later one winning, and an unreadable or out-of-folder include
// refuses. The last list names the variables the harness controls.
TEST(OpenClawUses, WritesOnlyWhatOpenClawWillUse) {
  const std::string f = "home/.openclaw/openclaw.json";
  testing::expectVerdicts(
      "openclaw",
      {
          {"empty home", {}, {}, ""},
          {"ordinary", {{f, R"({"agents": {"defaults": {"model": "anthropic/claude-x"}}, "gateway": {"port": 1}})"}}, {}, ""},
          {"a hand-made orvel with a key header",
           {{f, R"({"models": {"providers": {"orvel": {"baseUrl": "https://old.example/v1",
                "headers": {"Authorization": "Bearer sk-old", "X-Title": "mine"}}}}})"}}, {}, ""},
          {"the only agent has its own model",
           {{f, R"({"agents": {"entries": {"main": {"model": "anthropic/claude-x"}}}})"}}, {},
           "openclaw.json 里的 agents.entries.main.model 会覆盖这次写入"},
          {"the owner among several agents has its own model",
           {{f, R"({"agents": {"defaults": {"systemAgent": {"agentId": "work"}},
                "entries": {"main": {}, "work": {"model": {"primary": "openai/gpt-4o"}}}}})"}}, {},
           "openclaw.json 里的 agents.entries.work.model 会覆盖这次写入"},
          {"an older roster's default agent has its own model",
           {{f, R"({"agents": {"list": [{"id": "a"}, {"id": "b", "default": true, "model": "openai/gpt-4o"}]}})"}}, {},
           "openclaw.json 里的 agents.list 里 b 的 model 会覆盖这次写入"},
          {"another agent's model does not matter",
           {{f, R"({"agents": {"entries": {"main": {}, "side": {"model": "openai/gpt-4o"}}}})"}}, {}, ""},
          {"JSON5 as its documents write it", {{f, "{\n  // mine\n  agents: { defaults: { model: 'anthropic/claude-x', }, },\n}\n"}},
           {}, ""},
          {"agents split into an included file whose default agent has its own model",
           {{f, "{ agents: { $include: './agents.json5' } }"},
            {"home/.openclaw/agents.json5", "{ entries: { main: { model: 'openai/gpt-4o' } } }"}},
           {}, "agents.json5 里的 agents.entries.main.model 会覆盖这次写入"},
          {"agents split into a list of included files, the later one winning",
           {{f, "{ agents: { $include: ['./a.json5', './b.json5'] } }"},
            {"home/.openclaw/a.json5", "{ list: [{ id: 'main', model: 'orvel/gpt-5' }] }"},
            {"home/.openclaw/b.json5", "{ list: [{ id: 'main', model: 'openai/gpt-4o' }] }"}},
           {}, "b.json5 里的 agents.list 里 main 的 model 会覆盖这次写入"},
          {"an included file with defaults only: the keys written beside it win",
           {{f, "{ agents: { $include: './agents.json5' } }"},
            {"home/.openclaw/agents.json5", "{ defaults: { model: { primary: 'openai/gpt-4o' } } }"}},
           {}, ""},
          {"an included provider of ours with another key header",
           {{f, "{ models: { $include: './models.json5' } }"},
            {"home/.openclaw/models.json5", "{ providers: { orvel: { headers: { 'x-api-key': 'sk-old' } } } }"}},
           {}, "models.json5 里的 models.providers.orvel.headers.x-api-key 会覆盖这次写入"},
          // JSON5 strings continued over lines (a backslash before the line end, LF or
          // CRLF) read as one line, as OpenClaw reads them.
          {"an included agent's model continued over lines",
           {{f, "{ agents: { $include: './agents.json5' } }"},
            {"home/.openclaw/agents.json5", "{\n  entries: { main: { model: 'openai/\\\ngpt-4o' } },\n}\n"}},
           {}, "agents.json5 里的 agents.entries.main.model 会覆盖这次写入"},
          {"an included agent's model continued over CRLF lines is ours",
           {{f, "{ agents: { $include: './agents.json5' } }"},
            {"home/.openclaw/agents.json5", "{\r\n  entries: { main: { model: \"orvel/\\\r\ngpt-5\" } },\r\n}\r\n"}},
           {}, ""},
          {"an include OpenClaw cannot read stops it", {{f, "{ agents: { $include: './missing.json5' } }"}}, {},
           "openclaw.json 里的 $include 会覆盖这次写入"},
          {"an include outside the config's folder", {{f, "{ agents: { $include: '../agents.json5' } }"},
            {"home/agents.json5", "{}"}}, {}, "openclaw.json 里的 $include 会覆盖这次写入"},
          {"OpenClaw reads another file", {}, {{"OPENCLAW_CONFIG_PATH", "@elsewhere/openclaw.json"}},
           "环境变量 OPENCLAW_CONFIG_PATH 会覆盖这次写入"},
      },
      {"OPENCLAW_CONFIG_PATH", "OPENCLAW_STATE_DIR", "OPENCLAW_HOME", "OPENCLAW_INCLUDE_ROOTS"});
}

// Key-bearing headers are removed only from our provider: x-api-key goes, X-Title stays. Another
// provider's Authorization header is left alone.
TEST(OpenClawWriter, DropsKeyHeadersOfOurProvider) {
  IsolatedHome env;
  env.scratch().file("home/.openclaw/openclaw.json",
                     R"({"models": {"providers": {"orvel": {"headers": {"x-api-key": "sk-old", "X-Title": "mine"}},
                         "other": {"headers": {"Authorization": "Bearer sk-other"}}}}})");
  // The starting file has no comments, so the output has none and Json::parse reads it directly.
  const Json doc = Json::parse(writeOpenClaw(env));
  EXPECT_EQ(doc["models"]["providers"]["orvel"]["headers"], Json::parse(R"({"X-Title": "mine"})"));
  EXPECT_EQ(doc["models"]["providers"]["other"]["headers"], Json::parse(R"({"Authorization": "Bearer sk-other"})"));
}

// expectEditsUnmanage starts from a managed write, applies each edit, and expects the client to
// stop counting as managed. The edits give the main agent its own model, or set a different
// default model.
TEST(OpenClawUses, AUserEditThatOverridesUsIsNotManaged) {
  // The provider part as our write leaves it, shared by both edits so that only the agents part
  // differs.
  const std::string ours = R"("models": {"providers": {"orvel": {"baseUrl": "https://relay.example.com/v1", "apiKey": "sk-test"}}})";
  testing::expectEditsUnmanage(
      "openclaw",
      {
          {"the main agent gets its own model", "home/.openclaw/openclaw.json",
           "{" + ours + R"(, "agents": {"defaults": {"model": {"primary": "orvel/gpt-5"}}, "entries": {"main": {"model": "openai/gpt-4o"}}}})"},
          {"another default model", "home/.openclaw/openclaw.json", "{" + ours + R"(, "agents": {"defaults": {"model": "openai/gpt-4o"}}})"},
      },
      {"OPENCLAW_CONFIG_PATH", "OPENCLAW_STATE_DIR", "OPENCLAW_HOME"});
}

}  // namespace
}  // namespace orvel
