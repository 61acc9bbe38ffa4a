/*
 * Tests for the Codex client writer: buildCodex must produce exactly config.toml, auth.json and
 * the model catalogue under the home's .codex directory. It must change only its own top-level
 * keys and provider table in a user's config, keeping their comments, line endings and other
 * tables, and refuse broken auth.json or unsupported TOML shapes without writing anything. Each
 * test runs in its own IsolatedHome. Some compare the FileMap that buildCodex returns, while
 * others go through applyClient with allClients()[2] to check the disk, backups and codexManaged.
 * Later groups cover catalogEntries, effort-name matching, and settings in user or machine files
 * that would override the write.
 */
#include "clients/codex.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "clients/clients.h"
#include "locations/machine.h"
#include "clients/managed.h"
#include "formats/json.h"
#include "platform/platform.h"
#include "store/apply.h"
#include "support/scratch.h"
#include "support/tomlpp.h"
#include "writers/station.h"
#include "writers/toml_start.h"
#include "writers/writers.h"
#include "clients/uses_table.h"


namespace orvel {
namespace {

using platform::join;
using testing::IsolatedHome;
using testing::item;
using testing::stationParams;

// The three file texts in a fixed order, so a test can compare each one as a plain string.
struct CodexFiles {
  std::string config, auth, catalog;
};

// The writer's three files, which must be exactly Codex's three paths of this home.
CodexFiles writeCodex(const IsolatedHome& env, const Params& p = stationParams()) {
  // Only builds the file map and writes nothing to disk, so every test using this helper checks
  // contents alone.
  Result<FileMap> files = buildCodex(env.home(), p);
  EXPECT_TRUE(files.ok()) << files.errorText();
  // On failure it returns empty texts, so the caller's comparisons fail visibly instead of
  // dereferencing a failed Result.
  if (!files) return {};
  const std::string dir = join(env.home(), ".codex");
  const FileMap& f = *files;
  // An extra or misnamed path shows up here as a size mismatch, or below as "<missing>".
  EXPECT_EQ(f.size(), 3u);
  // A lookup that misses yields "<missing>" rather than throwing, so the failing comparison shows
  // which file the writer did not produce.
  auto text = [&f](const std::string& path) {
    auto it = f.find(path);
    return it == f.end() ? std::string("<missing>") : it->second;
  };
  return {text(join(dir, "config.toml")), text(join(dir, "auth.json")),
          text(join(dir, "orvel-model-catalog.json"))};
}

// The provider table expected for stationParams(): exactly four keys, with the station key as the
// bearer token. It has no trailing newline, so tests append one where it ends the file.
const char kProviderTable[] =
    "[model_providers.orvel]\n"
    "name = \"Orvel\"\n"
    "base_url = \"https://relay.example.com/v1\"\n"
    "wire_api = \"responses\"\n"
    "experimental_bearer_token = \"sk-test\"";

// From an empty home, the writer emits the three top-level keys, a blank line, then the provider
// table. auth.json keys appear in byte order, which puts "OPENAI_API_KEY" before "auth_mode".
TEST(CodexWriter, CreatesTheThreeFilesFromNothing) {
  IsolatedHome env;
  const CodexFiles f = writeCodex(env);
  EXPECT_EQ(f.config, std::string("model_provider = \"orvel\"\n"
                                   "model = \"gpt-5\"\n"
                                   "model_catalog_json = \"orvel-model-catalog.json\"\n"
                                   "\n") +
                          kProviderTable + "\n");
  // auth.json is exactly the key plus auth_mode "apikey", with two-space indentation and a final
  // newline.
  EXPECT_EQ(f.auth,
            "{\n"
            "  \"OPENAI_API_KEY\": \"sk-test\",\n"
            "  \"auth_mode\": \"apikey\"\n"
            "}\n");
  // The station's chat models in order, the video and image models left out.
  const std::string instructions =
      "You are a coding agent. Be precise, safe, and helpful. Follow the user's instructions and "
      "use the tools available to you.";
  // Keys inside each catalogue entry are sorted. The first entry has 17 keys: the twelve fixed
  // ones plus five that come from its catalogue data (context, image input and three efforts with
  // default "high"). The second has only 14, because just input_modalities and
  // supported_reasoning_levels vary for it.
  EXPECT_EQ(f.catalog,
            "{\n"
            "  \"models\": [\n"
            "    {\n"
            "      \"base_instructions\": \"" + instructions + "\",\n"
            "      \"context_window\": 200000,\n"
            "      \"default_reasoning_level\": \"high\",\n"
            "      \"default_reasoning_summary\": \"auto\",\n"
            "      \"display_name\": \"gpt-5\",\n"
            "      \"experimental_supported_tools\": [],\n"
            "      \"input_modalities\": [\n"
            "        \"text\",\n"
            "        \"image\"\n"
            "      ],\n"
            "      \"max_context_window\": 200000,\n"
            "      \"priority\": 99,\n"
            "      \"shell_type\": \"unified_exec\",\n"
            "      \"slug\": \"gpt-5\",\n"
            "      \"support_verbosity\": false,\n"
            "      \"supported_in_api\": true,\n"
            "      \"supported_reasoning_levels\": [\n"
            "        {\n"
            "          \"description\": \"low reasoning effort\",\n"
            "          \"effort\": \"low\"\n"
            "        },\n"
            "        {\n"
            "          \"description\": \"medium reasoning effort\",\n"
            "          \"effort\": \"medium\"\n"
            "        },\n"
            "        {\n"
            "          \"description\": \"high reasoning effort\",\n"
            "          \"effort\": \"high\"\n"
            "        }\n"
            "      ],\n"
            "      \"supports_parallel_tool_calls\": false,\n"
            "      \"truncation_policy\": {\n"
            "        \"limit\": 10000,\n"
            "        \"mode\": \"bytes\"\n"
            "      },\n"
            "      \"visibility\": \"list\"\n"
            "    },\n"
            "    {\n"
            "      \"base_instructions\": \"" + instructions + "\",\n"
            "      \"default_reasoning_summary\": \"auto\",\n"
            "      \"display_name\": \"claude-sonnet-4\",\n"
            "      \"experimental_supported_tools\": [],\n"
            "      \"input_modalities\": [\n"
            "        \"text\"\n"
            "      ],\n"
            "      \"priority\": 99,\n"
            "      \"shell_type\": \"unified_exec\",\n"
            "      \"slug\": \"claude-sonnet-4\",\n"
            "      \"support_verbosity\": false,\n"
            "      \"supported_in_api\": true,\n"
            "      \"supported_reasoning_levels\": [],\n"
            "      \"supports_parallel_tool_calls\": false,\n"
            "      \"truncation_policy\": {\n"
            "        \"limit\": 10000,\n"
            "        \"mode\": \"bytes\"\n"
            "      },\n"
            "      \"visibility\": \"list\"\n"
            "    }\n"
            "  ]\n"
            "}\n");
}

// A user's config.toml: comments, CRLF lines, another provider, a profile table that
// names its own provider and model, and our table with a key the writer does not own.
const char kUserConfig[] =
    "# my codex settings\r\n"
    "approval_policy = \"on-request\"\r\n"
    "model = \"o3\" # the old default\r\n"
    "\r\n"
    "[model_providers.azure]\r\n"
    "name = \"Azure\"\r\n"
    "base_url = \"https://example.openai.azure.com/openai\"\r\n"
    "\r\n"
    "[model_providers.orvel]\r\n"
    "name = \"Orvel\"\r\n"
    "env_key = \"ORVEL_KEY\"\r\n"
    "[profiles.fast]\r\n"
    "model_provider = \"azure\"\r\n"
    "model = \"gpt-4.1-mini\"\r\n";

// The old top-level model line is rewritten in place with LF, dropping its trailing comment. The
// two missing top-level keys go just above the first table header, after the blank line. In the
// orvel table, name is rewritten, env_key is removed and the other three keys are added. Every
// untouched line keeps its CRLF.
TEST(CodexWriter, EditsOnlyItsOwnLinesOfAUsersConfig) {
  IsolatedHome env;
  // Scratch paths are relative to the scratch root, so "home/.codex" is the .codex directory of
  // env.home().
  env.scratch().file("home/.codex/config.toml", kUserConfig);
  EXPECT_EQ(writeCodex(env).config,
            "# my codex settings\r\n"
            "approval_policy = \"on-request\"\r\n"
            "model = \"gpt-5\"\n"
            "\r\n"
            "model_provider = \"orvel\"\n"
            "model_catalog_json = \"orvel-model-catalog.json\"\n"
            "[model_providers.azure]\r\n"
            "name = \"Azure\"\r\n"
            "base_url = \"https://example.openai.azure.com/openai\"\r\n"
            "\r\n"
            "[model_providers.orvel]\r\n"
            "name = \"Orvel\"\n"
            "base_url = \"https://relay.example.com/v1\"\n"
            "wire_api = \"responses\"\n"
            "experimental_bearer_token = \"sk-test\"\n"
            "[profiles.fast]\r\n"
            "model_provider = \"azure\"\r\n"
            "model = \"gpt-4.1-mini\"\r\n");
}

// The model line above the profile is replaced in place, and the profile's own model stays as it
// was. With no orvel table present, the provider table is appended at the end after a blank line.
TEST(CodexWriter, TopLevelModelAboveAProfileTable) {
  IsolatedHome env;
  env.scratch().file("home/.codex/config.toml",
                     "model = \"o3\"\n"
                     "\n"
                     "[profiles.deep]\n"
                     "model = \"o3-pro\"\n"
                     "model_reasoning_effort = \"high\"\n");
  EXPECT_EQ(writeCodex(env).config, std::string("model = \"gpt-5\"\n"
                                                "\n"
                                                "model_provider = \"orvel\"\n"
                                                "model_catalog_json = \"orvel-model-catalog.json\"\n"
                                                "[profiles.deep]\n"
                                                "model = \"o3-pro\"\n"
                                                "model_reasoning_effort = \"high\"\n"
                                                "\n") +
                                        kProviderTable + "\n");
}

// The null key is replaced and auth_mode becomes "apikey". The tokens and last_refresh entries are
// dropped, while unrelated keys such as workspace survive with their non-ASCII text written
// unescaped.
TEST(CodexWriter, AuthSwitchesToTheKeyAndKeepsOtherKeys) {
  IsolatedHome env;
  env.scratch().file("home/.codex/auth.json", R"({
  "OPENAI_API_KEY": null,
  "auth_mode": "chatgpt",
  "tokens": {"id_token": "eyJ...", "access_token": "eyJ...", "refresh_token": "rt", "account_id": "a1"},
  "last_refresh": "2025-06-01T08:00:00Z",
  "workspace": "个人"
})");
  EXPECT_EQ(writeCodex(env).auth,
            "{\n"
            "  \"OPENAI_API_KEY\": \"sk-test\",\n"
            "  \"auth_mode\": \"apikey\",\n"
            "  \"workspace\": \"个人\"\n"
            "}\n");
}

TEST(CodexWriter, RefusesABrokenAuthFileAndWritesNothing) {
  const struct {
    const char* file;
    const char* error;  // the whole text, or its start when it ends with "："
  } cases[] = {
      {"{\"auth_mode\": \"chatgpt\",}", "Codex auth.json 不是合法 JSON："},
      {"[\"sk-old\"]", "Codex auth.json 不是合法 JSON：顶层不是对象"},
      // The parser's message would quote the text at the fault: here, an old key.
      {"{\"OPENAI_API_KEY\": \"sk-old-9f8e7d\n\"}", "Codex auth.json 不是合法 JSON："},
  };
  // Each case gets a fresh home holding a broken auth.json beside a valid config.toml, and the
  // apply must fail with the expected message prefix.
  for (const auto& c : cases) {
    IsolatedHome env;
    const std::string auth = env.scratch().file("home/.codex/auth.json", c.file);
    const std::string config = env.scratch().file("home/.codex/config.toml", "model = \"o3\"\n");
    Result<std::string> applied = applyClient(allClients()[2], stationParams());
    ASSERT_FALSE(applied.ok()) << c.file;
    EXPECT_TRUE(testing::isError(applied.errorText(), c.error));
    // The third case puts a raw newline inside the key string. If the parse error quoted the text
    // at the fault, the old key would reach the message, and this check rejects that.
    EXPECT_EQ(applied.errorText().find("sk-old"), std::string::npos) << applied.errorText();
    // Neither file may change, and the catalogue must not be created: a refusal leaves all three
    // files as they were.
    EXPECT_EQ(*platform::readFile(auth), c.file);
    EXPECT_EQ(*platform::readFile(config), "model = \"o3\"\n");
    EXPECT_FALSE(platform::fileExists(join(env.home(), ".codex", "orvel-model-catalog.json")));
    // Nothing under env.data() may exist either, so the refused apply made no backup and saved no
    // state.
    EXPECT_FALSE(platform::fileExists(env.data())) << "no backup, no state";
  }
}

// With an image model chosen as the station's model, the top-level model falls back to gpt-5. The
// catalogue still holds only the two chat models, in station order.
TEST(CodexWriter, AnImageModelGivesWayToTheChatModels) {
  IsolatedHome env;
  const CodexFiles f = writeCodex(env, stationParams("gpt-image-1"));
  EXPECT_NE(f.config.find("\nmodel = \"gpt-5\"\n"), std::string::npos) << f.config;
  Result<Json> catalog = parseJSON(f.catalog);
  ASSERT_TRUE(catalog.ok());
  std::vector<std::string> slugs;
  // Catalogue entries are read back through the JSON parser, so this check depends only on the
  // slugs and not on formatting.
  for (const Json& entry : (*catalog)["models"]) slugs.push_back(entry["slug"]);
  EXPECT_EQ(slugs, (std::vector<std::string>{"gpt-5", "claude-sonnet-4"}));
}

TEST(CodexWriter, WritingTwiceGivesTheSameFilesAndCountsAsManaged) {
  // Three starts are tried: no file, the CRLF user config, and a short file with a foreign orvel
  // table. Writing once and rebuilding must give the same map, which shows the output is a fixed
  // point of the writer.
  for (const char* start : {"", kUserConfig, "model = \"o3\"\n[model_providers.orvel]\nname = \"x\"\n"}) {
    IsolatedHome env;
    // An empty string means no config file at all, not an empty file.
    if (*start) env.scratch().file("home/.codex/config.toml", start);
    Result<FileMap> first = buildCodex(env.home(), stationParams());
    ASSERT_TRUE(first.ok());
    testing::writeAll(*first);
    Result<FileMap> second = buildCodex(env.home(), stationParams());
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*second, *first) << start;
    // codexManaged must recognise the writer's own output in all three cases.
    EXPECT_TRUE(codexManaged(env.home())) << start;
  }
}

