#include <gtest/gtest.h>

#include "clients/minimax_code.h"

#include <string>
#include <vector>

#include "clients/managed_yaml.h"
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

const char kConfig[] = "home/.minimax/config.yaml";

std::string writeMinimax(const IsolatedHome& env, const Params& p = stationParams()) {
  Result<FileMap> files = buildMinimaxCode(env.home(), p);
  EXPECT_TRUE(files.ok()) << files.errorText();
  if (!files) return {};
  EXPECT_EQ(files->size(), 1u);
  auto it = files->find(env.scratch().at(kConfig));
  return it == files->end() ? "<missing>" : it->second;
}

// The provider as written under custom_provider (four spaces in).
const char kProvider[] =
    "    api: openai-completions\n"
    "    enabled: true\n"
    "    kind: custom\n"
    "    models:\n"
    "      claude-sonnet-4:\n"
    "        modalities:\n"
    "          input:\n"
    "            - text\n"
    "          output:\n"
    "            - text\n"
    "        name: claude-sonnet-4\n"
    "      gpt-5:\n"
    "        limit:\n"
    "          context: 200000\n"
    "        modalities:\n"
    "          input:\n"
    "            - text\n"
    "            - image\n"
    "          output:\n"
    "            - text\n"
    "        name: gpt-5\n"
    "    name: Orvel 中转站\n"
    "    options:\n"
    "      apiKey: sk-test\n"
    "      baseURL: https://relay.example.com/v1\n";

// defaultModel points MiniMax Code at our provider and the chosen model.
const char kDefault[] = "defaultModel: custom_provider:orvel/gpt-5\n";

TEST(MinimaxCodeWriter, CreatesTheFileFromNothing) {
  IsolatedHome env;
  EXPECT_EQ(writeMinimax(env), std::string("custom_provider:\n  orvel:\n") + kProvider + kDefault);
}

TEST(MinimaxCodeWriter, KeepsTheRestOfTheFile) {
  const struct {
    const char* name;
    const char* before;
    std::string after;
  } cases[] = {
      {"a user's provider stays first, ours after it; comments, anchors, flow lists and CRLF",
       "# MiniMax Code\r\n"
       "defaults: &defaults {temperature: 0.2}\r\n"
       "custom_provider:\r\n"
       "  # my gateway\r\n"
       "  gateway:\r\n"
       "    <<: *defaults\r\n"
       "    models: [m1, m2]  # two\r\n"
       "theme: dark\r\n"
       "# bottom\r\n",
       std::string("# MiniMax Code\n"
                   "defaults: &defaults {temperature: 0.2}\n"
                   "custom_provider:\n"
                   "  # my gateway\n"
                   "  gateway:\n"
                   "    <<: *defaults\n"
                   "    models: [m1, m2] # two\n"
                   "  orvel:\n") +
           kProvider +
           "theme: dark\n" + kDefault +
           "# bottom\n"},
      {"our provider is replaced in its place",
       "custom_provider:\n  orvel: {name: old}\n  gateway: {name: mine}\n",
       std::string("custom_provider:\n  orvel:\n") + kProvider + "  gateway: {name: mine}\n" + kDefault},
      {"custom_provider a plain value", "custom_provider: none\nlang: zh\n",
       std::string("custom_provider:\n  orvel:\n") + kProvider + "lang: zh\n" + kDefault},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    env.scratch().file(kConfig, c.before);
    EXPECT_EQ(writeMinimax(env), c.after) << c.name;
  }
}

TEST(MinimaxCodeWriter, ModelsFollowTheCatalogue) {
  IsolatedHome env;
  Params p = stationParams("gpt-image-1");
  p.Catalog[1].SupportsReasoning = true;
  p.Catalog[1].MaxOutAvailable = 64000;
  p.Catalog[1].MaxOutputTokens = 8192;
  p.Catalog[0].MaxOutAvailable = 0;
  p.Catalog[0].MaxOutputTokens = 32000;
  p.Models.push_back("unlisted");
  YamlNodePtr models =
      yamlMapNode(yamlMapNode(yamlMapNode(testing::readBack(writeMinimax(env, p)), "custom_provider"), "orvel"),
                  "models");
  ASSERT_TRUE(models);
  EXPECT_EQ(testing::keys(models), (std::vector<std::string>{"claude-sonnet-4", "gpt-5", "unlisted"}));
  YamlNodePtr claude = yamlMapNode(models, "claude-sonnet-4");
  EXPECT_EQ(yamlMapGet(claude, "reasoning"), "true");
  EXPECT_EQ(yamlMapGet(yamlMapNode(claude, "limit"), "output"), "64000");
  EXPECT_FALSE(yamlMapNode(yamlMapNode(claude, "limit"), "context"));
  YamlNodePtr gpt = yamlMapNode(models, "gpt-5");
  EXPECT_FALSE(yamlMapNode(gpt, "reasoning"));
  EXPECT_EQ(yamlMapGet(yamlMapNode(gpt, "limit"), "context"), "200000");
  EXPECT_EQ(yamlMapGet(yamlMapNode(gpt, "limit"), "output"), "32000");
  EXPECT_EQ(testing::keys(yamlMapNode(models, "unlisted")), (std::vector<std::string>{"name"}));

  // Every model a media model: they stay.
  IsolatedHome env2;
  p = stationParams("veo-3");
  p.Models = {"veo-3", "gpt-image-1"};
  models = yamlMapNode(
      yamlMapNode(yamlMapNode(testing::readBack(writeMinimax(env2, p)), "custom_provider"), "orvel"), "models");
  EXPECT_EQ(testing::keys(models), (std::vector<std::string>{"gpt-image-1", "veo-3"}));
}

