#include "clients/kimi.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "clients/managed.h"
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
  Params p = stationParams(std::move(chosen));
  p.Catalog[0].ContextLength = 400000;
  return p;
}

std::string writeKimi(const IsolatedHome& env, const Params& p = kimiParams()) {
  Result<FileMap> files = buildKimi(env.home(), p);
  EXPECT_TRUE(files.ok()) << files.errorText();
  if (!files) return {};
  const std::string path = join(env.home(), ".kimi-code", "config.toml");
  EXPECT_EQ(files->size(), 1u);
  auto it = files->find(path);
  return it == files->end() ? "<missing>" : it->second;
}

const char kProvider[] =
    "[providers.orvel]\n"
    "type = \"openai\"\n"
    "base_url = \"https://relay.example.com/v1\"\n"
    "api_key = \"sk-test\"";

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

TEST(KimiWriter, CreatesTheFileFromNothing) {
  IsolatedHome env;
  EXPECT_EQ(writeKimi(env), std::string("default_model = \"orvel/gpt-5\"\n\n") + kProvider + "\n\n" +
                                kModelTables);
}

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

TEST(KimiWriter, AnImageModelGivesWayAndContextDefaults) {
  IsolatedHome env;
  Params p = kimiParams("gpt-image-1");
  p.Models.push_back("unlisted");
  p.Catalog[1].ContextLength = 0;
  const std::string text = writeKimi(env, p);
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
  EXPECT_EQ(models->size(), ids.size());
  for (const std::string& id : ids) {
    const auto table = t["models"]["orvel/" + id];
    EXPECT_EQ(table["model"].value<std::string>(), id) << id;
    EXPECT_EQ(table["display_name"].value<std::string>(), id) << id;
    EXPECT_EQ(table["provider"].value<std::string>(), "orvel") << id;
    EXPECT_EQ(table["max_context_size"].value<std::int64_t>(), 200000) << id;
    EXPECT_EQ(table["capabilities"][0].value<std::string>(), "tool_use") << id;
  }
}

// Starting files as users have them: Kimi Code reads our provider, our default and the
// user's own values from the written file, or the write is refused and nothing touched.
TEST(KimiWriter, RealWorldStartingFiles) {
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
    EXPECT_EQ((*t)["models"]["orvel/gpt-5"]["max_context_size"].value<std::int64_t>(), 400000) << name;
    for (const std::vector<std::string>& k : c.kept)
      EXPECT_EQ(testing::tomlStringAt(*t, std::vector<std::string>(k.begin(), k.end() - 1)), k.back()) << name << ": " << k[0];
    EXPECT_TRUE(kimiManaged(env.home())) << name;
  }
}

}  // namespace
}  // namespace orvel