// Through the apply engine, twice from an empty home: the same bytes on disk.
TEST(CodexWriter, ApplyingTwiceFromAnEmptyHomeGivesTheSameBytes) {
  // The same idempotence check runs through the apply engine and the real disk, starting from
  // nothing.
  IsolatedHome env;
  const std::string config = join(env.home(), ".codex", "config.toml");
  ASSERT_TRUE(applyClient(allClients()[2], stationParams()).ok());
  const std::string first = testing::readText(config);
  ASSERT_TRUE(applyClient(allClients()[2], stationParams()).ok());
  EXPECT_EQ(testing::readText(config), first);
  // The file must end with a newline after the last provider key, because the writer appends one
  // after the table.
  EXPECT_TRUE(first.ends_with("experimental_bearer_token = \"sk-test\"\n")) << first;
}

// The written config.toml is valid TOML and says what we meant, also with texts that
// need escaping, and the user's own tables come through.
TEST(CodexWriter, ConfigParsesAsTomlAndSaysWhatWeMeant) {
  // The model name and key contain quotes, backslashes, a tab and non-ASCII text, so the writer's
  // TOML escaping must round-trip through a real parser.
  IsolatedHome env;
  env.scratch().file("home/.codex/config.toml", kUserConfig);
  Params p = stationParams("模型\"α\\β\"");
  // The odd model name is added to Models so that it is one of the station's models; the check
  // below then expects it as the written top-level model.
  p.Models.push_back(p.Model);
  p.Key = "sk-\"quoted\"\\back\tslash";
  const CodexFiles f = writeCodex(env, p);

  // toml::parse throws parse_error on bad input. The catch turns that into a test failure that
  // prints the parser's description and the written text.
  toml::table t;
  try {
    t = toml::parse(f.config);
  } catch (const toml::parse_error& e) {
    FAIL() << e.description() << "\n" << f.config;
  }
  EXPECT_EQ(t["model_provider"].value<std::string>(), "orvel");
  EXPECT_EQ(t["model"].value<std::string>(), p.Model);
  EXPECT_EQ(t["model_catalog_json"].value<std::string>(), "orvel-model-catalog.json");
  EXPECT_EQ(t["approval_policy"].value<std::string>(), "on-request");
  const toml::table* orvel = t["model_providers"]["orvel"].as_table();
  ASSERT_NE(orvel, nullptr);
  // Four keys means the user's env_key was removed from the orvel table, not carried over.
  EXPECT_EQ(orvel->size(), 4u);
  EXPECT_EQ((*orvel)["name"].value<std::string>(), "Orvel");
  EXPECT_EQ((*orvel)["base_url"].value<std::string>(), "https://relay.example.com/v1");
  EXPECT_EQ((*orvel)["wire_api"].value<std::string>(), "responses");
  EXPECT_EQ((*orvel)["experimental_bearer_token"].value<std::string>(), p.Key);
  EXPECT_EQ(t["model_providers"]["azure"]["name"].value<std::string>(), "Azure");
  EXPECT_EQ(t["profiles"]["fast"]["model_provider"].value<std::string>(), "azure");
  EXPECT_EQ(t["profiles"]["fast"]["model"].value<std::string>(), "gpt-4.1-mini");
}

