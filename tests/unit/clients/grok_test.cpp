#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "clients/grok.h"
#include "clients/managed.h"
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

std::string writeGrok(const IsolatedHome& env, const Params& p = stationParams()) {
  Result<FileMap> files = buildGrok(env.home(), p);
  EXPECT_TRUE(files.ok()) << files.errorText();
  if (!files) return {};
  EXPECT_EQ(files->size(), 1u);
  auto it = files->find(join(env.home(), ".grok", "config.toml"));
  return it == files->end() ? "<missing>" : it->second;
}

std::string modelTable(const std::string& id, int context) {
  return "[model.\"orvel/" + id + "\"]\n" + "model = \"" + id + "\"\n" +
         "base_url = \"https://relay.example.com/v1\"\n" + "name = \"" + id + "\"\n" +
         "api_key = \"sk-test\"\n" + "api_backend = \"chat_completions\"\n" +
         "context_window = " + std::to_string(context) + "\n";
}

TEST(GrokWriter, CreatesTheFileFromNothing) {
  IsolatedHome env;
  EXPECT_EQ(writeGrok(env), "[models]\n"
                            "default = \"orvel/gpt-5\"\n"
                            "\n" +
                                modelTable("gpt-5", 200000) + "\n" +
                                modelTable("claude-sonnet-4", 200000));
}

TEST(GrokWriter, OnlyItsOwnLinesChange) {
  const struct {
    const char* name;
    const char* before;
    std::string after;
  } cases[] = {
      {"default of the models table is ours, its other keys stay; the user's model table, inline "
       "tables, arrays of tables and CRLF lines stay; a model we no longer offer goes",
       "# grok\r\n"
       "theme = { dark = true }\r\n"
       "[models]\r\n"
       "default = \"grok-4\"\r\n"
       "fallback = \"grok-3\"\r\n"
       "\r\n"
       "[model.\"orvel/retired\"]\r\n"
       "model = \"retired\"\r\n"
       "[model.grok-4]\r\n"
       "api_key = \"xai-1\"\r\n"
       "\"display name\" = \"Grok 4\"\r\n"
       "[[mcp.servers]]\r\n"
       "name = \"fs\"\r\n",
       "# grok\r\n"
       "theme = { dark = true }\r\n"
       "[models]\r\n"
       "default = \"orvel/gpt-5\"\n"
       "fallback = \"grok-3\"\r\n"
       "\r\n"
       "[model.grok-4]\r\n"
       "api_key = \"xai-1\"\r\n"
       "\"display name\" = \"Grok 4\"\r\n"
       "[[mcp.servers]]\r\n"
       "name = \"fs\"\r\n"
       "\n" +
           modelTable("gpt-5", 200000) + "\n" + modelTable("claude-sonnet-4", 200000)},
      {"a byte order mark, CRLF lines and comments on the edited lines: the mark goes as editors drop it, "
       "every other line stays byte for byte, the comment of the edited line with it",
       "\xEF\xBB\xBF# grok build\r\n"
       "[models]  # chosen by hand\r\n"
       "web_search = \"grok-4.5\"  # search\r\n"
       "default = \"grok#4\"  # my pick, \"quoted\" # twice\r\n"
       "default_reasoning_effort = 'high' # effort\r\n"
       "temperature = 0.7\r\n"
       "\r\n"
       "[ui] # looks\r\n"
       "simple_mode = true\r\n",
       "# grok build\r\n"
       "[models]  # chosen by hand\r\n"
       "web_search = \"grok-4.5\"  # search\r\n"
       "default = \"orvel/gpt-5\"  # my pick, \"quoted\" # twice\r\n"
       "default_reasoning_effort = 'high' # effort\r\n"
       "temperature = 0.7\r\n"
       "\r\n"
       "[ui] # looks\r\n"
       "simple_mode = true\r\n"
       "\n" +
           modelTable("gpt-5", 200000) + "\n" + modelTable("claude-sonnet-4", 200000)},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    env.scratch().file("home/.grok/config.toml", c.before);
    EXPECT_EQ(writeGrok(env), c.after) << c.name;
  }
}

