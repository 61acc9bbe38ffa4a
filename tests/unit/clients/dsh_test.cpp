#include "clients/dsh.h"

#include <gtest/gtest.h>

#include <optional>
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

const char kProvider[] =
    "      orvel:\n"
    "        api: openai-completions\n"
    "        apiKeyEnv: ORVEL_API_KEY\n"
    "        baseURL: https://relay.example.com/v1\n"
    "        compat:\n"
    "          supportsDeveloperRole: false\n"
    "        displayName: Orvel 中转站\n"
    "        models:\n"
    "          - contextWindow: 200000\n"
    "            id: gpt-5\n"
    "            input:\n"
    "              - text\n"
    "              - image\n"
    "            reasoningEfforts:\n"
    "              high: high\n"
    "              low: low\n"
    "              medium: medium\n"
    "          - id: claude-sonnet-4\n"
    "          - contextWindow: 1000000\n"
    "            id: veo-3\n"
    "          - contextWindow: 1000000\n"
    "            id: gpt-image-1\n";

TEST(DshWriter, CreatesTheProfileAndTheCredentialsFromNothing) {
  IsolatedHome env;
  Result<FileMap> files = buildDsh(env.home(), stationParams());
  ASSERT_TRUE(files.ok()) << files.errorText();
  const std::string patch = join(env.home(), ".dsh", "profiles", "desktop", "cordis.patch.yml");
  const std::string credentials = join(env.home(), ".dsh", ".credentials.yaml");
  EXPECT_EQ(files->size(), 2u);
  EXPECT_EQ((*files)[patch], std::string("- id: llm-pi-ai\n"
                                         "  name: \"@deepseek-ai/dsh-llm-pi-ai\"\n"
                                         "  config:\n"
                                         "    providers:\n") +
                                 kProvider +
                                 "- config:\n"
                                 "    model: gpt-5\n"
                                 "    provider: orvel\n"
                                 "  id: agent-default-model\n"
                                 "  name: \"@deepseek-ai/dsh-agent-default-model\"\n");
  // The released DSH reads a flat map of names to secrets.
  EXPECT_EQ((*files)[credentials], "ORVEL_API_KEY: sk-test\n");
}

TEST(DshWriter, EveryProfileGetsTheProviderAndTheKeyIsWrittenOnce) {
  IsolatedHome env;
  env.scratch().dir("home/.dsh/profiles/work");
  env.scratch().dir("home/.dsh/profiles/.cache");
  env.scratch().dir("home/.dsh/profiles/node_modules");
  env.scratch().file("home/.dsh/profiles/desktop/cordis.patch.yml", "- id: other\n  config: {}\n");
  Result<FileMap> files = buildDsh(env.home(), stationParams());
  ASSERT_TRUE(files.ok()) << files.errorText();
  std::vector<std::string> paths;
  for (const auto& [path, text] : *files) {
    paths.push_back(path);
    if (path.ends_with("cordis.patch.yml")) {
      EXPECT_TRUE(dshPatchManaged(text)) << path;
    }
  }
  const std::string profiles = join(env.home(), ".dsh", "profiles");
  EXPECT_EQ(paths, (std::vector<std::string>{join(env.home(), ".dsh", ".credentials.yaml"),
                                             join(profiles, "desktop", "cordis.patch.yml"),
                                             join(profiles, "work", "cordis.patch.yml")}));
}

// The user's patch: comments above, beside and below, an anchor and its alias, a flow
// mapping, another provider, CRLF.
const char kUserPatch[] =
    "# my profile\r\n"
    "- id: llm-pi-ai\r\n"
    "  name: \"@deepseek-ai/dsh-llm-pi-ai\"\r\n"
    "  config:\r\n"
    "    providers:\r\n"
    "      # my own endpoint\r\n"
    "      local: &local {api: openai-completions, baseURL: 'http://127.0.0.1:8080/v1'}\r\n"
    "      orvel: {api: old}  # replaced\r\n"
    "      backup: *local\r\n"
    "- id: agent-default-model\r\n"
    "  config:\r\n"
    "    provider: orvel\r\n"
    "    model: old-model\r\n"
    "    reasoningEffort: high\r\n"
    "# end of profile\r\n";