// Starting files as users really have them. Each is either written so that toml++
// reads our three top-level keys and our provider table, with every table and comment
// of the user's still there, or refused with the file and line named and nothing
// touched.
TEST(CodexWriter, RealWorldStartingFiles) {
  // A value of the user's that must survive, addressed by a toml++ path such as
  // "tools.allowed[0][1]".
  struct Kept {
    const char* path;   // a toml++ path into the written file
    const char* value;  // its string value
  };
  // The accepted cases cover a BOM, CRLF, header comments, quoted names and multi-line strings or
  // arrays that contain header-like lines, none of which may be mistaken for tables. Dotted keys,
  // inline tables or an array of tables for model_providers or orvel are refused instead.
  // refusedLine is the 1-based line that causes the refusal; for example, the "in its parent" case
  // has a header and a blank line before its dotted key, so the expected line is 3.
  const struct {
    const char* name;
    std::string config;
    std::vector<Kept> kept;             // the user's values that must come through
    std::vector<std::string> comments;  // the user's comments that must come through
    int refusedLine;                    // 0: accepted
  } cases[] = {
      {"ordinary file",
       "# mine\nmodel = \"o3\"\napproval_policy = \"on-request\"\n\n[model_providers.azure]\nname = \"Azure\"\n"
       "\n[profiles.fast]\nmodel = \"gpt-4.1-mini\"\n",
       {{"approval_policy", "on-request"}, {"model_providers.azure.name", "Azure"}, {"profiles.fast.model", "gpt-4.1-mini"}},
       {"# mine\n"}, 0},
      {"empty file", "", {}, {}, 0},
      {"byte order mark (Notepad, PowerShell 5)",
       "\xEF\xBB\xBF# from Notepad\nmodel = \"o3\"\n[profiles.fast]\nmodel = \"x\"\n",
       {{"profiles.fast.model", "x"}}, {"# from Notepad\n"}, 0},
      {"comment after our table's header",
       "[model_providers.orvel] # station\nname = \"old\"\nenv_key = \"ORVEL_KEY\"\n\n[profiles.fast]\nmodel = \"x\"\n",
       {{"profiles.fast.model", "x"}}, {"[model_providers.orvel] # station\n"}, 0},
      {"quoted table name", "[model_providers.\"orvel\"]\nname = \"old\"\n[model_providers.'azure']\nname = \"Azure\"\n",
       {{"model_providers.azure.name", "Azure"}}, {}, 0},
      {"quoted top-level keys",
       "\"model_provider\" = \"azure\"\n'model' = 'o3' # old\n[model_providers.azure]\nname = \"Azure\"\n",
       {{"model_providers.azure.name", "Azure"}}, {}, 0},
      {"profile with a header comment above everything",
       "[profiles.fast] # quick\nmodel = \"gpt-4.1-mini\"\nmodel_provider = \"azure\"\n",
       {{"profiles.fast.model", "gpt-4.1-mini"}, {"profiles.fast.model_provider", "azure"}}, {"# quick\n"}, 0},
      {"top-level multi-line string holding header-like lines",
       "instructions = \"\"\"\n[summary]\nmodel = \"not a key\"\n[model_providers.orvel]\n\"\"\"\n[profiles.fast]\nmodel = \"x\"\n",
       {{"instructions", "[summary]\nmodel = \"not a key\"\n[model_providers.orvel]\n"}, {"profiles.fast.model", "x"}},
       {}, 0},
      {"literal multi-line string in a table",
       "[profiles.fast]\nnotes = '''\n[model_providers.orvel]\nmodel_provider = \"x\"\n'''\n",
       {{"profiles.fast.notes", "[model_providers.orvel]\nmodel_provider = \"x\"\n"}}, {}, 0},
      {"multi-line array with inner arrays",
       "[tools]\nallowed = [\n  [\"a\", \"b\"], # first\n  [\"c\"],\n]\n", {{"tools.allowed[0][1]", "b"}},
       {"# first\n"}, 0},
      {"CRLF lines",
       "# crlf\r\nmodel = \"o3\"\r\n\r\n[model_providers.orvel]\r\nname = \"old\"\r\n\r\n[profiles.fast]\r\nmodel = \"x\"\r\n",
       {{"profiles.fast.model", "x"}}, {"# crlf\r\n"}, 0},
      {"dotted keys for our table at the top level", "model = \"o3\"\nmodel_providers.orvel.name = \"x\"\n", {}, {}, 2},
      {"dotted keys for our table in its parent", "[model_providers]\n\n\"orvel\".base_url = \"http://x\"\n", {}, {}, 3},
      {"inline table for model_providers", "model_providers = { azure = { name = \"Azure\" } }\n", {}, {}, 1},
      {"inline table for our table", "[model_providers]\norvel = { name = \"x\" }\n", {}, {}, 2},
      {"model_providers as an array of tables", "[[model_providers]]\nname = \"x\"\n", {}, {}, 1},
      {"a top-level key we set used as a table", "[model]\nname = \"x\"\n", {}, {}, 1},
  };
  // The helper runs the apply over the starting file and returns the parsed result. For a refused
  // case the result is empty, and the loop moves on after the check below.
  for (const auto& c : cases) {
    IsolatedHome env;
    const std::optional<toml::table> parsed = testing::applyOverToml(
        env, allClients()[2], stationParams(), join(env.home(), ".codex", "config.toml"), {c.name, c.config, c.refusedLine});
    // A refusal must write nothing, so auth.json must not exist afterwards either.
    if (c.refusedLine > 0) {
      EXPECT_FALSE(platform::fileExists(join(env.home(), ".codex", "auth.json"))) << c.name;
    }
    if (!parsed) continue;
    const toml::table& t = *parsed;
    const std::string written = testing::readText(join(env.home(), ".codex", "config.toml"));
    EXPECT_EQ(t["model_provider"].value<std::string>(), "orvel") << c.name;
    EXPECT_EQ(t["model"].value<std::string>(), "gpt-5") << c.name;
    EXPECT_EQ(t["model_catalog_json"].value<std::string>(), "orvel-model-catalog.json") << c.name;
    const toml::table* orvel = t["model_providers"]["orvel"].as_table();
    ASSERT_NE(orvel, nullptr) << c.name;
    // Four keys again: the user's old name and env_key in the orvel table are replaced, never
    // merged in.
    EXPECT_EQ(orvel->size(), 4u) << c.name;
    EXPECT_EQ((*orvel)["base_url"].value<std::string>(), "https://relay.example.com/v1") << c.name;
    EXPECT_EQ((*orvel)["experimental_bearer_token"].value<std::string>(), "sk-test") << c.name;
    for (const Kept& k : c.kept) EXPECT_EQ(t.at_path(k.path).value<std::string>(), k.value) << c.name << ": " << k.path;
    // Comments are checked as raw substrings of the written text, since a TOML parser discards
    // them.
    for (const std::string& comment : c.comments)
      EXPECT_NE(written.find(comment), std::string::npos) << c.name << ": " << comment;
    EXPECT_TRUE(codexManaged(env.home())) << c.name;
  }
}

