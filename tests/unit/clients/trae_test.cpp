#include <gtest/gtest.h>

#include "clients/trae.h"

#include <string>
#include <vector>

#include "formats/yaml.h"
#include "platform/platform.h"
#include "store/apply.h"
#include "support/scratch.h"
#include "writers/station.h"
#include "writers/writers.h"
#include "writers/yaml_check.h"

namespace orvel {
namespace {

using platform::join;
using testing::IsolatedHome;
using testing::stationParams;

const char kConfig[] = "home/" ORVEL_TEST_ROAMING "/trae_cli/trae_cli.yaml";

std::string writeTrae(const IsolatedHome& env, const Params& p = stationParams()) {
  Result<FileMap> files = buildTrae(env.home(), p);
  EXPECT_TRUE(files.ok()) << files.errorText();
  if (!files) return {};
  EXPECT_EQ(files->size(), 1u);
  auto it = files->find(env.scratch().at(kConfig));
  return it == files->end() ? "<missing>" : it->second;
}

const char kEntries[] =
    "  - name: Orvel · gpt-5\n"
    "    open_ai:\n"
    "      api_key: sk-test\n"
    "      base_url: https://relay.example.com/v1\n"
    "      model: gpt-5\n"
    "  - name: Orvel · claude-sonnet-4\n"
    "    open_ai:\n"
    "      api_key: sk-test\n"
    "      base_url: https://relay.example.com/v1\n"
    "      model: claude-sonnet-4\n";
// model.name points Trae CLI at our entry for the chosen model.
const char kChosen[] = "model:\n  name: Orvel · gpt-5\n";

TEST(TraeWriter, CreatesTheFileFromNothing) {
  IsolatedHome env;
  EXPECT_EQ(writeTrae(env), std::string("models:\n") + kEntries + kChosen);
}

TEST(TraeWriter, KeepsTheUsersEntriesAndSettings) {
  const struct {
    const char* name;
    const char* before;
    std::string after;
  } cases[] = {
      {"the user's entries stay first (also names that merely mention Orvel); entries of an "
       "earlier write are replaced; comments, anchors, flow collections and CRLF stay",
       "# Trae CLI\r\n"
       "base: &base {api_key: sk-mine, base_url: 'https://api.example.com/v1'}\r\n"
       "models:\r\n"
       "  - name: mine\r\n"
       "    open_ai: *base  # shared\r\n"
       "  # written by the tool\r\n"
       "  - name: Orvel · old-model\r\n"
       "    open_ai: {model: old-model}\r\n"
       "  - name: Orvel\r\n"
       "  - name: My Orvel · copy\r\n"
       "  - name: Orvel·tight\r\n"
       "  - just text\r\n"
       "default_model: mine  # keep\r\n"
       "# bottom\r\n",
       std::string("# Trae CLI\n"
                   "base: &base {api_key: sk-mine, base_url: 'https://api.example.com/v1'}\n"
                   "models:\n"
                   "  - name: mine\n"
                   "    open_ai: *base # shared\n"
                   "  - name: Orvel\n"
                   "  - name: My Orvel · copy\n"
                   "  - name: Orvel·tight\n"
                   "  - just text\n"
                   "  # written by the tool\n") +
           kEntries +
           "default_model: mine # keep\n" + kChosen +
           "# bottom\n"},
      {"models a mapping", "models: {a: 1}\n", std::string("models:\n") + kEntries + kChosen},
      {"models a plain value", "models: none\nx: 1\n", std::string("models:\n") + kEntries + "x: 1\n" + kChosen},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    env.scratch().file(kConfig, c.before);
    EXPECT_EQ(writeTrae(env), c.after) << c.name;
  }
}

TEST(TraeWriter, DeselectedAndMediaModelsDisappear) {
  IsolatedHome env;
  Params p = stationParams();
  p.Models.push_back("deepseek-v3");
  testing::writeAll(*buildTrae(env.home(), p));
  YamlNodePtr models = yamlMapNode(testing::readBack(writeTrae(env, stationParams("veo-3"))), "models");
  std::vector<std::string> names;
  for (const YamlNodePtr& m : models->content) names.push_back(yamlMapGet(m, "name"));
  EXPECT_EQ(names, (std::vector<std::string>{"Orvel · gpt-5", "Orvel · claude-sonnet-4"}));
}

TEST(TraeWriter, AwkwardModelNamesReadBackExactly) {
  const std::vector<std::string> ids = {"a\"quoted\"", "back\\slash", "vendor:model:v1", "tag #1",
                                        "  leading", "通义千问-max", "[x]", "0x1F"};
  IsolatedHome env;
  Params p = stationParams(ids[0]);
  p.Models = ids;
  YamlNodePtr models = yamlMapNode(testing::readBack(writeTrae(env, p)), "models");
  ASSERT_TRUE(models);
  ASSERT_EQ(models->content.size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(yamlMapGet(models->content[i], "name"), "Orvel · " + ids[i]);
    EXPECT_EQ(yamlMapGet(yamlMapNode(models->content[i], "open_ai"), "model"), ids[i]);
  }
}

TEST(TraeWriter, RefusesWhatItCannotEditAndWritesNothing) {
  const struct {
    const char* file;
    const char* error;
  } cases[] = {
      {"models: [unclosed\n", "Trae CLI trae_cli.yaml 不是合法 YAML："},
      {"- a\n", "Trae CLI trae_cli.yaml 的根必须是映射"},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    const std::string path = env.scratch().file(kConfig, c.file);
    Result<std::string> applied = applyClient(testing::clientRow("trae"), stationParams());
    ASSERT_FALSE(applied.ok()) << c.file;
    EXPECT_TRUE(testing::isError(applied.errorText(), c.error));
    EXPECT_EQ(*platform::readFile(path), c.file);
    EXPECT_FALSE(platform::fileExists(env.data()));
  }
}

TEST(TraeWriter, WritingTwiceGivesTheSameTextAndCountsAsManaged) {
  IsolatedHome env;
  env.scratch().file(kConfig, "models:\n  - name: mine\n");
  const Client row = testing::clientRow("trae");
  EXPECT_FALSE(row.Managed(env.home()));
  ASSERT_TRUE(applyClient(row, stationParams()).ok());
  EXPECT_TRUE(row.Managed(env.home()));
  EXPECT_EQ(writeTrae(env), testing::readText(env.scratch().at(kConfig)));
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

// Trae CLI talks to the entry that model.name names: the write points it at ours, and
// a later choice of the user's own shows as not managed.
TEST(TraeReader, UsesTheEntryModelNameNames) {
  const struct {
    const char* name;
    const char* before;
  } cases[] = {
      {"no file", nullptr},
      {"the user's entry chosen", "models:\n  - name: mine\n    open_ai: {base_url: https://mine.example/v1, api_key: sk-mine, model: m}\nmodel:\n  name: mine\n"},
      {"one of the account's own models chosen", "model: {name: GLM-5.1}\n"},
      {"model a plain value", "model: GLM-5.1\n"},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    if (c.before) env.scratch().file(kConfig, c.before);
    Result<std::string> id = applyClient(testing::clientRow("trae"), stationParams());
    ASSERT_TRUE(id.ok()) << c.name << ": " << id.errorText();
    const Effective e = traeUses(env.home());
    EXPECT_EQ(e.Model.Value, "gpt-5") << c.name;
    EXPECT_EQ(e.Base.Value, "https://relay.example.com/v1") << c.name;
    EXPECT_TRUE(testing::clientRow("trae").Managed(env.home())) << c.name;
  }

  IsolatedHome env;
  ASSERT_TRUE(applyClient(testing::clientRow("trae"), stationParams()).ok());
  std::string text = testing::readText(env.scratch().at(kConfig));
  const std::string ours = "name: Orvel · gpt-5";
  const std::size_t at = text.rfind(ours);  // model.name, after the entries
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at, ours.size(), "name: GLM-5.1");
  env.scratch().file(kConfig, text);
  EXPECT_FALSE(testing::clientRow("trae").Managed(env.home()));
  EXPECT_NE(traeUses(env.home()).Base.From.find("trae_cli.yaml 里的 model.name"), std::string::npos);
}

}  // namespace
}  // namespace orvel
