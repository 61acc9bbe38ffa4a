#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clients/clients.h"
#include "locations/locations.h"
#include "locations/machine.h"
#include "clients/managed.h"
#include "formats/json.h"
#include "platform/platform.h"
#include "store/apply.h"
#include "support/scratch.h"
#include "writers/station.h"
#include "writers/writers.h"
#include "clients/uses_table.h"

namespace orvel {
namespace {

using platform::join;
using testing::IsolatedHome;
using testing::stationParams;

std::string settingsPath(const IsolatedHome& env) { return join(env.home(), ".claude", "settings.json"); }

// The writer's one file, which must be the settings file of this home.
std::string writeSettings(const IsolatedHome& env, const Params& p = stationParams()) {
  Result<FileMap> files = buildClaudeCode(env.home(), p);
  EXPECT_TRUE(files.ok()) << files.errorText();
  if (!files) return "";
  EXPECT_EQ(files->size(), 1u);
  auto it = files->find(settingsPath(env));
  return it == files->end() ? "<not the settings file>" : it->second;
}

Json envOf(const std::string& text) {
  Result<Json> doc = parseJSON(text);
  return doc ? (*doc)["env"] : Json();
}

TEST(ClaudeCodeWriter, CreatesTheSettingsFromNothing) {
  IsolatedHome env;
  EXPECT_EQ(writeSettings(env),
            "{\n"
            "  \"env\": {\n"
            "    \"ANTHROPIC_AUTH_TOKEN\": \"sk-test\",\n"
            "    \"ANTHROPIC_BASE_URL\": \"https://relay.example.com\",\n"
            "    \"ANTHROPIC_DEFAULT_HAIKU_MODEL\": \"gpt-5\",\n"
            "    \"ANTHROPIC_DEFAULT_OPUS_MODEL\": \"gpt-5\",\n"
            "    \"ANTHROPIC_DEFAULT_SONNET_MODEL\": \"gpt-5\",\n"
            "    \"ANTHROPIC_MODEL\": \"gpt-5\",\n"
            "    \"CLAUDE_CODE_ENABLE_GATEWAY_MODEL_DISCOVERY\": \"1\",\n"
            "    \"CLAUDE_CODE_SUBAGENT_MODEL\": \"gpt-5\"\n"
            "  },\n"
            "  \"model\": \"gpt-5\"\n"
            "}\n");
}

TEST(ClaudeCodeWriter, KeepsEveryKeyItDoesNotOwn) {
  IsolatedHome env;
  env.scratch().file("home/.claude/settings.json", R"json(// personal settings
{
  "permissions": {"allow": ["Bash(npm test)"], "deny": []},
  /* formatter */
  "hooks": {"PostToolUse": [{"matcher": "Edit", "hooks": [{"type": "command", "command": "prettier --write \"$FILE\""}]}]},
  "env": {
    "HTTPS_PROXY": "http://127.0.0.1:7890",
    "ANTHROPIC_API_KEY": "sk-ant-old",
    "ANTHROPIC_AUTH_TOKEN": "old-token",
    "ANTHROPIC_MODEL": "claude-opus-4",
    "CLAUDE_CODE_SUBAGENT_MODEL": "claude-haiku-4",
    "DISABLE_TELEMETRY": 1
  },
  "model": "opus",
  "statusLine": null,
  "主题": "深色 <&>"
}
)json");
  EXPECT_EQ(writeSettings(env),
            "{\n"
            "  \"env\": {\n"
            "    \"ANTHROPIC_AUTH_TOKEN\": \"sk-test\",\n"
            "    \"ANTHROPIC_BASE_URL\": \"https://relay.example.com\",\n"
            "    \"ANTHROPIC_DEFAULT_HAIKU_MODEL\": \"gpt-5\",\n"
            "    \"ANTHROPIC_DEFAULT_OPUS_MODEL\": \"gpt-5\",\n"
            "    \"ANTHROPIC_DEFAULT_SONNET_MODEL\": \"gpt-5\",\n"
            "    \"ANTHROPIC_MODEL\": \"gpt-5\",\n"
            "    \"CLAUDE_CODE_ENABLE_GATEWAY_MODEL_DISCOVERY\": \"1\",\n"
            "    \"CLAUDE_CODE_SUBAGENT_MODEL\": \"claude-haiku-4\",\n"
            "    \"DISABLE_TELEMETRY\": 1,\n"
            "    \"HTTPS_PROXY\": \"http://127.0.0.1:7890\"\n"
            "  },\n"
            "  \"hooks\": {\n"
            "    \"PostToolUse\": [\n"
            "      {\n"
            "        \"hooks\": [\n"
            "          {\n"
            "            \"command\": \"prettier --write \\\"$FILE\\\"\",\n"
            "            \"type\": \"command\"\n"
            "          }\n"
            "        ],\n"
            "        \"matcher\": \"Edit\"\n"
            "      }\n"
            "    ]\n"
            "  },\n"
            "  \"model\": \"gpt-5\",\n"
            "  \"permissions\": {\n"
            "    \"allow\": [\n"
            "      \"Bash(npm test)\"\n"
            "    ],\n"
            "    \"deny\": []\n"
            "  },\n"
            "  \"statusLine\": null,\n"
            "  \"主题\": \"深色 \\u003c\\u0026\\u003e\"\n"
            "}\n");
}

// Whatever `env` held, it ends as an object with the writer's variables; a subagent
// model that was there, of any type, stays.
TEST(ClaudeCodeWriter, EnvShapes) {
  const Json fresh = {{"ANTHROPIC_AUTH_TOKEN", "sk-test"},
                      {"ANTHROPIC_BASE_URL", "https://relay.example.com"},
                      {"ANTHROPIC_DEFAULT_HAIKU_MODEL", "gpt-5"},
                      {"ANTHROPIC_DEFAULT_OPUS_MODEL", "gpt-5"},
                      {"ANTHROPIC_DEFAULT_SONNET_MODEL", "gpt-5"},
                      {"ANTHROPIC_MODEL", "gpt-5"},
                      {"CLAUDE_CODE_ENABLE_GATEWAY_MODEL_DISCOVERY", "1"},
                      {"CLAUDE_CODE_SUBAGENT_MODEL", "gpt-5"}};
  auto withSubagent = [&](const Json& value) {
    Json e = fresh;
    e["CLAUDE_CODE_SUBAGENT_MODEL"] = value;
    return e;
  };
  const struct {
    const char* file;
    Json want;
  } cases[] = {
      {R"({"env": "HTTPS_PROXY=http://127.0.0.1:7890"})", fresh},
      {R"({"env": null})", fresh},
      {R"({"env": ["A=1"]})", fresh},
      {R"({"env": {}})", fresh},
      {"  \n", fresh},
      {"null", fresh},
      {R"({"env": {"CLAUDE_CODE_SUBAGENT_MODEL": "my-small-model"}})", withSubagent("my-small-model")},
      {R"({"env": {"CLAUDE_CODE_SUBAGENT_MODEL": 5}})", withSubagent(5)},
      {R"({"env": {"CLAUDE_CODE_SUBAGENT_MODEL": null}})", withSubagent(nullptr)},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    env.scratch().file("home/.claude/settings.json", c.file);
    EXPECT_EQ(envOf(writeSettings(env)), c.want) << c.file;
  }
}

TEST(ClaudeCodeWriter, AVideoModelGivesWayToTheFirstChatModel) {
  IsolatedHome env;
  const std::string text = writeSettings(env, stationParams("veo-3"));
  const Json e = envOf(text);
  for (const char* slot : {"ANTHROPIC_MODEL", "ANTHROPIC_DEFAULT_HAIKU_MODEL", "ANTHROPIC_DEFAULT_SONNET_MODEL",
                           "ANTHROPIC_DEFAULT_OPUS_MODEL", "CLAUDE_CODE_SUBAGENT_MODEL"})
    EXPECT_EQ(e[slot], "gpt-5") << slot;
  EXPECT_EQ((*parseJSON(text))["model"], "gpt-5");
}

// Claude Code reads settings.json only: with just a claude.json there, settings.json is
// created, claude.json keeps its bytes, and the client counts as managed.
TEST(ClaudeCodeWriter, WritesSettingsJsonAndLeavesClaudeJsonAlone) {
  IsolatedHome env;
  const std::string other = env.scratch().file("home/.claude/claude.json", R"({"theme": "dark"})");
  const std::string settings = join(env.home(), ".claude", "settings.json");
  Result<FileMap> files = buildClaudeCode(env.home(), stationParams());
  ASSERT_TRUE(files.ok()) << files.errorText();
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ(files->begin()->first, settings);

  Result<std::string> applied = applyClient(allClients()[0], stationParams());
  ASSERT_TRUE(applied.ok()) << applied.errorText();
  EXPECT_EQ(envOf(testing::readText(settings))["ANTHROPIC_BASE_URL"], "https://relay.example.com");
  EXPECT_EQ(testing::readText(other), R"({"theme": "dark"})");
  EXPECT_TRUE(claudeCodeManaged(env.home()));
}

TEST(ClaudeCodeWriter, RefusesAFileThatIsNotAJsonObject) {
  const struct {
    std::string file;
    const char* error;  // the whole text, or its start when it ends with "："
  } cases[] = {
      {"{\"model\": \"opus\",}", "Claude Code settings.json 不是合法 JSON："},
      // Deep enough to overflow a thread's stack if anything walked it recursively.
      {"{\"env\": " + std::string(8000, '[') + std::string(8000, ']') + "}",
       "Claude Code settings.json 不是合法 JSON：嵌套超过 256 层"},
      {"[]", "Claude Code settings.json 不是合法 JSON：顶层不是对象"},
      {"\"text\"", "Claude Code settings.json 不是合法 JSON：顶层不是对象"},
      {"// nothing but a comment\n", "Claude Code settings.json 不是合法 JSON："},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    const std::string path = env.scratch().file("home/.claude/settings.json", c.file);
    // Through the real table row and the apply engine: refused, and nothing written.
    Result<std::string> applied = applyClient(allClients()[0], stationParams());
    ASSERT_FALSE(applied.ok()) << c.file;
    EXPECT_TRUE(testing::isError(applied.errorText(), c.error));
    EXPECT_EQ(*platform::readFile(path), c.file);
    EXPECT_FALSE(platform::fileExists(env.data())) << "no backup, no state";
  }
}

TEST(ClaudeCodeWriter, WritingTwiceGivesTheSameTextAndCountsAsManaged) {
  IsolatedHome env;
  env.scratch().file("home/.claude/settings.json",
                     R"({"env": {"ANTHROPIC_API_KEY": "sk-ant-old", "NO_PROXY": "localhost"}, "verbose": true})");
  Result<FileMap> first = buildClaudeCode(env.home(), stationParams());
  ASSERT_TRUE(first.ok());
  testing::writeAll(*first);
  Result<FileMap> second = buildClaudeCode(env.home(), stationParams());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, *first);
  EXPECT_TRUE(claudeCodeManaged(env.home()));
}

// The variables Claude Code reads from its environment, cleared for every case.
const std::vector<std::string> kClaudeVariables = {
    "CLAUDE_CONFIG_DIR", "ANTHROPIC_BASE_URL", "ANTHROPIC_AUTH_TOKEN", "ANTHROPIC_API_KEY", "ANTHROPIC_MODEL",
    "CLAUDE_CODE_USE_BEDROCK", "CLAUDE_CODE_USE_VERTEX", "CLAUDE_CODE_USE_FOUNDRY", "ANTHROPIC_CUSTOM_HEADERS"};

// The machine's managed settings folder, below the test's machine root.
#ifdef _WIN32
const std::string kManaged = "machine/Program Files/ClaudeCode/";
#else
const std::string kManaged = "machine/etc/claude-code/";
#endif

TEST(ClaudeCodeUses, WritesOnlyWhatClaudeCodeWillUse) {
  MachineBesideHome machine;
  const std::string f = "home/.claude/settings.json";
  testing::expectVerdicts(
      "claude-code",
      {
          {"empty home", {}, {}, ""},
          {"ordinary", {{f, R"({"env": {"ANTHROPIC_API_KEY": "sk-old", "HTTPS_PROXY": "x"}, "model": "opus"})"}}, {}, ""},
          // The settings' env wins over the shell (tried with the real client).
          {"the shell's own address, token and model",
           {},
           {{"ANTHROPIC_BASE_URL", "https://api.example.com"}, {"ANTHROPIC_AUTH_TOKEN", "sk-shell"}, {"ANTHROPIC_MODEL", "opus"}},
           ""},
          // A key in the shell goes along as x-api-key unless the settings set it empty.
          {"an Anthropic key in the shell", {}, {{"ANTHROPIC_API_KEY", "sk-shell"}}, ""},
          {"the requests go to a cloud", {}, {{"CLAUDE_CODE_USE_BEDROCK", "1"}},
           "环境变量 CLAUDE_CODE_USE_BEDROCK 会覆盖这次写入"},
          {"Claude Code reads another folder", {}, {{"CLAUDE_CONFIG_DIR", "@elsewhere"}},
           "环境变量 CLAUDE_CONFIG_DIR 会覆盖这次写入"},
          // Claude Code's switches are on for 1, true, yes and on only (tried).
          {"clouds switched off in every spelling",
           {{f, R"({"env": {"CLAUDE_CODE_USE_BEDROCK": "FALSE", "CLAUDE_CODE_USE_VERTEX": "no"}})"}},
           {{"CLAUDE_CODE_USE_FOUNDRY", "off"}},
           ""},
          {"a cloud switched off with 0", {}, {{"CLAUDE_CODE_USE_VERTEX", "0"}}, ""},
          {"a cloud switched on with blanks and capitals", {}, {{"CLAUDE_CODE_USE_VERTEX", " TRUE "}},
           "环境变量 CLAUDE_CODE_USE_VERTEX 会覆盖这次写入"},
          // What the user's settings.json would send beside our token is taken out.
          {"a key helper in the user's settings", {{f, R"({"apiKeyHelper": "echo sk-other"})"}}, {}, ""},
          {"custom headers with a key in the user's settings",
           {{f, R"({"env": {"ANTHROPIC_CUSTOM_HEADERS": "x-api-key: sk-other\nX-Team: red"}})"}}, {}, ""},
          {"custom headers with a key in the shell", {}, {{"ANTHROPIC_CUSTOM_HEADERS", "X-Goog-Api-Key: sk-other"}}, ""},
          {"custom headers without a credential", {}, {{"ANTHROPIC_CUSTOM_HEADERS", "X-Team: red"}}, ""},
          // The key of the client's own sign-in stays where the client keeps it.
          {"a key saved at the client's own sign-in", {{"home/.claude.json", R"({"primaryApiKey": "sk-other"})"}}, {},
           "primaryApiKey"},
          {"a sign-in without a saved key", {{"home/.claude.json", R"({"oauthAccount": {"emailAddress": "a@b"}})"}}, {}, ""},
          // Files the user's write does not reach.
          {"a key helper in the machine's managed settings", {{kManaged + "managed-settings.json", R"({"apiKeyHelper": "k"})"}},
           {}, "managed-settings.json 里的 apiKeyHelper"},
          {"a drop-in of the managed settings with another address",
           {{kManaged + "managed-settings.d/50-corp.json", R"({"env": {"ANTHROPIC_BASE_URL": "https://api.example.com"}})"}},
           {}, "50-corp.json 里的 env.ANTHROPIC_BASE_URL 会覆盖这次写入"},
          {"custom headers with a key in the managed settings",
           {{kManaged + "managed-settings.json", R"({"env": {"ANTHROPIC_CUSTOM_HEADERS": "x-api-key: sk-other"}})"}},
           {}, "ANTHROPIC_CUSTOM_HEADERS 的 x-api-key 头"},
          // Started in the home, the home's .claude folder is also that project's.
          {"a key in the home's local settings",
           {{"home/.claude/settings.local.json", R"({"env": {"ANTHROPIC_API_KEY": "sk-other"}})"}}, {},
           "settings.local.json 里的 env.ANTHROPIC_API_KEY"},
      },
      kClaudeVariables);
}

TEST(ClaudeCodeWriter, TakesOutWhatWouldGoAlongBesideTheToken) {
  IsolatedHome env;
  for (const std::string& name : kClaudeVariables) env.env().set(name, std::nullopt);
  env.scratch().file("home/.claude/settings.json",
                     R"({"apiKeyHelper": "~/bin/key.sh", "env": {"ANTHROPIC_CUSTOM_HEADERS": "X-Team: red\nx-api-key: sk-other\nCookie: s=1"}})");
  Json doc = Json::parse(writeSettings(env));
  EXPECT_FALSE(doc.contains("apiKeyHelper"));
  EXPECT_EQ(doc["env"]["ANTHROPIC_CUSTOM_HEADERS"], "X-Team: red");

  // Only credential lines: the variable goes; a shell's own is then held back by its
  // other lines, which the settings put first.
  env.scratch().file("home/.claude/settings.json", R"({"env": {"ANTHROPIC_CUSTOM_HEADERS": "x-api-key: sk-other"}})");
  EXPECT_FALSE(Json::parse(writeSettings(env))["env"].contains("ANTHROPIC_CUSTOM_HEADERS"));
  env.scratch().file("home/.claude/settings.json", "{}");
  env.env().set("ANTHROPIC_CUSTOM_HEADERS", std::string("X-Team: red\nAuthorization-Key: sk-other"));
  EXPECT_EQ(Json::parse(writeSettings(env))["env"]["ANTHROPIC_CUSTOM_HEADERS"], "X-Team: red");
  // The gateway's model list goes with a custom Authorization instead of our token.
  env.env().set("ANTHROPIC_CUSTOM_HEADERS", std::string("X-Team: red\nAuthorization: Bearer sk-other"));
  EXPECT_EQ(Json::parse(writeSettings(env))["env"]["ANTHROPIC_CUSTOM_HEADERS"], "X-Team: red");
  env.env().set("ANTHROPIC_CUSTOM_HEADERS", std::string("X-Team: red"));
  EXPECT_FALSE(Json::parse(writeSettings(env))["env"].contains("ANTHROPIC_CUSTOM_HEADERS"));
}

TEST(ClaudeCodeWriter, AnEmptyKeyHoldsBackTheShellsKey) {
  IsolatedHome env;
  env.env().set("ANTHROPIC_API_KEY", std::string("sk-shell"));
  Result<FileMap> files = buildClaudeCode(env.home(), stationParams());
  ASSERT_TRUE(files.ok());
  const Json doc = Json::parse(files->begin()->second);
  EXPECT_EQ(doc["env"]["ANTHROPIC_API_KEY"], "");
  env.env().set("ANTHROPIC_API_KEY", std::nullopt);
  files = buildClaudeCode(env.home(), stationParams());
  EXPECT_FALSE(Json::parse(files->begin()->second)["env"].contains("ANTHROPIC_API_KEY"));
}

TEST(ClaudeCodeUses, AUserEditThatOverridesUsIsNotManaged) {
  const std::string ours =
      R"("ANTHROPIC_BASE_URL": "https://relay.example.com", "ANTHROPIC_AUTH_TOKEN": "sk-test")";
  testing::expectEditsUnmanage(
      "claude-code",
      {
          {"a key of its own beside ours", "home/.claude/settings.json",
           R"({"env": {)" + ours + R"(, "ANTHROPIC_MODEL": "gpt-5", "ANTHROPIC_API_KEY": "sk-other"}})"},
          {"a cloud switched on", "home/.claude/settings.json",
           R"({"env": {)" + ours + R"(, "ANTHROPIC_MODEL": "gpt-5", "CLAUDE_CODE_USE_VERTEX": "1"}})"},
          {"the token gone, a key helper instead", "home/.claude/settings.json",
           R"({"env": {"ANTHROPIC_BASE_URL": "https://relay.example.com", "ANTHROPIC_MODEL": "gpt-5"}, "apiKeyHelper": "k"})"},
      },
      kClaudeVariables);
}

}  // namespace
}  // namespace orvel