// ---- the model catalogue ----

TEST(CodexCatalog, EntryKeysFollowTheStationsCatalogue) {
  // Only keys that depend on the model's catalogue item are compared per case; the rest are
  // covered by the size check in the loop.
  const Json text = Json::array({"text"});
  const Json textImage = Json::array({"text", "image"});
  // Builds one reasoning level as the writer emits it, with the effort text kept exactly as given
  // and " reasoning effort" appended.
  auto level = [](const char* effort) {
    return Json{{"effort", effort}, {"description", std::string(effort) + " reasoning effort"}};
  };
  // Efforts are matched ignoring case and surrounding spaces but written as spelled, and unknown
  // names are dropped. A known DefaultEffort becomes the default; without one, the last listed
  // effort is used only if it is known. A context length of 0 or below adds no context keys, and
  // image input appears only when SupportsImages is true.
  const struct {
    const char* name;
    std::optional<catalogItem> item;  // nullopt: the catalogue does not list the model
    Json want;                        // the keys that depend on the catalogue
  } cases[] = {
      {"not in the catalogue", std::nullopt,
       {{"input_modalities", text}, {"supported_reasoning_levels", Json::array()}}},
      {"context, images and efforts without a default",
       item([](catalogItem& i) {
         i.ContextLength = 200000;
         i.SupportsImages = true;
         i.ReasoningEfforts = {"low", "medium", "high"};
       }),
       {{"input_modalities", textImage},
        {"supported_reasoning_levels", {level("low"), level("medium"), level("high")}},
        {"context_window", 200000},
        {"max_context_window", 200000},
        {"default_reasoning_level", "high"}}},
      {"efforts spelled as the station spells them, unknown ones skipped",
       item([](catalogItem& i) {
         i.ReasoningEfforts = {"Low", "turbo", " XHigh "};
         i.DefaultEffort = "Low";
       }),
       {{"input_modalities", text},
        {"supported_reasoning_levels", {level("Low"), level(" XHigh ")}},
        {"default_reasoning_level", "Low"}}},
      {"a default outside the known names is left out",
       item([](catalogItem& i) {
         i.ReasoningEfforts = {"low", "high"};
         i.DefaultEffort = "extreme";
       }),
       {{"input_modalities", text}, {"supported_reasoning_levels", {level("low"), level("high")}}}},
      {"the last effort is the default only when known",
       item([](catalogItem& i) { i.ReasoningEfforts = {"low", "turbo"}; }),
       {{"input_modalities", text}, {"supported_reasoning_levels", {level("low")}}}},
      {"context 0 and images false",
       item([](catalogItem& i) {
         i.ContextLength = 0;
         i.SupportsImages = false;
       }),
       {{"input_modalities", text}, {"supported_reasoning_levels", Json::array()}}},
      {"negative context", item([](catalogItem& i) { i.ContextLength = -1; }),
       {{"input_modalities", text}, {"supported_reasoning_levels", Json::array()}}},
  };
  // The keys that depend on the catalogue; every entry also has the twelve fixed ones.
  const std::vector<std::string> varying = {"input_modalities", "supported_reasoning_levels", "context_window",
                                            "max_context_window", "default_reasoning_level"};
  // Each case asks for one model "m". When the case has no item, Catalog stays empty, so "m" is
  // unknown to it.
  for (const auto& c : cases) {
    Params p;
    if (c.item) p.Catalog = {*c.item};
    const Json entries = catalogEntries({"m"}, p);
    ASSERT_EQ(entries.size(), 1u) << c.name;
    Json got = Json::object();
    for (const std::string& key : varying)
      if (entries[0].contains(key)) got[key] = entries[0][key];
    EXPECT_EQ(got, c.want) << c.name;
    // Every entry has twelve fixed keys plus the varying ones present. The second case, for
    // example, has five varying keys and so 17 in total.
    EXPECT_EQ(entries[0].size(), 12 + c.want.size()) << c.name;
    EXPECT_EQ(entries[0]["slug"], "m") << c.name;
  }
}

