#include "clients/managed.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "clients/clients.h"
#include "support/scratch.h"

namespace orvel {
namespace {

using testing::IsolatedHome;

struct ManagedCase {
  const char* client;
  const char* shape;
  std::vector<std::pair<const char*, const char*>> files;  // path below home → text
  bool want;
};

const char kSettings[] = ".claude/settings.json";
const char kDesktopMeta[] = ORVEL_TEST_LOCAL "/Claude-3p/configLibrary/_meta.json";
const char kDesktopEntry[] = ORVEL_TEST_LOCAL "/Claude-3p/configLibrary/00000000-0000-4000-8000-000000006f2d.json";
const char kCodex[] = ".codex/config.toml";
const char kOpenCode[] = ".config/opencode/opencode.json";
const char kOpenClaw[] = ".openclaw/openclaw.json";
const char kHermes[] = ORVEL_TEST_HERMES "/config.yaml";
const char kZCode[] = ".zcode/v2/provider_config.json";
const char kWorkBuddy[] = ".workbuddy/models.json";
const char kKimi[] = ".kimi-code/config.toml";
const char kGrok[] = ".grok/config.toml";
const char kAntigravity[] = ".gemini/antigravity-cli/orvel-connection.json";
const char kPi[] = ".pi/agent/models.json";
const char kQwen[] = ".qwen/settings.json";
const char kCodeBuddy[] = ".codebuddy/models.json";
const char kChatbox[] = ORVEL_TEST_ROAMING "/xyz.chatboxapp.app/config.json";

const std::vector<ManagedCase>& cases() {
  static const std::vector<ManagedCase> all = {
      // Claude Code: any base address but Anthropic's own.
      {"claude-code", "station address", {{kSettings, R"({"env": {"ANTHROPIC_BASE_URL": "https://relay.example.com"}})"}}, true},
      {"claude-code", "Anthropic's address", {{kSettings, R"({"env": {"ANTHROPIC_BASE_URL": "https://api.anthropic.com"}})"}}, false},
      {"claude-code", "Anthropic's address with a trailing slash", {{kSettings, R"({"env": {"ANTHROPIC_BASE_URL": "https://api.anthropic.com/"}})"}}, true},
      {"claude-code", "empty address", {{kSettings, R"({"env": {"ANTHROPIC_BASE_URL": ""}})"}}, false},
      {"claude-code", "address is a number", {{kSettings, R"({"env": {"ANTHROPIC_BASE_URL": 8080}})"}}, false},
      {"claude-code", "no address", {{kSettings, R"({"env": {"HTTPS_PROXY": "http://127.0.0.1:7890"}})"}}, false},
      {"claude-code", "env is a text", {{kSettings, R"({"env": "ANTHROPIC_BASE_URL=https://relay.example.com"})"}}, false},
      {"claude-code", "comments around the address", {{kSettings, "// mine\n{\"env\": {/* relay */ \"ANTHROPIC_BASE_URL\": \"https://relay.example.com\"}}"}}, true},
      {"claude-code", "trailing comma", {{kSettings, R"({"env": {"ANTHROPIC_BASE_URL": "https://relay.example.com",}})"}}, false},
      {"claude-code", "only claude.json, which Claude Code does not read", {{".claude/claude.json", R"({"env": {"ANTHROPIC_BASE_URL": "https://relay.example.com"}})"}}, false},
      {"claude-code", "settings.json, not claude.json",
       {{kSettings, "{}"}, {".claude/claude.json", R"({"env": {"ANTHROPIC_BASE_URL": "https://relay.example.com"}})"}}, false},
      {"claude-code", "no file", {}, false},

      {"claude-desktop", "our entry applied", {{kDesktopMeta, R"({"appliedId": "00000000-0000-4000-8000-000000006f2d"})"}}, true},
      {"claude-desktop", "another entry applied, ours still has a gateway",
       {{kDesktopMeta, R"({"appliedId": "11111111-0000-4000-8000-000000000000"})"},
        {kDesktopEntry, R"({"inferenceGatewayBaseUrl": "https://relay.example.com"})"}}, true},
      {"claude-desktop", "gateway of another type", {{kDesktopEntry, R"({"inferenceGatewayBaseUrl": 1})"}}, true},
      {"claude-desktop", "gateway null", {{kDesktopEntry, R"({"inferenceGatewayBaseUrl": null})"}}, false},
      {"claude-desktop", "another entry applied", {{kDesktopMeta, R"({"appliedId": "11111111-0000-4000-8000-000000000000"})"}}, false},

      // Codex: exactly the quoted text at the top level.
      {"codex", "top-level provider", {{kCodex, "model = \"gpt-5\"\nmodel_provider = \"orvel\"\n[model_providers.orvel]\n"}}, true},
      {"codex", "CRLF lines", {{kCodex, "model_provider = \"orvel\"\r\n"}}, true},
      {"codex", "byte order mark", {{kCodex, "\xEF\xBB\xBFmodel_provider = \"orvel\"\n"}}, true},
      {"codex", "quoted key", {{kCodex, "\"model_provider\" = \"orvel\"\n"}}, true},
      {"codex", "provider under a profile header with a comment", {{kCodex, "[profiles.x] # mine\nmodel_provider = \"orvel\"\n"}}, false},
      {"codex", "provider only in a profile", {{kCodex, "model = \"o3\"\n[profiles.x]\nmodel_provider = \"orvel\"\n"}}, false},
      {"codex", "single quotes", {{kCodex, "model_provider = 'orvel'\n"}}, false},
      {"codex", "trailing comment", {{kCodex, "model_provider = \"orvel\" # relay\n"}}, false},
      {"codex", "commented out", {{kCodex, "# model_provider = \"orvel\"\n"}}, false},
      {"codex", "another letter case", {{kCodex, "model_provider = \"Orvel\"\n"}}, false},

      {"opencode", "provider entry", {{kOpenCode, R"({"provider": {"orvel": {"npm": "@ai-sdk/openai-compatible"}}})"}}, true},
      {"opencode", "empty provider entry", {{kOpenCode, R"({"provider": {"orvel": {}}})"}}, true},
      {"opencode", "provider entry null", {{kOpenCode, R"({"provider": {"orvel": null}})"}}, false},
      {"opencode", "jsonc file with comments", {{".config/opencode/opencode.jsonc", "{\n  // relay\n  \"provider\": {\"orvel\": {}}\n}"}}, true},

      {"openclaw", "provider entry", {{kOpenClaw, R"({"models": {"providers": {"orvel": {"api": "openai-completions"}}}})"}}, true},
      {"openclaw", "providers is an array", {{kOpenClaw, R"({"models": {"providers": ["orvel"]}})"}}, false},
      {"openclaw", "provider at the wrong level", {{kOpenClaw, R"({"providers": {"orvel": {}}})"}}, false},

      {"hermes", "provider name, and the default model on it",
       {{kHermes, "custom_providers:\n  - name: orvel\n    base_url: https://relay.example.com/v1\n    api_key: sk-test\n"
                  "model:\n  default: gpt-5\n  provider: orvel\n"}},
       true},
      // The marker alone: the marker test sees it; the row's reader (its own tests)
      // finds that Hermes would not talk to that entry.
      {"hermes", "provider name only", {{kHermes, "providers:\n  - name: orvel\n    base_url: https://relay.example.com/v1\n"}}, true},
      {"hermes", "two blanks after the colon", {{kHermes, "providers:\n  - name:  orvel\n"}}, false},
      {"hermes", "no blank after the colon", {{kHermes, "providers:\n  - name:orvel\n"}}, false},

      {"zcode", "provider rule", {{kZCode, R"({"config": {"providerConfigRules": {"providerRules": [{"providerId": "zhipu"}, {"providerId": "orvel"}]}}})"}}, true},
      {"zcode", "another letter case", {{kZCode, R"({"config": {"providerConfigRules": {"providerRules": [{"providerId": "Orvel"}]}}})"}}, false},
      {"zcode", "rules are an object", {{kZCode, R"({"config": {"providerConfigRules": {"providerRules": {"providerId": "orvel"}}}})"}}, false},

      // WorkBuddy reads plain JSON of either shape, marker "orvel".
      {"workbuddy", "object with models", {{kWorkBuddy, R"({"models": [{"id": "a", "vendor": "openai"}, {"id": "b", "vendor": "orvel"}]})"}}, true},
      {"workbuddy", "top-level array", {{kWorkBuddy, R"([{"id": "b", "vendor": "orvel"}])"}}, true},
      {"workbuddy", "capital O", {{kWorkBuddy, R"({"models": [{"vendor": "Orvel"}]})"}}, false},
      {"workbuddy", "comments are not removed", {{kWorkBuddy, "// mine\n{\"models\": [{\"vendor\": \"orvel\"}]}"}}, false},

      {"kimi", "provider table", {{kKimi, "default_model = \"orvel/gpt-5\"\n\n[providers.orvel]\ntype = \"openai_legacy\"\n"}}, true},
      {"kimi", "indented header", {{kKimi, "  [providers.orvel]  \n"}}, true},
      {"kimi", "blanks inside the brackets", {{kKimi, "[ providers.orvel ]\n"}}, true},
      {"kimi", "comment after the header", {{kKimi, "[providers.orvel] # relay\n"}}, true},
      {"kimi", "quoted name", {{kKimi, "[providers.\"orvel\"]\n"}}, true},
      {"kimi", "header-like line inside a multi-line string", {{kKimi, "notes = \"\"\"\n[providers.orvel]\n\"\"\"\n"}}, false},
      {"kimi", "a sub-table only", {{kKimi, "[providers.orvel.models]\n"}}, false},

      {"grok", "model named with the provider", {{kGrok, "[model]\ndefault = \"orvel/gpt-5\"\n"}}, true},
      {"grok", "without the quote", {{kGrok, "# orvel/gpt-5\n"}}, false},

      {"antigravity", "connection file", {{kAntigravity, R"({"provider": "orvel", "baseUrl": "https://relay.example.com/v1"})"}}, true},
      {"antigravity", "another provider", {{kAntigravity, R"({"provider": "google"})"}}, false},

      {"pi", "provider entry", {{kPi, R"({"providers": {"orvel": {"api": "openai-completions"}}})"}}, true},
      {"pi", "provider entry null", {{kPi, R"({"providers": {"orvel": null}})"}}, false},

      {"qwen", "provider with our key variable", {{kQwen, R"({"modelProviders": {"openai": [{"id": "gpt-5", "envKey": "ORVEL_API_KEY"}]}})"}}, true},
      {"qwen", "another key variable", {{kQwen, R"({"modelProviders": {"openai": [{"id": "gpt-5", "envKey": "OPENAI_API_KEY"}]}})"}}, false},

      // CodeBuddy reads only an object's models, marker "Orvel".
      {"codebuddy", "object with models", {{kCodeBuddy, R"({"models": [{"id": "gpt-5", "vendor": "Orvel"}]})"}}, true},
      {"codebuddy", "top-level array", {{kCodeBuddy, R"([{"id": "gpt-5", "vendor": "Orvel"}])"}}, false},
      {"codebuddy", "WorkBuddy's top-level array", {{kCodeBuddy, R"([{"id": "b", "vendor": "orvel"}])"}}, false},
      {"codebuddy", "lower-case marker", {{kCodeBuddy, R"({"models": [{"vendor": "orvel"}]})"}}, false},
      {"codebuddy", "comments are removed", {{kCodeBuddy, "{\n  // relay\n  \"models\": [{\"vendor\": \"Orvel\"}]\n}"}}, true},

      {"chatbox", "custom provider", {{kChatbox, R"({"settings": {"customProviders": [{"id": "custom-provider-orvel"}]}})"}}, true},
      {"chatbox", "another custom provider", {{kChatbox, R"({"settings": {"customProviders": [{"id": "custom-provider-other"}]}})"}}, false},
  };
  return all;
}

// The marker tests themselves: a row with a reader of what its client will use is
// managed only when that reader agrees too (its own tests), so the shapes here go to
// the marker functions.
TEST(Managed, EachClientAndShape) {
  const std::map<std::string, bool (*)(const std::string&)> markers = {
      {"claude-code", claudeCodeManaged}, {"claude-desktop", claudeDesktopManaged}, {"codex", codexManaged},
      {"opencode", opencodeManaged},      {"openclaw", openclawManaged},            {"hermes", hermesManaged},
      {"zcode", zcodeManaged},            {"workbuddy", workbuddyManaged},          {"kimi", kimiManaged},
      {"grok", grokManaged},              {"antigravity", antigravityManaged},      {"pi", piManaged},
      {"qwen", qwenManaged},              {"codebuddy", codebuddyManaged},          {"chatbox", chatboxManaged}};
  for (const ManagedCase& c : cases()) {
    IsolatedHome env;
    for (const auto& [path, text] : c.files) env.scratch().file(std::string("home/") + path, text);
    ASSERT_TRUE(markers.count(c.client)) << c.client;
    EXPECT_EQ(markers.at(c.client)(env.home()), c.want) << c.client << ": " << c.shape;
  }
}

// No file, an empty file or a file that is not JSON never counts, for every client
// whose test is here.
TEST(Managed, NothingToReadIsNotManaged) {
  const std::vector<std::pair<const char*, const char*>> files = {
      {"claude-code", kSettings}, {"claude-desktop", kDesktopMeta}, {"codex", kCodex},
      {"opencode", kOpenCode},    {"openclaw", kOpenClaw},          {"hermes", kHermes},
      {"zcode", kZCode},          {"workbuddy", kWorkBuddy},        {"kimi", kKimi},
      {"grok", kGrok},            {"antigravity", kAntigravity},    {"pi", kPi},
      {"qwen", kQwen},            {"codebuddy", kCodeBuddy},        {"chatbox", kChatbox}};
  std::map<std::string, Client> table;
  for (Client& c : allClients()) table.emplace(c.ID, std::move(c));
  for (const auto& [client, path] : files)
    for (const char* text : {(const char*)nullptr, "", "not json {", "[]"}) {
      IsolatedHome env;
      if (text) env.scratch().file(std::string("home/") + path, text);
      EXPECT_FALSE(table.at(client).Managed(env.home())) << client << " with " << (text ? text : "no file");
    }
}

TEST(JsonPointer, Paths) {
  const Json doc = Json::parse(R"({"a": {"b": {"c": 1, "n": null, "s": "x"}, "list": [1]}, "x/y": 2, "e": {}})");
  const struct {
    const char* path;
    const Json* want;  // nullptr: absent
  } cases[] = {
      {"a/b/c", &doc["a"]["b"]["c"]},
      {"/a/b/c/", &doc["a"]["b"]["c"]},
      {"a//b///c", &doc["a"]["b"]["c"]},
      {"e", &doc["e"]},
      {"", &doc},
      {"/", &doc},
      {"a/b/n", nullptr},      // null at the end counts as absent
      {"a/b/c/d", nullptr},    // through a number
      {"a/b/s/x", nullptr},    // through a text
      {"a/list/0", nullptr},   // arrays have no keys
      {"a/missing", nullptr},
      {"x/y", nullptr},        // no escaping: the key with a slash cannot be reached
      {"A/b/c", nullptr},      // keys are matched exactly
  };
  for (const auto& c : cases) EXPECT_EQ(jsonPointer(doc, c.path), c.want) << c.path;
  EXPECT_EQ(jsonPointer(Json(nullptr), ""), nullptr);
}

TEST(WorkbuddyModels, BothShapesAndOnlyObjects) {
  const struct {
    const char* doc;
    std::vector<Json> want;
  } cases[] = {
      {R"({"models": [{"id": "a"}, "b", 3, null, [], {"id": "c"}]})", {Json{{"id", "a"}}, Json{{"id", "c"}}}},
      {R"([{"id": "a"}, "b", {"id": "c"}])", {Json{{"id", "a"}}, Json{{"id", "c"}}}},
      {R"({"models": {"id": "a"}})", {}},
      {R"({"models": null})", {}},
      {R"({"other": [{"id": "a"}]})", {}},
      {R"("models")", {}},
      {"42", {}},
  };
  for (const auto& c : cases) {
    const Json doc = Json::parse(c.doc);
    const JsonRefs found = workbuddyModels(doc);
    EXPECT_EQ(std::vector<Json>(found.begin(), found.end()), c.want) << c.doc;
  }
}

}  // namespace
}  // namespace orvel