TEST(MinimaxCodeWriter, AwkwardModelNamesReadBackExactly) {
  const std::vector<std::string> ids = {"a\"quoted\"", "back\\slash", "vendor:model:v1", "tag #1",
                                        "  leading", "通义千问-max", "? q", "null"};
  IsolatedHome env;
  Params p = stationParams(ids[0]);
  p.Models = ids;
  YamlNodePtr models = yamlMapNode(
      yamlMapNode(yamlMapNode(testing::readBack(writeMinimax(env, p)), "custom_provider"), "orvel"), "models");
  ASSERT_TRUE(models);
  EXPECT_EQ(testing::keys(models).size(), ids.size());
  for (const std::string& id : ids) EXPECT_EQ(yamlMapGet(yamlMapNode(models, id), "name"), id) << id;
}

TEST(MinimaxCodeWriter, RefusesWhatItCannotEditAndWritesNothing) {
  const struct {
    const char* file;
    const char* error;
  } cases[] = {
      {"custom_provider: {unclosed\n", "MiniMax Code config.yaml 不是合法 YAML："},
      {"- a\n", "MiniMax Code config.yaml 的根必须是映射"},
      {"42\n", "MiniMax Code config.yaml 的根必须是映射"},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    const std::string path = env.scratch().file(kConfig, c.file);
    Result<std::string> applied = applyClient(testing::clientRow("minimax-code"), stationParams());
    ASSERT_FALSE(applied.ok()) << c.file;
    EXPECT_TRUE(testing::isError(applied.errorText(), c.error));
    EXPECT_EQ(*platform::readFile(path), c.file);
    EXPECT_FALSE(platform::fileExists(env.data()));
  }
}

TEST(MinimaxCodeWriter, WritingTwiceGivesTheSameTextAndCountsAsManaged) {
  IsolatedHome env;
  env.scratch().file(kConfig, "# mine\ncustom_provider:\n  gateway: {name: mine}\n");
  const Client row = testing::clientRow("minimax-code");
  EXPECT_FALSE(row.Managed(env.home()));
  ASSERT_TRUE(applyClient(row, stationParams()).ok());
  EXPECT_TRUE(row.Managed(env.home()));
  const std::string once = testing::readText(env.scratch().at(kConfig));
  EXPECT_EQ(writeMinimax(env), once);
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

// MiniMax Code uses the provider its defaultModel names: the write points it at ours,
// and a later default of the user's own shows as not managed.
TEST(MinimaxCodeReader, UsesTheProviderDefaultModelNames) {
  for (const char* before : {(const char*)nullptr, "custom_provider:\n  gw:\n    options: {baseURL: https://gw.example/v1, apiKey: sk-gw}\ndefaultModel: custom_provider:gw/m1\n",
                             "defaultModel: MiniMax-M3\n"}) {
    IsolatedHome env;
    if (before) env.scratch().file(kConfig, before);
    Result<std::string> id = applyClient(testing::clientRow("minimax-code"), stationParams());
    ASSERT_TRUE(id.ok()) << (before ? before : "no file") << ": " << id.errorText();
    const Effective e = minimaxCodeUses(env.home());
    EXPECT_EQ(e.Model.Value, "gpt-5");
    EXPECT_EQ(e.Key.Value, "sk-test");
    EXPECT_TRUE(testing::clientRow("minimax-code").Managed(env.home()));
  }

  const struct {
    const char* name;
    const char* defaultModel;
    const char* from;
  } overrides[] = {
      {"the user's own provider", "custom_provider:gw/m1", "config.yaml 里的 custom_provider.gw"},
      {"the account's own model", "MiniMax-M3", "config.yaml 里的 defaultModel"},
  };
  for (const auto& o : overrides) {
    IsolatedHome env;
    ASSERT_TRUE(applyClient(testing::clientRow("minimax-code"), stationParams()).ok());
    std::string text = testing::readText(env.scratch().at(kConfig));
    const std::size_t at = text.find("defaultModel: ");
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, text.find('\n', at) - at, std::string("defaultModel: ") + o.defaultModel);
    env.scratch().file(kConfig, text);
    EXPECT_FALSE(testing::clientRow("minimax-code").Managed(env.home())) << o.name;
    EXPECT_NE(minimaxCodeUses(env.home()).Base.From.find(o.from), std::string::npos) << o.name;
  }
}

}  // namespace
}  // namespace orvel