TEST(DshWriter, PatchKeepsTheUsersEntriesAndComments) {
  Result<std::string> text = dshPatchWithProvider(kUserPatch, stationParams());
  ASSERT_TRUE(text.ok()) << text.errorText();
  // Our old provider is replaced in its place with its comment; the effort chosen for
  // the old model goes; everything else stays, with line feeds.
  EXPECT_EQ(*text, std::string("# my profile\n"
                               "- id: llm-pi-ai\n"
                               "  name: \"@deepseek-ai/dsh-llm-pi-ai\"\n"
                               "  config:\n"
                               "    providers:\n"
                               "      # my own endpoint\n"
                               "      local: &local {api: openai-completions, baseURL: 'http://127.0.0.1:8080/v1'}\n") +
                       kProvider +
                       "      backup: *local\n"
                       "- id: agent-default-model\n"
                       "  config:\n"
                       "    provider: orvel\n"
                       "    model: gpt-5\n"
                       "# end of profile\n");
}

TEST(DshWriter, DefaultAgentModel) {
  const struct {
    const char* name;
    const char* config;  // the agent entry's config, flow style
    const char* model;   // the chosen model
    std::string provider, wantModel, effort;
  } cases[] = {
      {"another provider is the user's choice", "{provider: deepseek, model: v4, reasoningEffort: max}",
       "gpt-5", "deepseek", "v4", "max"},
      {"ours with another model: the model changes and its effort goes",
       "{provider: orvel, model: old, reasoningEffort: max}", "gpt-5", "orvel", "gpt-5", ""},
      {"ours with the same model: an effort set since stays",
       "{provider: orvel, model: gpt-5, reasoningEffort: low}", "gpt-5", "orvel", "gpt-5", "low"},
      {"no provider yet", "{model: old}", "gpt-5", "orvel", "gpt-5", ""},
      {"no chosen model: the station's first", "{provider: orvel, model: old, reasoningEffort: low}", "",
       "orvel", "gpt-5", ""},
  };
  for (const auto& c : cases) {
    Params p = stationParams(c.model);
    Result<std::string> text =
        dshPatchWithProvider(std::string("- id: agent-default-model\n  config: ") + c.config + "\n", p);
    ASSERT_TRUE(text.ok()) << c.name;
    YamlNodePtr root = testing::readBack(*text);
    YamlNodePtr config = yamlMapNode(yamlSeqEntryByID(root, "agent-default-model"), "config");
    EXPECT_EQ(yamlMapGet(config, "provider"), c.provider) << c.name;
    EXPECT_EQ(yamlMapGet(config, "model"), c.wantModel) << c.name;
    EXPECT_EQ(yamlMapGet(config, "reasoningEffort"), c.effort) << c.name;
    EXPECT_TRUE(dshPatchManaged(*text)) << c.name;
  }
}

TEST(DshWriter, EffortsAndModelEntriesFollowTheCatalogue) {
  EXPECT_EQ(dshEfforts({" high", "off", "turbo", "low", "low", ""}), (Json{{"high", "high"}, {"low", "low"}}));
  EXPECT_EQ(dshEfforts({}), Json::object());

  Params p = stationParams();
  p.Catalog[1].MaxOutAvailable = 0;
  p.Catalog[1].MaxOutputTokens = 8192;
  p.Catalog[3].SupportsImages = true;
  p.Models.push_back("unlisted");
  const Json models = dshProviderProfile(p)["models"];
  EXPECT_EQ(models, Json::parse(R"([
    {"id": "gpt-5", "contextWindow": 200000, "input": ["text", "image"],
     "reasoningEfforts": {"low": "low", "medium": "medium", "high": "high"}},
    {"id": "claude-sonnet-4", "maxTokens": 8192},
    {"id": "veo-3", "contextWindow": 1000000},
    {"id": "gpt-image-1", "contextWindow": 1000000, "input": ["text", "image"]},
    {"id": "unlisted"}])"));
}

TEST(DshWriter, CredentialsKeepTheirShape) {
  const struct {
    const char* name;
    const char* before;
    const char* after;
  } cases[] = {
      {"empty", "", "ORVEL_API_KEY: sk-test\n"},
      {"flat, with a comment", "# secrets\nDEEPSEEK_API_KEY: sk-ds  # mine\n",
       "# secrets\nDEEPSEEK_API_KEY: sk-ds # mine\nORVEL_API_KEY: sk-test\n"},
      {"flat, our key replaced in place", "ORVEL_API_KEY: 'sk-old'\nB: b\n", "ORVEL_API_KEY: 'sk-test'\nB: b\n"},
      {"version 1", "version: 1\nrefs:\n  DEEPSEEK_API_KEY: sk-ds\n",
       "version: 1\nrefs:\n  DEEPSEEK_API_KEY: sk-ds\n  ORVEL_API_KEY: sk-test\n"},
      {"version 1 as a text, no refs yet", "version: \"1\"\n", "version: \"1\"\nrefs:\n  ORVEL_API_KEY: sk-test\n"},
  };
  for (const auto& c : cases) {
    Result<std::string> text = dshCredentialsWithKey(c.before, "sk-test");
    ASSERT_TRUE(text.ok()) << c.name << ": " << text.errorText();
    EXPECT_EQ(*text, c.after) << c.name;
  }
  // A key that reads as another type stays a text.
  Result<std::string> numeric = dshCredentialsWithKey("", "12345");
  ASSERT_TRUE(numeric.ok());
  EXPECT_EQ(yamlMapGet(testing::readBack(*numeric), "ORVEL_API_KEY"), "12345");
  EXPECT_EQ(*numeric, "ORVEL_API_KEY: \"12345\"\n");
}

