#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clients/clients.h"
#include "clients/managed.h"
#include "formats/json.h"
#include "platform/platform.h"
#include "store/apply.h"
#include "support/scratch.h"
#include "writers/station.h"
#include "writers/writers.h"

namespace orvel {
namespace {

using platform::join;
using testing::IsolatedHome;
using testing::stationParams;

struct QwenFiles {
  std::string settings, env;
};

QwenFiles write(const IsolatedHome& env, const Params& p = stationParams()) {
  Result<FileMap> files = buildQwen(env.home(), p);
  EXPECT_TRUE(files.ok()) << files.errorText();
  if (!files) return {};
  EXPECT_EQ(files->size(), 2u);
  auto text = [&](const char* name) {
    auto it = files->find(join(env.home(), ".qwen", name));
    return it == files->end() ? std::string("<missing>") : it->second;
  };
  return {text("settings.json"), text(".env")};
}

Json provider(const std::string& id, const std::string& name) {
  return {{"id", id}, {"name", name}, {"baseUrl", "https://relay.example.com/v1"},
          {"envKey", "ORVEL_API_KEY"}, {"wireApi", "chat-completions"}};
}

TEST(QwenWriter, CreatesBothFilesFromNothing) {
  IsolatedHome env;
  Params p = stationParams();
  p.Models = {"gpt-5", "veo-3"};
  const QwenFiles f = write(env, p);
  EXPECT_EQ(f.settings,
            "{\n"
            "  \"env\": {\n"
            "    \"ORVEL_API_KEY\": \"sk-test\"\n"
            "  },\n"
            "  \"model\": {\n"
            "    \"name\": \"gpt-5\"\n"
            "  },\n"
            "  \"modelProviders\": {\n"
            "    \"openai\": [\n"
            "      {\n"
            "        \"baseUrl\": \"https://relay.example.com/v1\",\n"
            "        \"envKey\": \"ORVEL_API_KEY\",\n"
            "        \"id\": \"gpt-5\",\n"
            "        \"name\": \"gpt-5\",\n"
            "        \"wireApi\": \"chat-completions\"\n"
            "      },\n"
            "      {\n"
            "        \"baseUrl\": \"https://relay.example.com/v1\",\n"
            "        \"envKey\": \"ORVEL_API_KEY\",\n"
            "        \"id\": \"veo-3\",\n"
            "        \"name\": \"veo-3（生成类 · 走 chat 出片）\",\n"
            "        \"wireApi\": \"chat-completions\"\n"
            "      }\n"
            "    ]\n"
            "  },\n"
            "  \"security\": {\n"
            "    \"auth\": {\n"
            "      \"selectedType\": \"openai\"\n"
            "    }\n"
            "  }\n"
            "}\n");
  EXPECT_EQ(f.env, "ORVEL_API_KEY=sk-test\n");
}

const char kUserSettings[] = R"({
  // my settings
  "$version": 3,
  "security": "strict",
  "env": {"DASHSCOPE_API_KEY": "sk-ds", "ORVEL_API_KEY": "sk-old"},
  "model": {"name": "qwen3-coder-plus", "generationConfig": {"timeout": 60000}},
  "modelProviders": {
    "openai": [
      {"id": "qwen3-coder-plus", "name": "Qwen3 Coder Plus", "envKey": "DASHSCOPE_API_KEY",
       "baseUrl": "https://dashscope.example.com/compatible-mode/v1"},
      {"id": "old-model", "envKey": "ORVEL_API_KEY", "baseUrl": "https://old.example.com/v1"},
      "not an object"
    ],
    "anthropic": [{"id": "claude-x", "envKey": "ANTHROPIC_API_KEY"}]
  }
})";