TEST(GrokWriter, ContextFromTheCatalogueAndTwiceTheSame) {
  IsolatedHome env;
  Params p = stationParams("veo-3");
  p.Catalog[0].ContextLength = 1048576;
  p.Models.push_back("unlisted");
  const std::string text = writeGrok(env, p);
  EXPECT_EQ(text, "[models]\n"
                  "default = \"orvel/gpt-5\"\n"
                  "\n" +
                      modelTable("gpt-5", 1048576) + "\n" + modelTable("claude-sonnet-4", 200000) +
                      "\n" + modelTable("unlisted", 200000));
  EXPECT_FALSE(grokManaged(env.home()));
  testing::writeAll(*buildGrok(env.home(), p));
  EXPECT_TRUE(grokManaged(env.home()));
  EXPECT_EQ(writeGrok(env, p), text);
}

TEST(GrokWriter, ParsesAsTomlWithAwkwardModelNames) {
  const std::vector<std::string> ids = {"a\"quoted\"", "back\\slash", "vendor:model:v1", "tag#1",
                                        "  leading", "通义千问-max", "x]y[z"};
  IsolatedHome env;
  env.scratch().file("home/.grok/config.toml", "[model.grok-4]\napi_key = \"xai-1\"\n");
  Params p = stationParams(ids[1]);
  p.Models = ids;
  Result<FileMap> files = buildGrok(env.home(), p);
  ASSERT_TRUE(files.ok());
  testing::writeAll(*files);
  const std::string text = writeGrok(env, p);
  toml::table t;
  try {
    t = toml::parse(text);
  } catch (const toml::parse_error& e) {
    FAIL() << e.description() << "\n" << text;
  }
  EXPECT_EQ(t["models"]["default"].value<std::string>(), "orvel/" + ids[1]);
  EXPECT_EQ(t["model"]["grok-4"]["api_key"].value<std::string>(), "xai-1");
  ASSERT_NE(t["model"].as_table(), nullptr);
  EXPECT_EQ(t["model"].as_table()->size(), ids.size() + 1);
  for (const std::string& id : ids) {
    const auto table = t["model"]["orvel/" + id];
    EXPECT_EQ(table["model"].value<std::string>(), id) << id;
    EXPECT_EQ(table["name"].value<std::string>(), id) << id;
    EXPECT_EQ(table["api_key"].value<std::string>(), "sk-test") << id;
    EXPECT_EQ(table["context_window"].value<std::int64_t>(), 200000) << id;
  }
}