// Known names are matched after trimming whitespace, including tabs, newlines and ideographic
// spaces, and ignoring case. Empty or blank strings, hyphenated forms and any other words are
// rejected.
TEST(CodexCatalog, KnownEffortNames) {
  for (const char* known : {"none", "minimal", "low", "medium", "high", "xhigh", "max", "ultra", " High ",
                            "MEDIUM", "\tlow\n", "　max　"})
    EXPECT_TRUE(codexLevelAllowed(known)) << known;
  for (const char* unknown : {"", " ", "turbo", "higher", "x-high", "medium-high", "低"})
    EXPECT_FALSE(codexLevelAllowed(unknown)) << unknown;
  // An empty effort list gives an empty array rather than null.
  EXPECT_EQ(codexReasoningLevels({}), Json::array());
}

#ifdef _WIN32
// Scratch-relative locations of the machine-wide files. On Windows the managed file sits in the
// home's .codex directory and the system file under ProgramData; elsewhere both live under
// etc/codex in the machine root.
const std::string kMachine = "home/.codex/";
const std::string kSystem = "machine/ProgramData/OpenAI/Codex/config.toml";
#else
const std::string kMachine = "machine/etc/codex/";
const std::string kSystem = "machine/etc/codex/config.toml";
#endif

// Each case lists starting files and the warning expected before writing, where an empty string
// means no warning. Older orvel sub-tables and credential commands draw no warning because the
// writer removes them. A top-level profile draws one, as does a managed machine file that sets
// model_provider, the orvel base_url or auth, or fails to parse. A system file that picks another
// provider draws none.
TEST(CodexUses, WritesOnlyWhatCodexWillUse) {
  MachineBesideHome machine;
  const std::string f = "home/.codex/config.toml";
  testing::expectVerdicts(
      "codex",
      {
          {"empty home", {}, {}, ""},
          {"ordinary",
           {{f, "model = \"o3\"\nmodel_provider = \"azure\"\n\n[model_providers.azure]\nbase_url = \"https://a.example/v1\"\n"}},
           {},
           ""},
          // Codex refuses to start with it (tried).
          {"a profile chosen at the top",
           {{f, "profile = \"work\"\n\n[profiles.work]\nmodel_provider = \"azure\"\n"}}, {},
           "config.toml 里的 profile 会覆盖这次写入"},
          {"an older orvel with header tables",
           {{f, "[model_providers.orvel]\nenv_key = \"OLD\"\n\n[model_providers.orvel.http_headers]\nAuthorization = \"Bearer sk-old\"\n\n"
                "[model_providers.orvel.env_http_headers]\nauthorization = \"OLD_HEADER\"\n"}},
           {},
           ""},
          // A command-based credential beside our token stops Codex (tried): it goes.
          {"a hand-made orvel with a credential command",
           {{f, "model_provider = \"orvel\"\n\n[model_providers.orvel]\nbase_url = \"https://a.example/v1\"\n\n"
                "[model_providers.orvel.auth]\ncommand = \"/usr/local/bin/print-key\"\nargs = [\"--team\", \"x\"]\n"}},
           {},
           ""},
          {"a hand-made orvel with an inline credential command",
           {{f, "[model_providers.orvel]\nauth = { command = \"print-key\" }\nbase_url = \"https://a.example/v1\"\n"}},
           {},
           ""},
          // The machine's files: the managed one wins over the user's, the system one loses.
          {"the machine's managed configuration chooses another provider",
           {{kMachine + "managed_config.toml", "model_provider = \"corp\"\n\n[model_providers.corp]\nbase_url = \"https://corp.example/v1\"\n"}},
           {},
           "managed_config.toml 里的 model_provider 会覆盖这次写入"},
          {"the machine's managed configuration changes our address",
           {{kMachine + "managed_config.toml", "[model_providers.orvel]\nbase_url = \"https://corp.example/v1\"\n"}},
           {},
           "managed_config.toml 里的 model_providers.orvel.base_url 会覆盖这次写入"},
          {"the machine's managed configuration adds a credential command",
           {{kMachine + "managed_config.toml", "[model_providers.orvel.auth]\ncommand = \"print-key\"\n"}},
           {},
           "managed_config.toml 里的 model_providers.orvel.auth 会覆盖这次写入"},
          {"the machine's managed configuration that is not TOML", {{kMachine + "managed_config.toml", "model = \n"}}, {},
           "managed_config.toml 会覆盖这次写入"},
          {"a managed configuration of other settings",
           {{kMachine + "managed_config.toml", "approval_policy = \"never\"\n"}}, {}, ""},
          {"the system configuration chooses another provider",
           {{kSystem, "model_provider = \"corp\"\nmodel = \"o3\"\n"}}, {}, ""},
      },
      {"CODEX_HOME"});
}