TEST(QwenWriter, KeepsTheUsersProvidersAndSettings) {
  IsolatedHome env;
  env.scratch().file("home/.qwen/settings.json", kUserSettings);
  const QwenFiles f = write(env, stationParams("gpt-image-1"));
  Result<Json> doc = parseJSON(f.settings);
  ASSERT_TRUE(doc.ok()) << f.settings;
  EXPECT_EQ((*doc)["$version"], 3);
  EXPECT_EQ((*doc)["env"], (Json{{"DASHSCOPE_API_KEY", "sk-ds"}, {"ORVEL_API_KEY", "sk-test"}}));
  EXPECT_EQ((*doc)["security"], (Json{{"auth", {{"selectedType", "openai"}}}})) << "a text is replaced";
  EXPECT_EQ((*doc)["model"], (Json{{"name", "gpt-5"}, {"generationConfig", {{"timeout", 60000}}}}))
      << "an image model is listed but not chosen";
  EXPECT_EQ((*doc)["modelProviders"]["anthropic"], Json::array({Json{{"id", "claude-x"}, {"envKey", "ANTHROPIC_API_KEY"}}}));
  const Json& openai = (*doc)["modelProviders"]["openai"];
  ASSERT_EQ(openai.size(), 6u) << openai.dump(2);
  EXPECT_EQ(openai[0]["envKey"], "DASHSCOPE_API_KEY");
  EXPECT_EQ(openai[1], "not an object");
  EXPECT_EQ(openai[2], provider("gpt-image-1", "gpt-image-1（生成类 · 走 chat 出片）"));
  EXPECT_EQ(openai[3], provider("gpt-5", "gpt-5"));
  EXPECT_EQ(openai[4], provider("claude-sonnet-4", "claude-sonnet-4"));
  EXPECT_EQ(openai[5], provider("veo-3", "veo-3（生成类 · 走 chat 出片）"));
}

TEST(QwenWriter, TheEnvFileKeepsTheUsersLinesInOrder) {
  const struct {
    const char* before;
    const char* after;
  } cases[] = {
      {"", "ORVEL_API_KEY=sk-test\n"},
      {"# keys\nDASHSCOPE_API_KEY=sk-ds\nORVEL_API_KEY=sk-old\nexport HTTPS_PROXY=http://127.0.0.1:7890\n\n\n",
       "# keys\nDASHSCOPE_API_KEY=sk-ds\nexport HTTPS_PROXY=http://127.0.0.1:7890\nORVEL_API_KEY=sk-test\n"},
      {"  ORVEL_API_KEY=a\r\nOPENAI_MODEL=x\r\nORVEL_API_KEY=b", "OPENAI_MODEL=x\r\nORVEL_API_KEY=sk-test\n"},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    env.scratch().file("home/.qwen/.env", c.before);
    EXPECT_EQ(write(env).env, c.after) << c.before;
  }
}

TEST(QwenWriter, RefusesWithoutWriting) {
  const struct {
    const char* settings;
    const char* key;
    const char* error;
  } cases[] = {
      {"{\"model\": {},}", "sk-test", "Qwen Code settings.json 不是合法 JSON："},
      {"\"openai\"", "sk-test", "Qwen Code settings.json 不是合法 JSON：顶层不是对象"},
  };
  const char* unsafeKeys[] = {"sk-a\nOPENAI_API_KEY=x", "sk a", "sk#a", "\"sk\"", "sk\ta", "'sk"};
  const std::string keyError = "API Key 含有空白、# 或引号等字符，无法原样写进 Qwen Code 的 .env 文件";
  const Client row = allClients()[14];
  ASSERT_EQ(row.ID, "qwen");
  auto refused = [&](const char* settings, const std::string& key, const std::string& error) {
    IsolatedHome env;
    const std::string path = env.scratch().file("home/.qwen/settings.json", settings);
    Params p = stationParams();
    p.Key = key;
    Result<std::string> applied = applyClient(row, p);
    ASSERT_FALSE(applied.ok()) << key;
    EXPECT_TRUE(testing::isError(applied.errorText(), error));
    EXPECT_EQ(*platform::readFile(path), settings);
    EXPECT_FALSE(platform::fileExists(join(env.home(), ".qwen", ".env")));
    EXPECT_FALSE(platform::fileExists(env.data())) << "no backup, no state";
  };
  for (const auto& c : cases) refused(c.settings, c.key, c.error);
  for (const char* key : unsafeKeys) refused("{}", key, keyError);
}

TEST(QwenWriter, WritingTwiceGivesTheSameFilesAndCountsAsManaged) {
  IsolatedHome env;
  env.scratch().file("home/.qwen/settings.json", kUserSettings);
  env.scratch().file("home/.qwen/.env", "DASHSCOPE_API_KEY=sk-ds\n");
  Result<FileMap> first = buildQwen(env.home(), stationParams());
  ASSERT_TRUE(first.ok());
  testing::writeAll(*first);
  EXPECT_TRUE(qwenManaged(env.home()));
  Result<FileMap> second = buildQwen(env.home(), stationParams());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, *first);
}

}  // namespace
}  // namespace orvel