// Starting files as users have them: Grok Build reads our default and model tables and
// the user's own values from the written file, or the write is refused and nothing touched.
TEST(GrokWriter, RealWorldStartingFiles) {
  const struct {
    testing::TomlStart start;
    std::vector<std::vector<std::string>> kept;  // a key path into the written file, then its string value
  } cases[] = {
      {{"byte order mark, a comment after the models header, a quoted name",
        "\xEF\xBB\xBF# mine\n[\"models\"] # defaults\ndefault = \"grok-4\"\n[model.'grok-4']\napi_key = \"xai-1\"\n"},
       {{"model", "grok-4", "api_key", "xai-1"}}},
      {{"multi-line strings holding header-like lines",
        "prompt = \"\"\"\n[models]\ndefault = \"x\"\n[model.\"orvel/gpt-5\"]\n\"\"\"\n"
        "[model.grok-4]\nnotes = '''\n[model.\"orvel/old\"]\n'''\n"},
       {{"prompt", "[models]\ndefault = \"x\"\n[model.\"orvel/gpt-5\"]\n"},
        {"model", "grok-4", "notes", "[model.\"orvel/old\"]\n"}}},
      {{"a model as dotted keys inside [model]", "[model]\ngrok-4.api_key = \"xai-1\"\n"},
       {{"model", "grok-4", "api_key", "xai-1"}}},
      {{"the default as a dotted key at the top level", "# mine\nmodels.default = \"grok-4\"\n", 2}, {}},
      {{"models as an inline table", "models = { default = \"grok-4\" }\n", 1}, {}},
      {{"model as a plain value", "model = \"grok-4\"\n[models]\ndefault = \"grok-4\"\n", 1}, {}},
      {{"a model as an inline table at the top level", "model = { grok-4 = { api_key = \"x\" } }\n", 1}, {}},
      {{"model as an array of tables", "[[model]]\nname = \"grok-4\"\n", 1}, {}},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    const std::optional<toml::table> t = testing::applyOverToml(
        env, testing::clientRow("grok"), stationParams(), join(env.home(), ".grok", "config.toml"), c.start);
    if (!t) continue;
    const char* name = c.start.name;
    EXPECT_EQ(testing::tomlStringAt(*t, {"models", "default"}), "orvel/gpt-5") << name;
    EXPECT_EQ(testing::tomlStringAt(*t, {"model", "orvel/gpt-5", "base_url"}), "https://relay.example.com/v1") << name;
    EXPECT_EQ(testing::tomlStringAt(*t, {"model", "orvel/claude-sonnet-4", "api_key"}), "sk-test") << name;
    for (const std::vector<std::string>& k : c.kept)
      EXPECT_EQ(testing::tomlStringAt(*t, std::vector<std::string>(k.begin(), k.end() - 1)), k.back()) << name << ": " << k[0];
    EXPECT_TRUE(grokManaged(env.home())) << name;
  }
}