TEST(DshWriter, RefusesWhatItCannotEditAndWritesNothing) {
  const struct {
    const char* patch;
    const char* credentials;
    const char* error;  // after "<path>："
    bool patchAtFault;
  } cases[] = {
      {"- [unclosed\n", "", "profile patch 不是合法 YAML：", true},
      {"id: llm-pi-ai\n", "", "profile patch 的根必须是条目数组", true},
      {"", "a: [unclosed\n", "凭据文件不是合法 YAML：", false},
      {"", "- sk-1\n", "凭据文件的根必须是映射", false},
      {"", "version: 2\nrefs: {}\n",
       "凭据文件声明 version 2，本工具只会写 version: 1（请先用 DSH 打开一次或手工迁移）", false},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    const std::string patch = env.scratch().file("home/.dsh/profiles/desktop/cordis.patch.yml", c.patch);
    const std::string credentials = env.scratch().file("home/.dsh/.credentials.yaml", c.credentials);
    Result<std::string> applied = applyClient(testing::clientRow("dsh"), stationParams());
    ASSERT_FALSE(applied.ok()) << c.error;
    EXPECT_TRUE(testing::isError(applied.errorText(),
                                 (c.patchAtFault ? patch : credentials) + "\xEF\xBC\x9A" + c.error));
    EXPECT_EQ(*platform::readFile(patch), c.patch);
    EXPECT_EQ(*platform::readFile(credentials), c.credentials);
    EXPECT_FALSE(platform::fileExists(env.data()));
  }
}

TEST(DshWriter, AppliedTwiceTheSameAndManagedWithAnOwnerOnlyKeyFile) {
  IsolatedHome env;
  env.scratch().file("home/.dsh/profiles/desktop/cordis.patch.yml",
                     "- id: llm-pi-ai\n  config:\n    providers:\n      local: {api: x}\n");
  env.scratch().file("home/.dsh/.credentials.yaml", "DEEPSEEK_API_KEY: sk-ds\n");
  const Client row = testing::clientRow("dsh");
  EXPECT_FALSE(row.Managed(env.home()));
  ASSERT_TRUE(applyClient(row, stationParams()).ok());
  EXPECT_TRUE(row.Managed(env.home()));
  Result<FileMap> first = buildDsh(env.home(), stationParams());
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(applyClient(row, stationParams()).ok());
  Result<FileMap> second = buildDsh(env.home(), stationParams());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, *first);
#ifndef _WIN32
  auto mode = platform::fileMode(join(env.home(), ".dsh", ".credentials.yaml"));
  ASSERT_TRUE(mode.has_value());
  EXPECT_EQ(*mode & 0777u, 0600u);
#endif
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

