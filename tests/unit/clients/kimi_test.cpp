/*
 * Tests writing the station's provider, model tables and default model into the TOML config of the
 * kimi client, and judging whether that client will then use them. kimiParams gives gpt-5 a
 * context length so its table differs from the others; writeKimi returns buildKimi's single output
 * for exact text comparisons. Other tests parse the output with toml++ or go through applyClient,
 * which refuses when an environment variable or another setting would win and must then leave the
 * file and data directory alone. Each case starts from a fresh IsolatedHome.
 */
#include "clients/kimi.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "clients/managed.h"
#include "formats/toml.h"
#include "store/apply.h"
#include "platform/platform.h"
#include "support/scratch.h"
#include "support/tomlpp.h"
#include "writers/station.h"
#include "writers/station_row.h"
#include "writers/toml_start.h"
#include "writers/writers.h"

namespace orvel {
namespace {

using platform::join;
using testing::IsolatedHome;
using testing::stationParams;

// gpt-5 with a context of its own; claude-sonnet-4 has none in the catalogue.
Params kimiParams(std::string chosen = "gpt-5") {
  // The 400000 becomes gpt-5's max_context_size in kModelTables; models without a length there get
  // 200000.
  Params p = stationParams(std::move(chosen));
  p.Catalog[0].ContextLength = 400000;
  return p;
}

// Returns the written config text, an empty string on a failed build, or "<missing>" when the
// single file is not at .kimi-code/config.toml under home.
std::string writeKimi(const IsolatedHome& env, const Params& p = kimiParams()) {
  Result<FileMap> files = buildKimi(env.home(), p);
  EXPECT_TRUE(files.ok()) << files.errorText();
  if (!files) return {};
  const std::string path = join(env.home(), ".kimi-code", "config.toml");
  EXPECT_EQ(files->size(), 1u);
  auto it = files->find(path);
  return it == files->end() ? "<missing>" : it->second;
}

// Our provider table as written, without a trailing newline, so each caller chooses what follows
// it.
const char kProvider[] =
    "[providers.orvel]\n"
    "type = \"openai\"\n"
    "base_url = \"https://relay.example.com/v1\"\n"
    "api_key = \"sk-test\"";

// Model tables in Models order, each keyed orvel/<id> and quoted because a slash cannot appear in
// a bare TOML key, separated by one blank line.
const char kModelTables[] =
    "[models.\"orvel/gpt-5\"]\n"
    "provider = \"orvel\"\n"
    "model = \"gpt-5\"\n"
    "display_name = \"gpt-5\"\n"
    "max_context_size = 400000\n"
    "capabilities = [\"tool_use\"]\n"
    "\n"
    "[models.\"orvel/claude-sonnet-4\"]\n"
    "provider = \"orvel\"\n"
    "model = \"claude-sonnet-4\"\n"
    "display_name = \"claude-sonnet-4\"\n"
    "max_context_size = 200000\n"
    "capabilities = [\"tool_use\"]\n";

// From nothing the layout is default_model, a blank line, the provider table, a blank line, then
// the model tables.
TEST(KimiWriter, CreatesTheFileFromNothing) {
  IsolatedHome env;
  EXPECT_EQ(writeKimi(env), std::string("default_model = \"orvel/gpt-5\"\n\n") + kProvider + "\n\n" +
                                kModelTables);
}

// The first case shows the default_model line and our provider's lines rewritten with LF while
// untouched lines keep CRLF; the stale orvel/old-model table with its comment, the user's inline
// comment and the extra timeout key all go, and model tables land at the end after the user's
// tables. The second shows earlier orvel/ tables removed wherever they sit, with the provider
// added after the remaining user table.
TEST(KimiWriter, OnlyItsOwnLinesChange) {
  const struct {
    const char* name;
    const char* before;
    std::string after;
  } cases[] = {
      {"CRLF, inline tables, arrays of tables, quoted keys; our provider in the middle with an "
       "extra key; an old model table with a comment before the user's tables",
       "# Kimi settings\r\n"
       "default_model = \"kimi/k2\" # mine\r\n"
       "theme = { name = \"dark\", contrast = 2 }\r\n"
       "\r\n"
       "[providers.kimi]\r\n"
       "type = \"kimi\"\r\n"
       "headers = { \"X-Trace\" = \"on\" }\r\n"
       "\r\n"
       "[providers.orvel]\r\n"
       "type = \"openai\"\r\n"
       "base_url = \"https://old.example.com/v1\"\r\n"
       "timeout = 30\r\n"
       "\r\n"
       "[models.\"orvel/old-model\"]\r\n"
       "# note inside the old table\r\n"
       "provider = \"orvel\"\r\n"
       "\r\n"
       "[models.\"kimi/k2\"]\r\n"
       "provider = \"kimi\"\r\n"
       "\"display name\" = \"K2 · 长上下文\"\r\n"
       "\r\n"
       "[[hooks]]\r\n"
       "event = \"start\"\r\n"
       "[[hooks]]\r\n"
       "event = \"stop\"\r\n",
       std::string("# Kimi settings\r\n"
                   "default_model = \"orvel/gpt-5\"\n"
                   "theme = { name = \"dark\", contrast = 2 }\r\n"
                   "\r\n"
                   "[providers.kimi]\r\n"
                   "type = \"kimi\"\r\n"
                   "headers = { \"X-Trace\" = \"on\" }\r\n"
                   "\r\n"
                   "[providers.orvel]\r\n"
                   "type = \"openai\"\n"
                   "base_url = \"https://relay.example.com/v1\"\n"
                   "api_key = \"sk-test\"\n"
                   "[models.\"kimi/k2\"]\r\n"
           "provider = \"kimi\"\r\n"
           "\"display name\" = \"K2 · 长上下文\"\r\n"
           "\r\n"
           "[[hooks]]\r\n"
           "event = \"start\"\r\n"
           "[[hooks]]\r\n"
           "event = \"stop\"\r\n"
           "\n") +
           kModelTables},
      {"an earlier write with three models, written now with two; another provider's model "
       "table whose name also starts with a quote stays",
       "default_model = \"orvel/gpt-4o\"\n"
       "\n"
       "[models.\"orvel/gpt-4o\"]\n"
       "model = \"gpt-4o\"\n"
       "[models.\"other/gpt-5\"]\n"
       "model = \"gpt-5\"\n"
       "[models.\"orvel/gpt-5\"]\n"
       "model = \"gpt-5\"\n"
       "\n"
       "[models.\"orvel/claude-sonnet-4\"]\n"
       "model = \"claude-sonnet-4\"\n",
       std::string("default_model = \"orvel/gpt-5\"\n"
                   "\n"
                   "[models.\"other/gpt-5\"]\n"
                   "model = \"gpt-5\"\n") +
           kProvider + "\n\n" + kModelTables},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    env.scratch().file("home/.kimi-code/config.toml", c.before);
    EXPECT_EQ(writeKimi(env), c.after) << c.name;
  }
}

// An image model as the choice gives way to gpt-5 as the default, image and video ids get no
// tables, and both an id missing from the catalogue and a catalogue entry whose length is set to 0
// get the 200000 default.
TEST(KimiWriter, AnImageModelGivesWayAndContextDefaults) {
  IsolatedHome env;
  Params p = kimiParams("gpt-image-1");
  p.Models.push_back("unlisted");
  p.Catalog[1].ContextLength = 0;
  const std::string text = writeKimi(env, p);
  // The default must be the very first line, compared up to its newline.
  EXPECT_EQ(text.substr(0, text.find('\n')), "default_model = \"orvel/gpt-5\"");
  EXPECT_EQ(text.find("gpt-image-1"), std::string::npos);
  EXPECT_EQ(text.find("veo-3"), std::string::npos);
  EXPECT_NE(text.find("[models.\"orvel/unlisted\"]\nprovider = \"orvel\"\nmodel = \"unlisted\"\n"
                      "display_name = \"unlisted\"\nmax_context_size = 200000\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("model = \"claude-sonnet-4\"\ndisplay_name = \"claude-sonnet-4\"\n"
                      "max_context_size = 200000\n"),
            std::string::npos)
      << text;
}

// kimiManaged is false for a file with only the user's provider and true once the first build is
// on disk; rebuilding over that output must give the identical FileMap.
TEST(KimiWriter, WritingTwiceGivesTheSameTextAndCountsAsManaged) {
  IsolatedHome env;
  env.scratch().file("home/.kimi-code/config.toml", "# mine\n[providers.kimi]\ntype = \"kimi\"\n");
  EXPECT_FALSE(kimiManaged(env.home()));
  Result<FileMap> first = buildKimi(env.home(), kimiParams());
  ASSERT_TRUE(first.ok());
  testing::writeAll(*first);
  EXPECT_TRUE(kimiManaged(env.home()));
  Result<FileMap> second = buildKimi(env.home(), kimiParams());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, *first);
}

// Identifiers that TOML must quote or escape still name exactly their model.
TEST(KimiWriter, ParsesAsTomlWithAwkwardModelNames) {
  // Brackets in x]y[z would end a header early if left unquoted, and the key holds a quote and a
  // backslash; the second build makes the writer find and replace its own escaped output.
  const std::vector<std::string> ids = {"a\"quoted\"", "back\\slash", "vendor:model:v1", "tag#1",
                                        "  leading", "通义千问-max", "x]y[z"};
  IsolatedHome env;
  env.scratch().file("home/.kimi-code/config.toml",
                     "default_model = \"kimi/k2\"\n[providers.kimi]\ntype = \"kimi\"\n");
  Params p = kimiParams(ids[0]);
  p.Models = ids;
  p.Key = "sk-\"k\"\\";
  Result<FileMap> files = buildKimi(env.home(), p);
  ASSERT_TRUE(files.ok());
  testing::writeAll(*files);
  files = buildKimi(env.home(), p);  // over its own output, too
  ASSERT_TRUE(files.ok());
  const std::string text = files->begin()->second;
  toml::table t;
  // toml::parse throws on invalid input; the catch turns that into a test failure that prints the
  // text.
  try {
    t = toml::parse(text);
  } catch (const toml::parse_error& e) {
    FAIL() << e.description() << "\n" << text;
  }
  EXPECT_EQ(t["default_model"].value<std::string>(), "orvel/" + ids[0]);
  EXPECT_EQ(t["providers"]["orvel"]["api_key"].value<std::string>(), p.Key);
  EXPECT_EQ(t["providers"]["kimi"]["type"].value<std::string>(), "kimi");
  const toml::table* models = t["models"].as_table();
  ASSERT_NE(models, nullptr);
  // The starting file has no models, so the models table holds exactly one entry per id.
  EXPECT_EQ(models->size(), ids.size());
  for (const std::string& id : ids) {
    const auto table = t["models"]["orvel/" + id];
    EXPECT_EQ(table["model"].value<std::string>(), id) << id;
    EXPECT_EQ(table["display_name"].value<std::string>(), id) << id;
    EXPECT_EQ(table["provider"].value<std::string>(), "orvel") << id;
    // Each expects the 200000 default, since none of these ids is the catalogue's gpt-5.
    EXPECT_EQ(table["max_context_size"].value<std::int64_t>(), 200000) << id;
    EXPECT_EQ(table["capabilities"][0].value<std::string>(), "tool_use") << id;
  }
}

// Starting files as users have them: Kimi Code reads our provider, our default and the
// user's own values from the written file, or the write is refused and nothing touched.
TEST(KimiWriter, RealWorldStartingFiles) {
  // Starting files include a byte order mark, multi-line strings holding header-like lines, and
  // dotted or inline forms of providers and models. When applyOverToml returns no table there is
  // no written file to inspect and the case is skipped here.
  const struct {
    testing::TomlStart start;
    std::vector<std::vector<std::string>> kept;  // a key path into the written file, then its string value
  } cases[] = {
      {{"byte order mark and a comment after our table's header",
        "\xEF\xBB\xBF# mine\ndefault_model = \"kimi/k2\"\n[providers.\"orvel\"] # station\ntype = \"old\"\n"
        "[providers.kimi]\ntype = \"kimi\"\n"},
       {{"providers", "kimi", "type", "kimi"}}},
      {{"multi-line strings holding header-like lines",
        "system_prompt = \"\"\"\n[providers.orvel]\ndefault_model = \"x\"\n[models.\"orvel/gpt-5\"]\n\"\"\"\n"
        "[providers.kimi]\nnotes = '''\n[models.\"orvel/old\"]\n'''\n"},
       {{"system_prompt", "[providers.orvel]\ndefault_model = \"x\"\n[models.\"orvel/gpt-5\"]\n"},
        {"providers", "kimi", "notes", "[models.\"orvel/old\"]\n"}}},
      {{"the user's models as dotted keys inside [models]", "[models]\n\"kimi/k2\".provider = \"kimi\"\n"},
       {{"models", "kimi/k2", "provider", "kimi"}}},
      {{"our provider as dotted keys at the top level", "default_model = \"x\"\nproviders.orvel.type = \"openai\"\n", 2}, {}},
      {{"providers as an inline table", "providers = { kimi = { type = \"kimi\" } }\n", 1}, {}},
      {{"our provider as an inline table in its parent", "[providers]\norvel = { type = \"openai\" }\n", 2}, {}},
      {{"models as an inline table", "# mine\nmodels = {}\n", 2}, {}},
      {{"models as an array of tables", "[[models]]\nname = \"k2\"\n", 1}, {}},
      {{"default_model used as a table", "[default_model]\nname = \"k2\"\n", 1}, {}},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    const std::optional<toml::table> t = testing::applyOverToml(
        env, testing::clientRow("kimi"), kimiParams(), join(env.home(), ".kimi-code", "config.toml"), c.start);
    if (!t) continue;
    const char* name = c.start.name;
    EXPECT_EQ(testing::tomlStringAt(*t, {"default_model"}), "orvel/gpt-5") << name;
    EXPECT_EQ(testing::tomlStringAt(*t, {"providers", "orvel", "base_url"}), "https://relay.example.com/v1") << name;
    EXPECT_EQ(testing::tomlStringAt(*t, {"providers", "orvel", "api_key"}), "sk-test") << name;
    // gpt-5's own context length must survive every written case.
    EXPECT_EQ((*t)["models"]["orvel/gpt-5"]["max_context_size"].value<std::int64_t>(), 400000) << name;
    for (const std::vector<std::string>& k : c.kept)
      EXPECT_EQ(testing::tomlStringAt(*t, std::vector<std::string>(k.begin(), k.end() - 1)), k.back()) << name << ": " << k[0];
    EXPECT_TRUE(kimiManaged(env.home())) << name;
  }
}

// What Kimi Code will use, judged before the write: each starting home either gets a
// write that Kimi Code will use (and shows as managed), or a refusal that names the
// setting that would win, with nothing written.
TEST(KimiReader, WritesOnlyWhatKimiCodeWillUse) {
  // A refusal names what would win: with KIMI_MODEL_NAME set and no base URL, the address comes
  // from KIMI_MODEL_BASE_URL; giving that the station's address moves the refusal onto the key. A
  // header variable with a key-like header is refused, while one without a credential, even with a
  // malformed line, is written.
  const struct {
    const char* name;
    const char* start;                                     // config.toml, "" for none
    std::vector<std::pair<const char*, const char*>> env;  // the process's variables
    const char* refused;                                   // part of the refusal, "" for a write
  } cases[] = {
      {"empty home", "", {}, ""},
      {"the user's own provider and default",
       "default_model = \"kimi/k2\"\n[providers.kimi]\ntype = \"kimi\"\napi_key = \"sk-other\"\n"
       "[models.\"kimi/k2\"]\nprovider = \"kimi\"\nmodel = \"kimi-k2\"\nmax_context_size = 1000\n",
       {}, ""},
      {"a hand-made provider of our name with stale options",
       "[providers.orvel]\ntype = \"openai\"\napi_key_env = \"OLD_KEY\"\nbase_url = \"https://old.example/v1\"\n"
       "[providers.orvel.oauth]\nstorage = \"file\"\nkey = \"old\"\n"
       "[providers.orvel.custom_headers]\nAuthorization = \"Bearer sk-old\"\n"
       "[providers.orvel.env]\nOPENAI_API_KEY = \"sk-old\"\n"
       "[models.\"orvel/gpt-5\"]\nprovider = \"orvel\"\nmodel = \"gpt-5\"\nmax_context_size = 1\n"
       "base_url = \"https://old.example/v1\"\n",
       {}, ""},
      {"KIMI_MODEL_NAME chooses the model from the environment", "",
       {{"KIMI_MODEL_NAME", "kimi-k2"}, {"KIMI_MODEL_API_KEY", "sk-other"}},
       "环境变量 KIMI_MODEL_BASE_URL（随环境变量 KIMI_MODEL_NAME 生效） 会覆盖这次写入（Kimi Code 会用它作为中转站地址）"},
      {"KIMI_MODEL_NAME with the station's own address", "",
       {{"KIMI_MODEL_NAME", "gpt-5"}, {"KIMI_MODEL_API_KEY", "sk-other"},
        {"KIMI_MODEL_BASE_URL", "https://relay.example.com/v1"}},
       "环境变量 KIMI_MODEL_API_KEY（随环境变量 KIMI_MODEL_NAME 生效） 会覆盖这次写入（Kimi Code 会用它作为密钥）"},
      {"headers of every request from the environment carry the user's key", "",
       {{"KIMI_CODE_CUSTOM_HEADERS", "X-Title: mine\nX-Api-Key: sk-other\n"}},
       "写入后 Kimi Code 还会把 环境变量 KIMI_CODE_CUSTOM_HEADERS 里的 X-Api-Key 中您的其他凭据一并发给中转站"},
      {"headers of every request from the environment without a credential", "",
       {{"KIMI_CODE_CUSTOM_HEADERS", "X-Title: mine\nbroken line\n"}}, ""},
      {"a table of the user's defined twice: named as the file spells it",
       "[models.\"kimi/k2\"]\nmodel = \"k2\"\n\n[models.\"kimi/k2\"] # again\nmodel = \"k3\"\n", {},
       "config.toml 不是合法 TOML：第 4 行的表 [models.\"kimi/k2\"] 重复定义了前面已有的表或键"},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    // These five variables are unset first, so the runner's own environment cannot change an
    // outcome before each case sets its own.
    for (const char* name : {"KIMI_MODEL_NAME", "KIMI_MODEL_API_KEY", "KIMI_MODEL_BASE_URL", "KIMI_MODEL_PROVIDER_TYPE",
                             "KIMI_CODE_CUSTOM_HEADERS"})
      env.env().set(name, std::nullopt);
    for (const auto& [name, value] : c.env) env.env().set(name, value);
    const std::string path = join(env.home(), ".kimi-code", "config.toml");
    // *c.start is false for the empty string, which means no config file is created.
    if (*c.start) env.scratch().file("home/.kimi-code/config.toml", c.start);
    const Client& row = testing::clientRow("kimi");
    Result<std::string> applied = applyClient(row, kimiParams());
    if (!*c.refused) {
      ASSERT_TRUE(applied.ok()) << c.name << ": " << applied.errorText();
      EXPECT_TRUE(row.Managed(env.home())) << c.name;
      // kimiUses reports the address, key and model the client would resolve; all three must be
      // the station's.
      const Effective e = kimiUses(env.home());
      EXPECT_EQ(e.Base.Value, "https://relay.example.com/v1") << c.name;
      EXPECT_EQ(e.Key.Value, "sk-test") << c.name;
      EXPECT_EQ(e.Model.Value, "gpt-5") << c.name;
      const std::string text = testing::readText(path);
      // Stale options from the hand-made orvel provider (api_key_env, oauth, custom headers, env,
      // a model-level base_url) must be gone rather than merged with ours.
      for (const char* stale : {"oauth", "custom_headers", "OLD_KEY", "sk-old", "old.example"})
        EXPECT_EQ(text.find(stale), std::string::npos) << c.name << ": " << stale << "\n" << text;
      continue;
    }
    ASSERT_FALSE(applied.ok()) << c.name;
    EXPECT_NE(applied.errorText().find(c.refused), std::string::npos) << applied.errorText();
    // No refusal may echo a key; every key in these cases starts with sk-.
    EXPECT_EQ(applied.errorText().find("sk-"), std::string::npos) << applied.errorText();
    // A refused apply leaves the file as it was, or still absent, which readText reports as
    // "<missing>".
    EXPECT_EQ(testing::readText(path), *c.start ? c.start : "<missing>") << c.name;
    EXPECT_FALSE(platform::fileExists(env.data())) << c.name << ": no backup, no state";
  }
}

// A later edit by the user that makes Kimi Code use something else shows as not managed.
TEST(KimiReader, AnEditThatOverridesUsIsNotManaged) {
  // Each edit keeps the TOML valid but points the client elsewhere: a default naming a different
  // table, a base_url on our model table, or an api_key_env beside our key.
  const struct {
    const char* name;
    std::function<std::string(std::string)> edit;
  } cases[] = {
      {"default model of the user's",
       [](std::string t) {
         // Drops the first line, our default_model, and prepends a default and model table of the
         // user's.
         return "default_model = \"kimi/k2\"\n[models.\"kimi/k2\"]\nprovider = \"orvel\"\nmodel = \"gpt-5\"\n"
                "max_context_size = 1\n" + t.substr(t.find('\n') + 1);
       }},
      {"a base_url on our model table",
       [](std::string t) {
         const std::string h = "[models.\"orvel/gpt-5\"]\n";
         return t.insert(t.find(h) + h.size(), "base_url = \"https://other.example/v1\"\n");
       }},
      {"an api_key_env beside our key",
       [](std::string t) {
         const std::string h = "[providers.orvel]\n";
         return t.insert(t.find(h) + h.size(), "api_key_env = \"OTHER\"\n");
       }},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    env.env().set("KIMI_MODEL_NAME", std::nullopt);
    const Client& row = testing::clientRow("kimi");
    ASSERT_TRUE(applyClient(row, kimiParams()).ok()) << c.name;
    ASSERT_TRUE(row.Managed(env.home())) << c.name;
    const std::string path = join(env.home(), ".kimi-code", "config.toml");
    const std::string edited = c.edit(testing::readText(path));
    // The edit must parse, so the not-managed result comes from the reader's judgement and not
    // from a broken file.
    ASSERT_TRUE(tomlParses(edited).ok()) << c.name << "\n" << edited;
    ASSERT_TRUE(platform::writeFileAtomic(path, edited).ok());
    EXPECT_TRUE(kimiManaged(env.home())) << c.name << ": the marker is still there";
    // The row's Managed judges what the client will actually use, so it turns false here even
    // though kimiManaged still finds our marker.
    EXPECT_FALSE(row.Managed(env.home())) << c.name;
  }
}

}  // namespace
}  // namespace orvel