// What Grok Build will use, judged before the write (from its documentation: it cannot
// run here): a write it will use and that shows as managed, or a refusal naming the
// setting that wins, with nothing written.
TEST(GrokReader, WritesOnlyWhatGrokBuildWillUse) {
  const struct {
    const char* name;
    const char* start;  // config.toml, "" for none
    std::vector<std::pair<const char*, std::string>> env;  // "@overlay" is the overlay file's path
    const char* refused;  // part of the refusal, "" for a write
  } cases[] = {
      {"empty home", "", {}, ""},
      {"the user's default and model of their own",
       "[models]\ndefault = \"mine\"\n\n[model.mine]\nmodel = \"x\"\nbase_url = \"https://other.example/v1\"\n"
       "api_key = \"sk-mine\"\n",
       {}, ""},
      {"our model table with a stale env_key", "[model.\"orvel/gpt-5\"]\nenv_key = \"OLD\"\n", {}, ""},
      {"GROK_DEFAULT_MODEL picks one of xAI's models", "", {{"GROK_DEFAULT_MODEL", "grok-4"}},
       "环境变量 GROK_DEFAULT_MODEL 会覆盖这次写入（Grok Build 会用它作为中转站地址）"},
      // The overlay's allowlist keeps `models` only: its default wins, its model tables do not count.
      {"an overlay file with its own default", "", {{"GROK_CONFIG_PATH", "@overlay"}},
       "overlay.toml 里 [models] 的 default 会覆盖这次写入（Grok Build 会用它作为中转站地址）"},
      {"an overlay file in JSON with its own default", "", {{"GROK_CONFIG_PATH", "@overlay.json"}},
       "overlay.json 里 [models] 的 default 会覆盖这次写入"},
      {"GROK_CONFIG, inline JSON, wins over GROK_CONFIG_PATH", "",
       {{"GROK_CONFIG", R"({"models": {"default": "grok-4"}})"}, {"GROK_CONFIG_PATH", "@overlay"}},
       "环境变量 GROK_CONFIG 里 [models] 的 default 会覆盖这次写入"},
      {"a GROK_CONFIG that is not JSON falls through to GROK_CONFIG_PATH", "",
       {{"GROK_CONFIG", "[models]\ndefault = \"grok-4\"\n"}, {"GROK_CONFIG_PATH", "@overlay"}},
       "overlay.toml 里 [models] 的 default 会覆盖这次写入"},
      {"an inline overlay with another key for our model: dropped by its allowlist", "",
       {{"GROK_CONFIG", R"({"model": {"orvel/gpt-5": {"api_key": "sk-other", "base_url": "https://o.example/v1"}}})"}}, ""},
      {"the requirements file pins the default", "", {{"@requirements", "[models]\ndefault = \"grok-4\"\n"}},
       "requirements.toml 里 [models] 的 default 会覆盖这次写入"},
      {"the requirements file pins the default over GROK_DEFAULT_MODEL", "",
       {{"@requirements", "[models]\ndefault = \"orvel/gpt-5\"\n"}, {"GROK_DEFAULT_MODEL", "grok-4"}},
       "本程序认不出"},
      {"the requirements file pins our model's address", "",
       {{"@requirements", "[model.\"orvel/gpt-5\"]\nbase_url = \"https://pinned.example/v1\"\n"}},
       "requirements.toml 里 [model.\"orvel/gpt-5\"] 的 base_url 会覆盖这次写入"},
      {"a managed default lies below config.toml", "", {{"@managed", "[models]\ndefault = \"grok-4\"\n"}}, ""},
      {"a header of [models] carries the user's key",
       "[models]\ndefault = \"mine\"\nextra_headers = { \"X-Request-Tags\" = \"t\", \"Authorization\" = \"Bearer sk-mine\" }\n",
       {}, "[models] 的 extra_headers.Authorization 中您的其他凭据一并发给中转站"},
      {"an overlay's header of [models] carries the user's key", "",
       {{"GROK_CONFIG", R"({"models": {"extra_headers": {"x-api-key": "sk-mine"}}})"}},
       "环境变量 GROK_CONFIG 里 [models] 的 extra_headers.x-api-key 中您的其他凭据一并发给中转站"},
      {"a table of the user's defined twice: named as the file spells it",
       "[model.'mine']\nmodel = \"x\"\n[model.'mine']\nmodel = \"y\"\n", {},
       "config.toml 不是合法 TOML：第 3 行的表 [model.'mine'] 重复定义了前面已有的表或键"},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    for (const char* name : {"GROK_DEFAULT_MODEL", "GROK_CONFIG", "GROK_CONFIG_PATH"}) env.env().set(name, std::nullopt);
    const std::string overlay = env.scratch().file(
        "overlay.toml", "[models]\ndefault = \"mine\"\n[model.mine]\nmodel = \"x\"\nbase_url = \"https://o.example/v1\"\n");
    const std::string overlayJSON = env.scratch().file("overlay.json", R"({"models": {"default": "grok-4"}})");
    for (const auto& [name, value] : c.env) {
      if (name[0] == '@') {
        env.scratch().file(std::string("home/.grok/") + (name + 1) + (std::string(name) == "@managed" ? "_config" : "") + ".toml", value);
        continue;
      }
      env.env().set(name, value == "@overlay" ? overlay : value == "@overlay.json" ? overlayJSON : value);
    }
    const std::string path = join(env.home(), ".grok", "config.toml");
    if (*c.start) env.scratch().file("home/.grok/config.toml", c.start);
    const Client& row = testing::clientRow("grok");
    Result<std::string> applied = applyClient(row, stationParams());
    if (!*c.refused) {
      ASSERT_TRUE(applied.ok()) << c.name << ": " << applied.errorText();
      EXPECT_TRUE(row.Managed(env.home())) << c.name;
      EXPECT_EQ(testing::readText(path).find("OLD"), std::string::npos) << c.name;
      continue;
    }
    ASSERT_FALSE(applied.ok()) << c.name;
    EXPECT_NE(applied.errorText().find(c.refused), std::string::npos) << applied.errorText();
    EXPECT_EQ(applied.errorText().find("sk-"), std::string::npos) << applied.errorText();
    EXPECT_EQ(testing::readText(path), *c.start ? c.start : "<missing>") << c.name;
    EXPECT_FALSE(platform::fileExists(env.data())) << c.name << ": no backup, no state";
  }
}

// The default is ours; every other key of the user's `[models]` stays, in its place.
TEST(GrokWriter, KeepsTheUsersOtherKeysOfTheModelsTable) {
  IsolatedHome env;
  const std::string start =
      "[models]\nweb_search = \"grok-4.5\"  # search\ndefault = \"grok-4\"\ndefault_reasoning_effort = \"high\"\n"
      "temperature = 0.7\nextra_headers = { \"X-Request-Tags\" = \"team=a\" }\n\n[ui]\nsimple_mode = true\n";
  env.scratch().file("home/.grok/config.toml", start);
  const std::string text = writeGrok(env);
  EXPECT_TRUE(text.starts_with("[models]\nweb_search = \"grok-4.5\"  # search\ndefault = \"orvel/gpt-5\"\n"
                               "default_reasoning_effort = \"high\"\ntemperature = 0.7\n"
                               "extra_headers = { \"X-Request-Tags\" = \"team=a\" }\n\n[ui]\nsimple_mode = true\n"))
      << text;
  env.scratch().file("home/.grok/config.toml", "[models]\nweb_search = \"grok-4.5\"\n");
  EXPECT_TRUE(writeGrok(env).starts_with("[models]\ndefault = \"orvel/gpt-5\"\nweb_search = \"grok-4.5\"\n"));
}

// api_key, then env_key (a name or a list: the first set one), then the signed-in
// session, then XAI_API_KEY.
TEST(GrokReader, KeySourcesInGrokBuildsOrder) {
  const struct {
    const char* table;
    const char* key;
    const char* from;
  } cases[] = {
      {"api_key = \"k-file\"\nenv_key = \"MY_KEY\"\n", "k-file", "的 api_key"},
      {"env_key = \"MY_KEY\"\n", "k-mine", "环境变量 MY_KEY"},
      {"env_key = [\"UNSET_KEY\", \"MY_KEY\"]\n", "k-mine", "环境变量 MY_KEY"},
      {"", "k-xai", "环境变量 XAI_API_KEY"},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    for (const char* name : {"GROK_DEFAULT_MODEL", "GROK_CONFIG", "GROK_CONFIG_PATH", "UNSET_KEY", "GROK_CODE_XAI_API_KEY"})
      env.env().set(name, std::nullopt);
    env.env().set("MY_KEY", "k-mine");
    env.env().set("XAI_API_KEY", "k-xai");
    env.scratch().file("home/.grok/config.toml", std::string("[models]\ndefault = \"mine\"\n[model.mine]\n"
                                                             "base_url = \"https://o.example/v1\"\n") + c.table);
    const Effective e = grokUses(env.home());
    EXPECT_EQ(e.Key.Value, c.key) << c.table;
    EXPECT_NE(e.Key.From.find(c.from), std::string::npos) << e.Key.From;
  }
}

TEST(GrokReader, AnEditThatOverridesUsIsNotManaged) {
  IsolatedHome env;
  for (const char* name : {"GROK_DEFAULT_MODEL", "GROK_CONFIG", "GROK_CONFIG_PATH"}) env.env().set(name, std::nullopt);
  const Client& row = testing::clientRow("grok");
  ASSERT_TRUE(applyClient(row, stationParams()).ok());
  ASSERT_TRUE(row.Managed(env.home()));
  const std::string path = join(env.home(), ".grok", "config.toml");
  std::string text = testing::readText(path);
  text.replace(text.find("default = \"orvel/gpt-5\""), 23, "default = \"grok-4\"");
  ASSERT_TRUE(platform::writeFileAtomic(path, text).ok());
  EXPECT_TRUE(grokManaged(env.home())) << "our tables are still there";
  EXPECT_FALSE(row.Managed(env.home()));
}

}  // namespace
}  // namespace orvel