// Starting homes → what a write does: written and used, or refused naming the file and
// the setting that DSH would take instead of ours.
TEST(DshReader, WritesOnlyWhatDshWillUse) {
  const char kPatch[] = "home/.dsh/profiles/desktop/cordis.patch.yml";
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // relative path → text
    std::optional<std::string> envKey;                       // ORVEL_API_KEY in the environment
    std::string refusal;                                     // part of the error; "" = written
  } cases[] = {
      {"an empty home", {}, std::nullopt, ""},
      {"an ordinary home: the user's provider and key stay beside ours",
       {{kPatch, "- id: llm-pi-ai\n  config:\n    providers:\n      deepseek: {apiKeyEnv: DEEPSEEK_API_KEY}\n"},
        {"home/.dsh/.credentials.yaml", "DEEPSEEK_API_KEY: sk-ds\n"}},
       std::nullopt, ""},
      {"two patches of the plugin row: DSH applies the later one, which gets ours",
       {{kPatch, "- id: llm-pi-ai\n  config: {providers: {a: {api: x}}}\n"
                 "- id: llm-pi-ai\n  config: {providers: {b: {api: y}}}\n"}},
       std::nullopt, ""},
      {"a patch naming another plugin is skipped by DSH: ours goes into a row of its own",
       {{kPatch, "- id: llm-pi-ai\n  name: '@someone/else'\n  config: {providers: {}}\n"}}, std::nullopt, ""},
      {"the home-level patch replaces the plugin's config for every profile",
       {{"home/.dsh/cordis.patch.yml", "- id: llm-pi-ai\n  config:\n    providers:\n      mine: {api: x}\n"}},
       std::nullopt, join(".dsh", "cordis.patch.yml") + " 里的 llm-pi-ai 的 config 会覆盖这次写入"},
      {"the home-level patch chooses the default agent",
       {{"home/.dsh/cordis.patch.yml", "- id: agent-default-model\n  config: {provider: deepseek-official, model: m}\n"}},
       std::nullopt, join(".dsh", "cordis.patch.yml") + " 里的 agent-default-model 的 provider 会覆盖这次写入"},
      {"the Models page's saved default agent in settings.yaml",
       {{"home/.dsh/settings.yaml", "agent-default-model:\n  provider: deepseek-official\n  model: deepseek-v4-pro\n"}},
       std::nullopt, "settings.yaml 里的 agent-default-model.provider 会覆盖这次写入"},
      {"settings.yaml points our provider elsewhere",
       {{"home/.dsh/settings.yaml", "llm-pi-ai:\n  providers:\n    orvel:\n      baseURL: https://old.example/v1\n"}},
       std::nullopt, "settings.yaml 里的 llm-pi-ai.providers.orvel.baseURL 会覆盖这次写入"},
      {"an old Authorization header on our provider in settings.yaml",
       {{"home/.dsh/settings.yaml", "llm-pi-ai:\n  providers:\n    orvel:\n      headers: {Authorization: Bearer sk-old}\n"}},
       std::nullopt, "settings.yaml 里的 llm-pi-ai.providers.orvel.headers 会覆盖这次写入"},
      {"the launching environment's ORVEL_API_KEY wins over the credentials file", {}, "sk-other",
       "环境变量 ORVEL_API_KEY 会覆盖这次写入（DeepSeek Harness（DSH） 会用它作为密钥）"},
      {"the user's own default provider stays and wins",
       {{kPatch, "- id: agent-default-model\n  config: {provider: deepseek-official, model: deepseek-v4-pro}\n"}},
       std::nullopt, "cordis.patch.yml 里的 agent-default-model 的 provider 会覆盖这次写入"},
      {"a second profile the user pointed at another default",
       {{kPatch, ""},
        {"home/.dsh/profiles/web/cordis.patch.yml", "- id: agent-default-model\n  config: {provider: mine, model: m}\n"}},
       std::nullopt, join("web", "cordis.patch.yml") + " 里的 agent-default-model 的 provider 会覆盖这次写入"},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    env.env().set("ORVEL_API_KEY", c.envKey);
    for (const auto& [path, text] : c.files) env.scratch().file(path, text);
    Result<std::string> id = applyClient(testing::clientRow("dsh"), stationParams());
    if (c.refusal.empty()) {
      ASSERT_TRUE(id.ok()) << c.name << ": " << id.errorText();
      EXPECT_TRUE(testing::clientRow("dsh").Managed(env.home())) << c.name;
      continue;
    }
    ASSERT_FALSE(id.ok()) << c.name;
    EXPECT_NE(id.errorText().find(c.refusal), std::string::npos) << c.name << ": " << id.errorText();
    EXPECT_EQ(id.errorText().find("sk-"), std::string::npos) << id.errorText();
    EXPECT_FALSE(platform::fileExists(env.data())) << c.name << ": nothing written, nothing backed up";
  }
}

// The scan's managed state follows the reader: a later edit that overrides us shows.
TEST(DshReader, ManagedUntilTheUserOverridesUs) {
  IsolatedHome env;
  env.env().set("ORVEL_API_KEY", std::nullopt);
  ASSERT_TRUE(applyClient(testing::clientRow("dsh"), stationParams()).ok());
  ASSERT_TRUE(testing::clientRow("dsh").Managed(env.home()));
  env.scratch().file("home/.dsh/settings.yaml", "agent-default-model: {provider: deepseek-official, model: m}\n");
  EXPECT_FALSE(testing::clientRow("dsh").Managed(env.home()));
  const Effective e = dshUses(env.home());
  EXPECT_NE(e.Base.From.find("settings.yaml 里的 agent-default-model.provider"), std::string::npos) << e.Base.From;
}

}  // namespace
}  // namespace orvel