// Every sub-table under orvel is removed, including auth with its command and query_params, while
// orvelx survives. The match is on the exact name followed by a dot, not on a name prefix.
TEST(CodexWriter, TakesOutEverySubTableOfItsProvider) {
  IsolatedHome env;
  env.scratch().file("home/.codex/config.toml",
                     "[model_providers.orvel]\nbase_url = \"https://a.example/v1\"\n\n[model_providers.orvel.auth]\n"
                     "command = \"print-key\"\n\n[model_providers.orvel.query_params]\napi-version = \"1\"\n\n"
                     "[model_providers.orvelx]\nbase_url = \"https://b.example/v1\"\n");
  Result<FileMap> files = buildCodex(env.home(), stationParams());
  ASSERT_TRUE(files.ok()) << files.errorText();
  const std::string config = files->at(join(env.home(), ".codex", "config.toml"));
  // Neither a sub-table header nor its content may remain, so the credential command is checked
  // separately.
  EXPECT_EQ(config.find("[model_providers.orvel."), std::string::npos) << config;
  EXPECT_EQ(config.find("print-key"), std::string::npos) << config;
  EXPECT_NE(config.find("[model_providers.orvelx]"), std::string::npos) << config;
}

// Each case is a config that starts from the writer's own output and then gets a user edit that
// takes precedence over it: a chosen profile, or a sub-table of orvel carrying another key. The
// helper checks that such an edit makes the client count as not managed.
TEST(CodexUses, AUserEditThatOverridesUsIsNotManaged) {
  const std::string table =
      "[model_providers.orvel]\nname = \"Orvel\"\nbase_url = \"https://relay.example.com/v1\"\n"
      "wire_api = \"responses\"\nexperimental_bearer_token = \"sk-test\"\n";
  testing::expectEditsUnmanage(
      "codex",
      {
          {"a profile chosen", "home/.codex/config.toml",
           "model_provider = \"orvel\"\nmodel = \"gpt-5\"\nprofile = \"x\"\n\n" + table},
          {"a header that carries another key", "home/.codex/config.toml",
           "model_provider = \"orvel\"\nmodel = \"gpt-5\"\n\n" + table +
               "\n[model_providers.orvel.http_headers]\nAuthorization = \"Bearer sk-old\"\n"},
      },
      {"CODEX_HOME"});
}

}  // namespace
}  // namespace orvel
