#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clients/managed.h"
#include "platform/platform.h"
#include "support/scratch.h"
#include "support/tomlpp.h"
#include "writers/station.h"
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
      {"the models table keeps only default; the user's model table, inline tables, arrays of "
       "tables and CRLF lines stay; a model we no longer offer goes",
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
       "[model.grok-4]\r\n"
       "api_key = \"xai-1\"\r\n"
       "\"display name\" = \"Grok 4\"\r\n"
       "[[mcp.servers]]\r\n"
       "name = \"fs\"\r\n"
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

#if ORVEL_HAVE_TOMLPP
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
#endif

}  // namespace
}  // namespace orvel
