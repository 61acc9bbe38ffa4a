// Writing all eighteen clients at once, against the bare reading and atomic rewriting
// of the same files.
//
// Fixture: a home where every client already holds the configuration a real user would
// have (a few hundred lines per client, comments where the format has them, the user's
// own providers and models), and a station catalogue of 1,000 models (chat, vision,
// reasoning, image and video). The request is what the page sends: every station model,
// one default chat model, the whole catalogue.
//
// BM_ApplyAll writes every row as /api/apply does after its station check: the writer,
// the checks before a write, the backup, the atomic writes, the after copies and
// state.json, with the reply object built. BM_BareRewrite reads the same starting files
// and atomically writes, through the same seam, every file the write produces with the
// same bytes. Their ratio is the cost of the engine over the disk work a write cannot
// avoid. BM_HandleApply is the whole handler, station check included, against a fake
// station on 127.0.0.1. BM_PlanAll (writers and checks, nothing written), BM_BuildAll
// (writers alone) and BM_BuildOne (one writer, alone and with its checks) split the
// difference.
//
// Every iteration starts from the same home: outside the timing the home is written
// anew and the data folder (backups and state.json) removed, so each write is a first
// write into an empty backups folder, as it would be for a user who has never written,
// and the backups never pile up. The first write of each run is checked outside the
// timing: a row that did not write stops the benchmark with its error.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "clients/clients.h"
#include "formats/json.h"
#include "locations/locations.h"
#include "platform/platform.h"
#include "store/apply.h"
#include "api/handlers.h"
#include "api/operations.h"
#include "formats/diff.h"
#include "../tests/unit/catalog/fake_station.h"

namespace {

using orvel::Json;
using orvel::platform::join;

// ---- the station's catalogue ----

struct Family {
  const char* id;
  const char* type;  // "text", "image" or "video"
  std::int64_t context;
  std::int64_t output;
  bool vision;
  bool reasoning;
  bool onlyReasoning;
};

const Family kFamilies[] = {
    {"gpt-5", "text", 400000, 128000, true, true, false},
    {"gpt-5-mini", "text", 400000, 128000, true, true, false},
    {"gpt-5-nano", "text", 400000, 128000, true, true, false},
    {"gpt-5-codex", "text", 400000, 128000, true, true, false},
    {"gpt-4.1", "text", 1047576, 32768, true, false, false},
    {"gpt-4.1-mini", "text", 1047576, 32768, true, false, false},
    {"gpt-4o", "text", 128000, 16384, true, false, false},
    {"gpt-4o-mini", "text", 128000, 16384, true, false, false},
    {"gpt-oss-120b", "text", 131072, 32768, false, true, false},
    {"o3", "text", 200000, 100000, true, true, true},
    {"o4-mini", "text", 200000, 100000, true, true, true},
    {"claude-opus-4-1-20250805", "text", 200000, 32000, true, true, false},
    {"claude-sonnet-4-5-20250929", "text", 1000000, 64000, true, true, false},
    {"claude-haiku-4-5-20251001", "text", 200000, 64000, true, true, false},
    {"claude-3-7-sonnet-20250219", "text", 200000, 64000, true, true, false},
    {"gemini-2.5-pro", "text", 1048576, 65536, true, true, false},
    {"gemini-2.5-flash", "text", 1048576, 65536, true, true, false},
    {"gemini-2.5-flash-lite", "text", 1048576, 65536, true, true, false},
    {"deepseek-v3.1", "text", 131072, 8192, false, false, false},
    {"deepseek-v3.2-exp", "text", 131072, 8192, false, false, false},
    {"deepseek-r1-0528", "text", 131072, 32768, false, true, true},
    {"qwen3-coder-480b-a35b-instruct", "text", 262144, 65536, false, false, false},
    {"qwen3-coder-plus", "text", 1000000, 65536, false, false, false},
    {"qwen3-235b-a22b-thinking-2507", "text", 131072, 32768, false, true, true},
    {"qwen3-max", "text", 262144, 65536, false, false, false},
    {"qwen-vl-max", "text", 131072, 8192, true, false, false},
    {"kimi-k2-0905-preview", "text", 262144, 16384, false, false, false},
    {"kimi-k2-turbo-preview", "text", 262144, 16384, false, false, false},
    {"kimi-k2-thinking", "text", 262144, 32768, false, true, true},
    {"glm-4.6", "text", 202752, 131072, false, true, false},
    {"glm-4.5-air", "text", 131072, 98304, false, true, false},
    {"glm-4.5v", "text", 65536, 16384, true, true, false},
    {"grok-4", "text", 256000, 64000, true, true, true},
    {"grok-code-fast-1", "text", 256000, 10000, false, true, false},
    {"doubao-seed-1-6-250615", "text", 262144, 32768, true, true, false},
    {"minimax-m2", "text", 204800, 131072, false, true, false},
    {"ernie-4.5-turbo-128k", "text", 131072, 12288, false, false, false},
    {"hunyuan-t1-latest", "text", 65536, 32768, false, true, true},
    {"step-3", "text", 65536, 8192, true, true, false},
    {"llama-4-maverick", "text", 1048576, 16384, true, false, false},
    {"mistral-large-2411", "text", 131072, 8192, false, false, false},
    {"codestral-2508", "text", 262144, 8192, false, false, false},
    {"gpt-image-1", "image", 0, 0, true, false, false},
    {"flux-kontext-pro", "image", 0, 0, true, false, false},
    {"seedream-4-0-250828", "image", 0, 0, true, false, false},
    {"sora-2", "video", 0, 0, true, false, false},
    {"veo-3.0-generate-001", "video", 0, 0, true, false, false},
    {"kling-v2-1-master", "video", 0, 0, true, false, false},
    {"hailuo-02", "video", 0, 0, true, false, false},
    {"seedance-1-0-pro-250528", "video", 0, 0, true, false, false},
};

// How a station offers one family several times: channels, regions, snapshots.
const std::pair<const char*, const char*> kChannels[] = {
    {"", ""},        {"", "-cc"},      {"", "-az"},       {"aws/", ""},       {"vertex/", ""},
    {"", "-fast"},   {"", "-search"},  {"", "-nothink"},  {"", "-free"},      {"", "-official"},
    {"", "-batch"},  {"", "-0801"},    {"", "-0915"},     {"", "-1022"},      {"", "-reverse"},
    {"openrouter/", ""}, {"", "-hk"},  {"", "-pro-channel"}, {"", "-backup"}, {"", "-cn"},
};

constexpr size_t kModels = 1000;
constexpr const char* kDefaultModel = "claude-sonnet-4-5-20250929";

std::vector<orvel::catalogItem> makeCatalog() {
  constexpr size_t families = std::size(kFamilies);
  std::vector<orvel::catalogItem> out;
  for (size_t i = 0; out.size() < kModels; ++i) {
    const Family& f = kFamilies[i % families];
    const auto& [prefix, suffix] = kChannels[i / families];
    orvel::catalogItem item;
    item.ID = std::string(prefix) + f.id + suffix;
    item.Type = f.type;
    const bool media = item.Type != "text";
    item.Credits = " x" + std::to_string(1 + i % 7) + "." + std::to_string(i % 10) + " ";
    item.LandingRate = "0." + std::to_string(100 + (i * 37) % 900);
    item.SupportsToolCall = !media;
    item.SupportsImages = f.vision;
    item.SupportsVideo = std::string(f.type) == "video";
    if (!media) {
      item.SupportsReasoning = f.reasoning;
      item.OnlyReasoning = f.onlyReasoning;
      if (f.reasoning) {
        item.ReasoningEfforts = i % 3 ? std::vector<std::string>{"low", "medium", "high"}
                                      : std::vector<std::string>{"minimal", "low", "medium", "high"};
        item.DefaultEffort = "medium";
      }
      item.ContextLength = f.context;
      item.MaxAllowedSize = f.context;
      item.MaxOutputTokens = f.output;
      if (i % 4 == 0) item.MaxOutAvailable = f.output / 2;
    } else if (item.SupportsVideo.value_or(false)) {
      item.VideoSpecs = Json{{"durations", {5, 10}}, {"resolutions", {"720p", "1080p"}}, {"fps", 24}};
    }
    out.push_back(std::move(item));
  }
  return out;
}

// ---- the user's own providers, in every client's own shape ----

struct UserModel {
  const char* id;
  std::int64_t context;
  std::int64_t output;
  bool vision;
  bool reasoning;
};

struct UserProvider {
  const char* id;
  const char* name;
  const char* base;
  const char* keyVariable;
  const char* key;
  std::vector<UserModel> models;
};

const std::vector<UserProvider>& userProviders() {
  static const std::vector<UserProvider> list = {
      {"deepseek", "DeepSeek", "https://api.deepseek.com/v1", "DEEPSEEK_API_KEY",
       "sk-3f9a1c0d5e7b4a2c8d6e0f1a2b3c4d5e",
       {{"deepseek-chat", 128000, 8192, false, false}, {"deepseek-reasoner", 128000, 65536, false, true}}},
      {"moonshot", "Moonshot AI", "https://api.moonshot.cn/v1", "MOONSHOT_API_KEY",
       "sk-Kq2mW8xVn4pL7rT1yB6hJ3fD9sA5gZ0c",
       {{"kimi-k2-0905-preview", 262144, 16384, false, false},
        {"kimi-k2-turbo-preview", 262144, 16384, false, false},
        {"kimi-k2-thinking", 262144, 32768, false, true},
        {"moonshot-v1-128k", 131072, 8192, false, false},
        {"moonshot-v1-128k-vision-preview", 131072, 8192, true, false}}},
      {"zhipu", "智谱 BigModel", "https://open.bigmodel.cn/api/paas/v4", "ZHIPU_API_KEY",
       "9c1e4b7a2d5f8e0b3a6c9d2f5e8b1a4c.Xy7QwErTyUiOpAsD",
       {{"glm-4.6", 202752, 131072, false, true},
        {"glm-4.5-air", 131072, 98304, false, true},
        {"glm-4.5v", 65536, 16384, true, true},
        {"glm-4-plus", 131072, 4096, false, false}}},
      {"openrouter", "OpenRouter", "https://openrouter.ai/api/v1", "OPENROUTER_API_KEY",
       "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",
       {{"anthropic/claude-sonnet-4.5", 1000000, 64000, true, true},
        {"anthropic/claude-opus-4.1", 200000, 32000, true, true},
        {"google/gemini-2.5-pro", 1048576, 65536, true, true},
        {"google/gemini-2.5-flash", 1048576, 65536, true, true},
        {"openai/gpt-5", 400000, 128000, true, true},
        {"openai/gpt-4.1", 1047576, 32768, true, false},
        {"x-ai/grok-code-fast-1", 256000, 10000, false, true},
        {"qwen/qwen3-coder", 262144, 65536, false, false},
        {"meta-llama/llama-4-maverick", 1048576, 16384, true, false},
        {"mistralai/devstral-medium", 131072, 32768, false, false}}},
      {"siliconflow", "硅基流动", "https://api.siliconflow.cn/v1", "SILICONFLOW_API_KEY",
       "sk-pvmqzjxkdlwhtrnbcgfyseuoaiqzxwvutsrqpo",
       {{"Qwen/Qwen3-Coder-480B-A35B-Instruct", 262144, 65536, false, false},
        {"deepseek-ai/DeepSeek-V3.1", 131072, 8192, false, false},
        {"moonshotai/Kimi-K2-Instruct-0905", 262144, 16384, false, false},
        {"zai-org/GLM-4.6", 202752, 131072, false, true},
        {"Qwen/Qwen2.5-VL-72B-Instruct", 131072, 8192, true, false}}},
      {"ollama", "Ollama（本机）", "http://127.0.0.1:11434/v1", "OLLAMA_API_KEY", "ollama",
       {{"qwen2.5-coder:32b", 32768, 8192, false, false},
        {"llama3.1:70b", 131072, 8192, false, false},
        {"deepseek-r1:32b", 131072, 32768, false, true},
        {"gpt-oss:20b", 131072, 32768, false, true}}},
  };
  return list;
}

std::string q(const std::string& s) { return orvel::quoteJSON(s); }
std::string num(std::int64_t n) { return std::to_string(n); }

const char* kProjects[] = {"orvel-onboard", "blog", "shop-api", "shop-web", "infra", "dotfiles",
                           "ml-notebooks", "wechat-bot", "data-pipeline", "mobile-app", "docs-site",
                           "leetcode", "homelab", "thesis", "scratch"};

std::vector<std::string> mcpNames() {
  return {"github", "filesystem", "fetch", "context7", "playwright", "sequential-thinking",
          "memory", "sqlite", "time", "brave-search"};
}

// Claude Code: permissions, hooks, an old Anthropic key, plugins, status line.
std::string claudeCodeSettings() {
  Json allow = Json::array(), deny = Json::array(), ask = Json::array();
  for (const char* tool : {"npm run", "npm test", "pnpm", "yarn", "node", "npx tsc", "git status",
                           "git diff", "git log", "git add", "git commit", "cargo build", "cargo test",
                           "cargo clippy", "go test", "go build", "python -m pytest", "uv run",
                           "make", "cmake", "ninja", "ctest", "docker ps", "docker compose",
                           "kubectl get", "rg", "fd", "ls", "cat", "jq"})
    allow.push_back(std::string("Bash(") + tool + ":*)");
  for (const char* p : kProjects) allow.push_back(std::string("Read(//c/Users/li/code/") + p + "/**)");
  for (const auto& m : mcpNames()) allow.push_back("mcp__" + m);
  for (const char* d : {"Read(./.env)", "Read(./.env.*)", "Read(./secrets/**)", "Bash(rm -rf:*)",
                        "Bash(git push --force:*)", "Bash(curl:*)", "Bash(wget:*)", "WebFetch(domain:pastebin.com)"})
    deny.push_back(d);
  for (const char* a : {"Bash(git push:*)", "Bash(npm publish:*)", "Bash(docker rm:*)", "Edit(./package-lock.json)"})
    ask.push_back(a);
  Json hooks = Json::object();
  for (const char* event : {"PreToolUse", "PostToolUse", "Notification", "Stop", "UserPromptSubmit"}) {
    Json list = Json::array();
    for (const char* matcher : {"Bash", "Edit|Write", "Read"})
      list.push_back({{"matcher", matcher},
                      {"hooks", {{{"type", "command"},
                                  {"command", std::string("node C:/Users/li/.claude/hooks/") + event + ".mjs"},
                                  {"timeout", 30}}}}});
    hooks[event] = std::move(list);
  }
  Json plugins = Json::object();
  for (const char* p : {"commit-commands@claude-code-plugins", "pr-review-toolkit@claude-code-plugins",
                        "feature-dev@claude-code-plugins", "security-guidance@claude-code-plugins"})
    plugins[p] = true;
  Json root = {
      {"$schema", "https://json.schemastore.org/claude-code-settings.json"},
      {"model", "opus"},
      {"env",
       {{"ANTHROPIC_API_KEY", "sk-ant-api03-AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-abcdefghijklmnopqrstuv"},
        {"BASH_DEFAULT_TIMEOUT_MS", "300000"},
        {"BASH_MAX_OUTPUT_LENGTH", "60000"},
        {"DISABLE_TELEMETRY", "1"},
        {"DISABLE_ERROR_REPORTING", "1"},
        {"CLAUDE_CODE_MAX_OUTPUT_TOKENS", "32000"},
        {"MAX_THINKING_TOKENS", "16000"},
        {"HTTPS_PROXY", "http://127.0.0.1:7890"},
        {"NO_PROXY", "localhost,127.0.0.1,.local"}}},
      {"permissions",
       {{"allow", allow},
        {"deny", deny},
        {"ask", ask},
        {"additionalDirectories", {"C:/Users/li/notes", "D:/datasets"}},
        {"defaultMode", "acceptEdits"}}},
      {"hooks", hooks},
      {"statusLine", {{"type", "command"}, {"command", "node C:/Users/li/.claude/statusline.mjs"}, {"padding", 0}}},
      {"enabledPlugins", plugins},
      {"cleanupPeriodDays", 60},
      {"includeCoAuthoredBy", false},
      {"alwaysThinkingEnabled", true},
      {"outputStyle", "Explanatory"},
      {"spinnerTipsEnabled", false},
  };
  return root.dump(2) + "\n";
}

Json mcpServers() {
  Json servers = Json::object();
  for (const auto& name : mcpNames())
    servers[name] = {{"command", "npx"},
                     {"args", {"-y", "@modelcontextprotocol/server-" + name, "--stdio"}},
                     {"env", {{"NODE_OPTIONS", "--max-old-space-size=4096"}, {"LOG_LEVEL", "warn"}}}};
  servers["github"]["env"]["GITHUB_PERSONAL_ACCESS_TOKEN"] = "ghp_0123456789abcdefghijABCDEFGHIJ012345";
  servers["filesystem"]["args"].push_back("C:/Users/li/code");
  servers["filesystem"]["args"].push_back("C:/Users/li/Documents");
  return servers;
}

std::string claudeDesktopConfig(bool thirdParty) {
  Json root = {{"mcpServers", mcpServers()},
               {"globalShortcut", "Ctrl+Space"},
               {"isUsingBuiltInNodeForMcp", true},
               {"preferences", {{"menuBarEnabled", false}, {"quickEntryShortcut", "double-tap-option"}}}};
  if (thirdParty) root["deploymentMode"] = "1p";
  return root.dump(2) + "\n";
}

// The library index with two gateway setups of the user's.
std::string claudeDesktopIndex() {
  Json entries = Json::array();
  for (const auto& p : userProviders())
    entries.push_back({{"id", std::string("7f0c2d1e-0000-4000-8000-") + std::string(12 - std::string(p.id).size(), '0') + p.id},
                       {"name", p.name},
                       {"createdAt", "2026-10-02T09:14:55.120Z"}});
  return Json{{"entries", entries}, {"appliedId", entries[1]["id"]}, {"version", 1}}.dump(2) + "\n";
}

std::string codexConfig() {
  std::string t =
      "# Codex configuration (hand-edited; Codex reads this on start)\n"
      "# Docs: https://github.com/openai/codex/blob/main/docs/config.md\n\n"
      "model = \"anthropic/claude-sonnet-4.5\"\n"
      "model_provider = \"openrouter\"\n"
      "model_reasoning_effort = \"high\"   # minimal | low | medium | high\n"
      "model_reasoning_summary = \"detailed\"\n"
      "model_verbosity = \"medium\"\n"
      "approval_policy = \"on-request\"\n"
      "sandbox_mode = \"workspace-write\"\n"
      "file_opener = \"vscode\"\n"
      "hide_agent_reasoning = false\n"
      "show_raw_agent_reasoning = false\n"
      "disable_response_storage = true\n"
      "preferred_auth_method = \"chatgpt\"\n"
      "project_doc_max_bytes = 65536\n\n"
      "[sandbox_workspace_write]\n"
      "writable_roots = [\"C:\\\\Users\\\\li\\\\scratch\", \"D:\\\\datasets\\\\tmp\"]\n"
      "network_access = true\n"
      "exclude_tmpdir_env_var = false\n\n"
      "[shell_environment_policy]\n"
      "inherit = \"core\"\n"
      "ignore_default_excludes = false\n"
      "exclude = [\"AWS_*\", \"AZURE_*\", \"*_TOKEN\"]\n"
      "set = { CI = \"1\", PAGER = \"cat\" }\n\n"
      "[history]\n"
      "persistence = \"save-all\"\n"
      "max_bytes = 10485760\n\n"
      "[tui]\n"
      "notifications = [\"agent-turn-complete\", \"approval-requested\"]\n\n"
      "# ---- providers ----\n";
  for (const auto& p : userProviders()) {
    t += "\n# " + std::string(p.name) + "\n";
    t += "[model_providers." + std::string(p.id) + "]\n";
    t += "name = " + q(p.name) + "\n";
    t += "base_url = " + q(p.base) + "\n";
    t += "env_key = " + q(p.keyVariable) + "\n";
    t += "wire_api = \"chat\"\n";
    t += "request_max_retries = 4\n";
    t += "stream_max_retries = 10\n";
    t += "stream_idle_timeout_ms = 300000\n";
    if (std::string(p.id) == "openrouter") {
      t += "\n[model_providers.openrouter.http_headers]\n";
      t += "HTTP-Referer = \"https://github.com/li\"\n";
      t += "X-Title = \"codex\"\n";
    }
  }
  t += "\n# ---- profiles: codex --profile NAME ----\n";
  for (const auto& p : userProviders())
    for (const auto& m : p.models) {
      std::string name = std::string(p.id) + "-" + m.id;
      for (char& c : name)
        if (c == '/' || c == '.' || c == ':') c = '-';
      t += "\n[profiles." + name + "]\n";
      t += "model = " + q(m.id) + "\n";
      t += "model_provider = " + q(p.id) + "\n";
      if (m.reasoning) t += "model_reasoning_effort = \"high\"\n";
      t += "approval_policy = \"on-request\"\n";
    }
  t += "\n# ---- MCP servers ----\n";
  for (const auto& name : mcpNames()) {
    t += "\n[mcp_servers." + name + "]\n";
    t += "command = \"npx\"\n";
    t += "args = [\"-y\", " + q("@modelcontextprotocol/server-" + name) + "]\n";
    t += "startup_timeout_sec = 20\n";
    t += "tool_timeout_sec = 120\n";
    t += "\n[mcp_servers." + name + ".env]\n";
    t += "LOG_LEVEL = \"warn\"\n";
  }
  t += "\n# ---- trusted projects ----\n";
  for (const char* p : kProjects)
    t += "\n[projects.\"C:\\\\Users\\\\li\\\\code\\\\" + std::string(p) + "\"]\ntrust_level = \"trusted\"\n";
  return t;
}

std::string codexAuth() {
  return Json{{"OPENAI_API_KEY", nullptr},
              {"tokens",
               {{"id_token", "eyJhbGciOiJSUzI1NiIsImtpZCI6IjE5MzQ0ZTY1LWJiYzktNDRkMS1hOWQwLWY5NTdiMDc5YmQwZSJ9." +
                                 std::string(900, 'x') + ".sig"},
                {"access_token", "eyJhbGciOiJSUzI1NiJ9." + std::string(1200, 'y') + ".sig"},
                {"refresh_token", "rt_" + std::string(60, 'z')},
                {"account_id", "4a7b0d2e-5f1c-4e8a-9b3d-6c2f0e1a7b94"}}},
              {"last_refresh", "2026-12-01T08:30:12.345678Z"}}
             .dump(2) +
         "\n";
}

// OpenCode: JSONC with the user's providers, each model with limits and modalities.
std::string opencodeConfig() {
  std::string t =
      "// OpenCode global config — https://opencode.ai/docs/config\n"
      "// Keys live in the environment; {env:NAME} pulls them in.\n"
      "{\n"
      "  \"$schema\": \"https://opencode.ai/config.json\",\n"
      "  \"theme\": \"tokyonight\",\n"
      "  \"model\": \"openrouter/anthropic/claude-sonnet-4.5\",\n"
      "  \"small_model\": \"deepseek/deepseek-chat\",\n"
      "  \"autoupdate\": false,\n"
      "  \"share\": \"disabled\",\n"
      "  // what each agent may do without asking\n"
      "  \"permission\": { \"edit\": \"allow\", \"bash\": { \"git push\": \"ask\", \"*\": \"allow\" }, \"webfetch\": \"ask\" },\n"
      "  \"provider\": {\n";
  bool firstProvider = true;
  for (const auto& p : userProviders()) {
    if (!firstProvider) t += ",\n";
    firstProvider = false;
    t += "    // " + std::string(p.name) + "\n";
    t += "    " + q(p.id) + ": {\n";
    t += "      \"npm\": \"@ai-sdk/openai-compatible\",\n";
    t += "      \"name\": " + q(p.name) + ",\n";
    t += "      \"options\": {\n";
    t += "        \"baseURL\": " + q(p.base) + ",\n";
    t += "        \"apiKey\": \"{env:" + std::string(p.keyVariable) + "}\",\n";
    t += "        \"timeout\": 600000\n";
    t += "      },\n";
    t += "      \"models\": {\n";
    for (size_t i = 0; i < p.models.size(); ++i) {
      const UserModel& m = p.models[i];
      t += "        " + q(m.id) + ": {\n";
      t += "          \"name\": " + q(m.id) + ",\n";
      t += "          \"limit\": { \"context\": " + num(m.context) + ", \"output\": " + num(m.output) + " },\n";
      t += std::string("          \"modalities\": { \"input\": [\"text\"") + (m.vision ? ", \"image\"" : "") +
           "], \"output\": [\"text\"] },\n";
      t += std::string("          \"reasoning\": ") + (m.reasoning ? "true" : "false") + ",\n";
      t += "          \"tool_call\": true\n";
      t += std::string("        }") + (i + 1 < p.models.size() ? "," : "") + "\n";
    }
    t += "      }\n";
    t += "    }";
  }
  t += "\n  },\n";
  t += "  // MCP servers\n  \"mcp\": {\n";
  auto names = mcpNames();
  for (size_t i = 0; i < names.size(); ++i)
    t += "    " + q(names[i]) + ": { \"type\": \"local\", \"command\": [\"npx\", \"-y\", " +
         q("@modelcontextprotocol/server-" + names[i]) + "], \"enabled\": " + (i % 3 ? "true" : "false") +
         " }" + (i + 1 < names.size() ? "," : "") + "\n";
  t += "  },\n";
  t += "  \"instructions\": [\"AGENTS.md\", \"C:/Users/li/.config/opencode/rules/*.md\"]\n";
  t += "}\n";
  return t;
}

// OpenClaw: JSONC, providers under models.providers, agent defaults, channels.
std::string openclawConfig() {
  std::string t =
      "// OpenClaw config (JSON5-style comments are fine here)\n"
      "{\n"
      "  \"meta\": { \"lastTouchedVersion\": \"2026.11.3\" },\n"
      "  \"models\": {\n"
      "    \"mode\": \"merge\",\n"
      "    \"providers\": {\n";
  std::string registered;
  bool firstProvider = true;
  for (const auto& p : userProviders()) {
    if (!firstProvider) t += ",\n";
    firstProvider = false;
    t += "      // " + std::string(p.name) + "\n";
    t += "      " + q(p.id) + ": {\n";
    t += "        \"baseUrl\": " + q(p.base) + ",\n";
    t += "        \"apiKey\": \"${" + std::string(p.keyVariable) + "}\",\n";
    t += "        \"api\": \"openai-completions\",\n";
    t += "        \"models\": [\n";
    for (size_t i = 0; i < p.models.size(); ++i) {
      const UserModel& m = p.models[i];
      t += "          {\n";
      t += "            \"id\": " + q(m.id) + ",\n";
      t += "            \"name\": " + q(m.id) + ",\n";
      t += "            \"contextWindow\": " + num(m.context) + ",\n";
      t += "            \"maxTokens\": " + num(m.output) + ",\n";
      t += std::string("            \"input\": [\"text\"") + (m.vision ? ", \"image\"" : "") + "],\n";
      t += std::string("            \"reasoning\": ") + (m.reasoning ? "true" : "false") + "\n";
      t += std::string("          }") + (i + 1 < p.models.size() ? "," : "") + "\n";
      registered += (registered.empty() ? "" : ",\n") + std::string("          ") +
                    q(std::string(p.id) + "/" + m.id) + ": {}";
    }
    t += "        ]\n";
    t += "      }";
  }
  t += "\n    }\n  },\n";
  t += "  \"agents\": {\n    \"defaults\": {\n";
  t += "      \"model\": { \"primary\": \"openrouter/anthropic/claude-sonnet-4.5\", \"fallbacks\": [\"deepseek/deepseek-chat\"] },\n";
  t += "      \"models\": {\n" + registered + "\n      },\n";
  t += "      \"workspace\": \"C:/Users/li/.openclaw/workspace\",\n";
  t += "      \"timeoutSeconds\": 600\n";
  t += "    }\n  },\n";
  t += "  // chat channels\n";
  t += "  \"channels\": { \"telegram\": { \"enabled\": false }, \"discord\": { \"enabled\": true, \"dm\": { \"policy\": \"pairing\" } } },\n";
  t += "  \"gateway\": { \"port\": 18789, \"bind\": \"loopback\", \"auth\": { \"mode\": \"token\" } }\n";
  t += "}\n";
  return t;
}

std::string hermesConfig() {
  std::string t =
      "# Hermes Agent configuration\n"
      "# Providers below; the default model picks one of them.\n"
      "model:\n"
      "  default: deepseek-chat\n"
      "  provider: deepseek\n"
      "  max_turns: 60\n"
      "  temperature: 0.2\n\n"
      "custom_providers:\n";
  for (const auto& p : userProviders()) {
    t += "  # " + std::string(p.name) + "\n";
    t += "  - name: " + std::string(p.id) + "\n";
    t += "    base_url: " + std::string(p.base) + "\n";
    t += "    api_key: " + std::string(p.key) + "\n";
    t += "    api_mode: chat_completions\n";
    t += "    model: " + q(p.models.front().id) + "\n";
    t += "    models:\n";
    for (const auto& m : p.models) {
      t += "      " + q(m.id) + ":\n";
      t += "        context_length: " + num(m.context) + "\n";
      t += "        max_tokens: " + num(m.output) + "\n";
    }
  }
  t +=
      "\nterminal:\n"
      "  backend: local   # local | docker | ssh\n"
      "  cwd: \".\"\n"
      "  timeout: 180\n"
      "  env_passthrough:\n"
      "    - PATH\n"
      "    - HTTPS_PROXY\n"
      "\ntoolsets:\n"
      "  - web\n  - terminal\n  - file\n  - browser\n  - vision\n"
      "\nmemory:\n"
      "  memory_enabled: true\n"
      "  user_profile_enabled: true\n"
      "  memory_char_limit: 2200\n"
      "\ndisplay:\n"
      "  compact: false\n"
      "  tool_progress: all\n"
      "  skin: default\n"
      "\nmcp_servers:\n";
  for (const auto& name : mcpNames()) {
    t += "  " + name + ":\n";
    t += "    command: npx\n";
    t += "    args:\n      - \"-y\"\n      - \"@modelcontextprotocol/server-" + name + "\"\n";
    t += "    timeout: 120\n";
  }
  return t;
}

std::string zcodeConfig() {
  Json order = Json::array(), rules = Json::array(), modelRules = Json::array();
  for (const auto& p : userProviders()) {
    order.push_back(p.id);
    Json ids = Json::array();
    for (const auto& m : p.models) ids.push_back(m.id);
    rules.push_back({{"providerId", p.id},
                     {"providerName", p.name},
                     {"enabled", true},
                     {"config",
                      {{"group", "standard-personal"},
                       {"access", {{"type", "api-key"}, {"apiKey", p.key}}},
                       {"api", {{"type", "openai-chat-completions"}, {"baseUrl", p.base}}},
                       {"personalModelIds", ids},
                       {"modelOrder", ids}}}});
    for (const auto& m : p.models) {
      Json rule = {{"providerId", p.id},
                   {"modelId", m.id},
                   {"config",
                    {{"properties",
                      {{"contextWindow", m.context},
                       {"inputFormat", {{"supportsText", true}, {"supportsImage", m.vision}}}}},
                     {"optionSpecs", {{"maxOutputTokens", {{"max", m.output}}}}}}}};
      if (m.reasoning) rule["config"]["optionSpecs"]["reasoningLevel"] = {{"values", {"low", "medium", "high"}}};
      modelRules.push_back(std::move(rule));
    }
  }
  return Json{{"schemaVersion", 1},
              {"config",
               {{"providerOrder", order},
                {"providerConfigRules", {{"providerRules", rules}}},
                {"modelConfigRules", {{"providerModelRules", modelRules}}},
                {"defaultModelSelection", {{"providerId", "deepseek"}, {"modelId", "deepseek-chat"}}}}}}
             .dump(2) +
         "\n";
}

// WorkBuddy and CodeBuddy: user-defined models, one entry per model.
std::string buddyModels(bool workbuddy) {
  Json models = Json::array(), available = Json::array();
  for (const auto& p : userProviders())
    for (const auto& m : p.models) {
      // WorkBuddy refuses to add a station model beside a user's model of the same
      // name, so the user's entries carry their provider, as users tend to name them.
      const std::string id = std::string(p.id) + "/" + m.id;
      Json e = {{"id", id},
                {"name", std::string(p.name) + " · " + m.id},
                {"vendor", p.name},
                {"url", std::string(p.base) + "/chat/completions"},
                {"apiKey", p.key},
                {"maxInputTokens", m.context},
                {"maxOutputTokens", m.output},
                {"supportsToolCall", true},
                {"supportsImages", m.vision},
                {"supportsReasoning", m.reasoning}};
      if (workbuddy) {
        e["contextLength"] = m.context;
        e["disabled"] = false;
        e["useCustomProtocol"] = false;
      }
      models.push_back(std::move(e));
      available.push_back(id);
    }
  return Json{{"models", models}, {"availableModels", available}}.dump(2) + "\n";
}

std::string kimiConfig() {
  std::string t =
      "# Kimi Code configuration\n"
      "default_model = \"moonshot/kimi-k2-0905-preview\"\n"
      "default_thinking = false\n\n"
      "[loop_control]\n"
      "max_steps_per_run = 100\n"
      "max_retries_per_step = 3\n\n";
  for (const auto& p : userProviders()) {
    t += "# " + std::string(p.name) + "\n";
    t += "[providers." + std::string(p.id) + "]\n";
    t += std::string("type = ") + (std::string(p.id) == "moonshot" ? "\"kimi\"" : "\"openai\"") + "\n";
    t += "base_url = " + q(p.base) + "\n";
    t += "api_key = " + q(p.key) + "\n\n";
  }
  for (const auto& p : userProviders())
    for (const auto& m : p.models) {
      t += "[models." + q(std::string(p.id) + "/" + m.id) + "]\n";
      t += "provider = " + q(p.id) + "\n";
      t += "model = " + q(m.id) + "\n";
      t += "max_context_size = " + num(m.context) + "\n";
      t += std::string("capabilities = [\"tool_use\"") + (m.vision ? ", \"image_in\"" : "") +
           (m.reasoning ? ", \"thinking\"" : "") + "]\n\n";
    }
  t += "[services.moonshot_search]\nbase_url = \"https://api.kimi.com/coding/v1/search\"\napi_key = \"\"\n";
  return t;
}

std::string grokConfig() {
  std::string t =
      "# Grok Build configuration\n"
      "[models]\n"
      "default = \"openrouter/x-ai/grok-code-fast-1\"\n\n"
      "[ui]\n"
      "theme = \"dark\"\n"
      "vim_mode = false\n\n"
      "[permissions]\n"
      "auto_approve = [\"read\", \"search\"]\n\n";
  for (const auto& p : userProviders())
    for (const auto& m : p.models) {
      t += "# " + std::string(p.name) + "\n";
      t += "[model." + q(std::string(p.id) + "/" + m.id) + "]\n";
      t += "model = " + q(m.id) + "\n";
      t += "base_url = " + q(p.base) + "\n";
      t += "name = " + q(m.id) + "\n";
      t += "api_key = " + q(p.key) + "\n";
      t += "api_backend = \"chat_completions\"\n";
      t += "context_window = " + num(m.context) + "\n\n";
    }
  return t;
}

std::string antigravitySettings() {
  Json custom = Json::object();
  for (const auto& p : userProviders())
    for (const auto& m : p.models)
      custom[std::string(p.name) + " · " + m.id] = {{"modelName", m.id}, {"baseUrl", p.base}, {"apiKeyEnv", p.keyVariable}};
  return Json{{"modelProvider", "vertex"},
              {"customModelsConfig", {{"customModels", custom}}},
              {"theme", "GitHub"},
              {"telemetry", {{"enabled", false}}},
              {"mcpServers", mcpServers()},
              {"contextFileName", {"AGENTS.md", "GEMINI.md"}}}
             .dump(2) +
         "\n";
}

// DSH profile patch: the llm plugin with the user's providers, the default model,
// and a few other plugin entries.
std::string dshPatch(const std::string& profile) {
  std::string t = "# " + profile + " profile\n- id: llm-pi-ai\n  name: \"@deepseek-ai/dsh-llm-pi-ai\"\n  config:\n    providers:\n";
  for (const auto& p : userProviders()) {
    t += "      # " + std::string(p.name) + "\n";
    t += "      " + std::string(p.id) + ":\n";
    t += "        displayName: " + q(p.name) + "\n";
    t += "        api: openai-completions\n";
    t += "        baseURL: " + std::string(p.base) + "\n";
    t += "        apiKeyEnv: " + std::string(p.keyVariable) + "\n";
    t += "        models:\n";
    for (const auto& m : p.models) {
      t += "          - id: " + q(m.id) + "\n";
      t += "            contextWindow: " + num(m.context) + "\n";
      t += "            maxTokens: " + num(m.output) + "\n";
      if (m.vision) t += "            input: [text, image]\n";
    }
  }
  t += "- id: agent-default-model\n  name: \"@deepseek-ai/dsh-agent-default-model\"\n  config:\n"
       "    provider: deepseek\n    model: deepseek-chat\n    reasoningEffort: high\n";
  for (const char* plugin : {"shell", "file-editor", "web-search", "git", "notifier"})
    t += std::string("- id: ") + plugin + "\n  name: \"@deepseek-ai/dsh-" + plugin +
         "\"\n  config:\n    enabled: true\n    timeoutMs: 120000  # per call\n";
  return t;
}

std::string dshCredentials() {
  std::string t = "# secrets read by the providers' apiKeyEnv\n";
  for (const auto& p : userProviders()) t += std::string(p.keyVariable) + ": " + p.key + "\n";
  return t;
}

std::string piModels() {
  Json providers = Json::object();
  for (const auto& p : userProviders()) {
    Json models = Json::array();
    for (const auto& m : p.models) {
      Json e = {{"id", m.id}, {"name", m.id}, {"reasoning", m.reasoning}, {"contextWindow", m.context}, {"maxTokens", m.output}};
      e["input"] = m.vision ? Json::array({"text", "image"}) : Json::array({"text"});
      e["cost"] = {{"input", 0.27}, {"output", 1.1}, {"cacheRead", 0.07}, {"cacheWrite", 0}};
      models.push_back(std::move(e));
    }
    providers[p.id] = {{"name", p.name}, {"baseUrl", p.base}, {"api", "openai-completions"}, {"apiKey", p.keyVariable}, {"models", models}};
  }
  return Json{{"providers", providers}}.dump(2) + "\n";
}

std::string piSettings() {
  return Json{{"defaultProvider", "deepseek"},
              {"defaultModel", "deepseek-chat"},
              {"defaultThinkingLevel", "medium"},
              {"theme", "dark"},
              {"shellPath", "C:/Program Files/Git/bin/bash.exe"},
              {"enabledModels", {"deepseek/*", "moonshot/kimi-k2-*", "openrouter/anthropic/*"}},
              {"compaction", {{"enabled", true}, {"reserveTokens", 16384}}}}
             .dump(2) +
         "\n";
}

std::string minimaxConfig() {
  std::string t =
      "# MiniMax Code settings\n"
      "theme: dark\n"
      "language: zh-CN\n"
      "auto_update: false\n"
      "model: minimax/MiniMax-M2\n\n"
      "custom_provider:\n";
  for (const auto& p : userProviders()) {
    t += "  # " + std::string(p.name) + "\n";
    t += "  " + std::string(p.id) + ":\n";
    t += "    name: " + q(p.name) + "\n";
    t += "    kind: custom\n";
    t += "    enabled: true\n";
    t += "    api: openai-completions\n";
    t += "    options:\n";
    t += "      baseURL: " + std::string(p.base) + "\n";
    t += "      apiKey: " + q(p.key) + "\n";
    t += "    models:\n";
    for (const auto& m : p.models) {
      t += "      " + q(m.id) + ":\n";
      t += "        name: " + q(m.id) + "\n";
      if (m.reasoning) t += "        reasoning: true\n";
      t += "        limit:\n          context: " + num(m.context) + "\n          output: " + num(m.output) + "\n";
    }
  }
  t += "\npermissions:\n  bash: ask\n  edit: allow\n  webfetch: ask\n";
  return t;
}

std::string qwenSettings() {
  Json openai = Json::array();
  for (const auto& p : userProviders())
    for (const auto& m : p.models)
      openai.push_back({{"id", m.id}, {"name", std::string(p.name) + " · " + m.id}, {"baseUrl", p.base},
                        {"envKey", p.keyVariable}, {"generationConfig", {{"timeout", 600000}, {"maxRetries", 3}}}});
  return Json{{"security", {{"auth", {{"selectedType", "qwen-oauth"}}}}},
              {"model", {{"name", "qwen3-coder-plus"}, {"maxSessionTurns", 200}}},
              {"modelProviders", {{"openai", openai}}},
              {"env", {{"HTTPS_PROXY", "http://127.0.0.1:7890"}}},
              {"ui", {{"theme", "Qwen Dark"}, {"hideTips", true}}},
              {"mcpServers", mcpServers()},
              {"general", {{"checkpointing", {{"enabled", true}}}, {"preferredEditor", "vscode"}}}}
             .dump(2) +
         "\n";
}

std::string qwenEnv() {
  std::string t = "# keys for the openai providers in settings.json\n";
  for (const auto& p : userProviders()) t += std::string(p.keyVariable) + "=" + p.key + "\n";
  t += "\n# proxy\nHTTPS_PROXY=http://127.0.0.1:7890\nNO_PROXY=localhost,127.0.0.1\n";
  return t;
}

std::string chatboxConfig() {
  Json custom = Json::array(), providers = Json::object(), sessions = Json::array();
  for (const auto& p : userProviders()) {
    const std::string id = std::string("custom-provider-") + p.id;
    custom.push_back({{"id", id}, {"name", p.name}, {"type", "openai"}, {"isCustom", true}});
    Json models = Json::array();
    for (const auto& m : p.models) {
      Json caps = Json::array({"tool_use"});
      if (m.vision) caps.push_back("vision");
      if (m.reasoning) caps.push_back("reasoning");
      models.push_back({{"modelId", m.id}, {"contextWindow", m.context}, {"maxOutput", m.output}, {"capabilities", caps}});
    }
    providers[id] = {{"apiHost", p.base}, {"apiPath", "/chat/completions"}, {"apiKey", p.key}, {"models", models}, {"useProxy", false}};
  }
  for (int i = 0; i < 40; ++i)
    sessions.push_back({{"id", "0b8e5c1a-3d2f-4e6b-9a7c-" + std::to_string(100000000000LL + i)},
                        {"name", "会话 " + std::to_string(i + 1)},
                        {"starred", i % 9 == 0}});
  return Json{{"settings",
               {{"__version", 6},
                {"language", "zh-Hans"},
                {"theme", 1},
                {"fontSize", 14},
                {"showWordCount", true},
                {"customProviders", custom},
                {"providers", providers},
                {"defaultChatModel", {{"provider", "custom-provider-deepseek"}, {"model", "deepseek-chat"}}}}},
              {"chat-sessions-list", sessions},
              {"configVersion", 12}}
             .dump(2) +
         "\n";
}

std::string traeConfig() {
  std::string t =
      "# Trae CLI configuration\n"
      "default_model: \"DeepSeek · deepseek-chat\"\n"
      "theme: dark\n"
      "max_steps: 200\n"
      "models:\n";
  for (const auto& p : userProviders())
    for (const auto& m : p.models) {
      t += "  - name: " + q(std::string(p.name) + " · " + m.id) + "\n";
      t += "    open_ai:\n";
      t += "      base_url: " + std::string(p.base) + "\n";
      t += "      api_key: " + q(p.key) + "\n";
      t += "      model: " + q(m.id) + "\n";
      t += "      max_tokens: " + num(m.output) + "\n";
    }
  t += "mcp_servers:\n";
  for (const auto& name : mcpNames())
    t += "  - name: " + name + "\n    command: npx\n    args: [\"-y\", \"@modelcontextprotocol/server-" + name + "\"]\n";
  return t;
}

// ---- the fixture ----

// Relative path in the home → starting text.
std::map<std::string, std::string> startingHome() {
  std::map<std::string, std::string> files = {
      {".claude/settings.json", claudeCodeSettings()},
      {"AppData/Local/Claude/claude_desktop_config.json", claudeDesktopConfig(false)},
      {"AppData/Local/Claude-3p/claude_desktop_config.json", claudeDesktopConfig(true)},
      {"AppData/Local/Claude-3p/configLibrary/_meta.json", claudeDesktopIndex()},
      {".codex/config.toml", codexConfig()},
      {".codex/auth.json", codexAuth()},
      {".config/opencode/opencode.json", opencodeConfig()},
      {".openclaw/openclaw.json", openclawConfig()},
      {"AppData/Local/hermes/config.yaml", hermesConfig()},
      {".zcode/v2/provider_config.json", zcodeConfig()},
      {".workbuddy/models.json", buddyModels(true)},
      {".kimi-code/config.toml", kimiConfig()},
      {".grok/config.toml", grokConfig()},
      {".gemini/antigravity-cli/settings.json", antigravitySettings()},
      {".dsh/profiles/desktop/cordis.patch.yml", dshPatch("desktop")},
      {".dsh/profiles/work/cordis.patch.yml", dshPatch("work")},
      {".dsh/.credentials.yaml", dshCredentials()},
      {".pi/agent/models.json", piModels()},
      {".pi/agent/settings.json", piSettings()},
      {".minimax/config.yaml", minimaxConfig()},
      {".qwen/settings.json", qwenSettings()},
      {".qwen/.env", qwenEnv()},
      {".codebuddy/models.json", buddyModels(false)},
      {"AppData/Roaming/xyz.chatboxapp.app/config.json", chatboxConfig()},
      {"AppData/Roaming/trae_cli/trae_cli.yaml", traeConfig()},
  };
  return files;
}

const char* kLocationVariables[] = {
    "LOCALAPPDATA", "APPDATA", "XDG_CONFIG_HOME", "CODEX_HOME", "OPENCODE_CONFIG", "KIMI_CODE_HOME",
    "GROK_HOME", "HERMES_HOME", "WORKBUDDY_CONFIG_DIR", "CODEBUDDY_CONFIG_DIR",
    "WORKBUDDY_DATA_FOLDER_NAME", "DSH_HOME", "PI_CODING_AGENT_DIR", "MINIMAX_DATA_DIR",
    "MAVIS_DATA_DIR", "QWEN_HOME"};

struct Fixture {
  std::string root, home, data;
  std::map<std::string, std::string> start;  // absolute path → starting text
  size_t startLines = 0, startBytes = 0;
  std::vector<orvel::catalogItem> catalog;
  std::vector<std::string> models;
  // What one write of all eighteen rows puts on disk, client by client (from planClient,
  // which is exactly what applyClient writes).
  std::vector<orvel::FileMap> planned;
  std::vector<orvel::Client> table;  // the rows written, in table order
  std::string refused;               // rows left out, by identifier
  std::string error;  // set when the fixture itself is broken

  Fixture() {
    std::u8string tmp = std::filesystem::temp_directory_path().u8string();
    root = join(std::string(tmp.begin(), tmp.end()), "orvel-apply-bench-" + std::to_string(::getpid()));
    (void)orvel::platform::removeTree(root);
    home = join(root, "home");
    data = join(root, "data");
    for (const char* name : kLocationVariables) orvel::platform::unsetEnv(name);
    orvel::platform::setEnv("ORVEL_ONBOARD_HOME", home);
    orvel::platform::setEnv("ORVEL_ONBOARD_DATA", data);

    for (auto& [rel, text] : startingHome()) {
      startBytes += text.size();
      for (char c : text) startLines += c == '\n';
      start.emplace(join(home, rel), std::move(text));
    }
    catalog = makeCatalog();
    std::set<std::string> ids;
    for (const auto& item : catalog) {
      ids.insert(item.ID);
      models.push_back(item.ID);
    }
    if (ids.size() != kModels) error = "catalogue ids are not unique";

    reset();
    for (auto& c : orvel::allClients()) {
      auto files = orvel::planClient(c, params());
      if (!files) {
        // The program's own refusal for this user's files (a reader that finds the
        // user's setting would win): the row is left out, named in the label and on
        // standard error, so the figures say which rows they cover.
        refused += (refused.empty() ? "" : ",") + c.ID;
        std::fprintf(stderr, "left out: %s: %s\n", c.ID.c_str(), files.errorText().c_str());
        continue;
      }
      planned.push_back(std::move(*files));
      table.push_back(std::move(c));
    }
  }
  ~Fixture() { (void)orvel::platform::removeTree(root); }

  // The request of the page: every station model, one chat model as the default.
  orvel::Params params() const {
    orvel::Params p;
    p.Base = "https://relay.example.com";
    p.Key = "sk-orvel-7Yh3Kq9Lm2Np5Rs8Tv1Wx4Za6Bc0De3Fg";
    p.Model = kDefaultModel;
    p.Models = models;
    p.Catalog = catalog;
    return p;
  }

  // The home as the write leaves it (the data folder stays as reset() left it).
  void writePlanned() {
    for (const auto& files : planned)
      for (const auto& [path, text] : files) {
        (void)orvel::platform::makeDirs(orvel::platform::dirName(path));
        (void)orvel::platform::writeFileAtomic(path, text, 0644);
      }
  }

  // The starting home, fsynced like every write, and no data folder.
  void reset() {
    (void)orvel::platform::removeTree(home);
    (void)orvel::platform::removeTree(data);
    for (const auto& [path, text] : start) {
      (void)orvel::platform::makeDirs(orvel::platform::dirName(path));
      (void)orvel::platform::writeFileAtomic(path, text, 0644);
    }
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Stops the benchmark when the fixture could not be built.
bool fixtureReady(benchmark::State& state) {
  if (fixture().error.empty()) return true;
  state.SkipWithError(("fixture: " + fixture().error).c_str());
  return false;
}

void setCounters(benchmark::State& state) {
  const Fixture& f = fixture();
  size_t files = 0, bytes = 0;
  for (const auto& m : f.planned)
    for (const auto& [path, text] : m) {
      ++files;
      bytes += text.size();
    }
  state.counters["start_files"] = static_cast<double>(f.start.size());
  state.counters["start_lines"] = static_cast<double>(f.startLines);
  state.counters["start_bytes"] = static_cast<double>(f.startBytes);
  state.counters["written_files"] = static_cast<double>(files);
  state.counters["written_bytes"] = static_cast<double>(bytes);
  state.counters["rows"] = static_cast<double>(f.table.size());
  if (!f.refused.empty()) state.SetLabel("refused: " + f.refused);
}

// The loop of /api/apply after its station check: one Params per row, the rows
// written together by applyClients, the reply object.
// `rows` written together by applyClients, with the reply object.
Json applyRows(const std::vector<orvel::ApplyRow>& rows) {
  std::vector<orvel::Result<std::string>> written = orvel::applyClients(rows);
  Json results = Json::object();
  for (std::size_t i = 0; i < rows.size(); ++i)
    results[rows[i].client.ID] = written[i] ? Json{{"ok", true}, {"backup", *written[i]}}
                                            : Json{{"ok", false}, {"error", written[i].errorText()}};
  return results;
}

Json applyAll(const std::vector<orvel::Client>& table, const orvel::Params& request) {
  std::vector<orvel::ApplyRow> rows;
  for (const auto& client : table) rows.push_back({client, request});  // a fresh Params per row
  return applyRows(rows);
}

// Every row wrote, and reads back as managed. Empty when so.
std::string checkWrite(const std::vector<orvel::Client>& table, const Json& results) {
  if (results.size() != table.size())
    return "expected " + std::to_string(table.size()) + " results, got " + std::to_string(results.size());
  for (const auto& client : table) {
    const auto found = results.find(client.ID);
    if (found == results.end()) return client.ID + ": no result";
    const Json& r = *found;
    if (!r.value("ok", false)) return client.ID + ": " + r.value("error", std::string("no result"));
    if (!client.Managed(orvel::homeDir())) return client.ID + ": not managed after the write";
  }
  return "";
}

// Times `write` from the starting home each iteration; the first write is checked
// outside the timing.
template <class Write>
void timeWrites(benchmark::State& state, Write write) {
  Fixture& f = fixture();
  bool checked = false;
  for (auto _ : state) {
    state.PauseTiming();
    f.reset();
    state.ResumeTiming();
    Json results = write();
    benchmark::DoNotOptimize(results);
    if (!checked) {
      state.PauseTiming();
      const std::string problem = checkWrite(f.table, results);
      checked = true;
      if (!problem.empty()) {
        state.SkipWithError(("write failed: " + problem).c_str());
        break;
      }
      state.ResumeTiming();
    }
  }
  setCounters(state);
}

void BM_ApplyAll(benchmark::State& state) {
  if (!fixtureReady(state)) return;
  const Fixture& f = fixture();
  const orvel::Params request = f.params();
  timeWrites(state, [&] { return applyAll(f.table, request); });
}
BENCHMARK(BM_ApplyAll)->Unit(benchmark::kMillisecond);

// The disk half of BM_ApplyAll: the same rows with their planned files given, so only
// the backup, the batched durable writes, the after copies and the state record are
// timed, with the same reply.
void BM_WriteOnly(benchmark::State& state) {
  if (!fixtureReady(state)) return;
  const Fixture& f = fixture();
  const orvel::Params request = f.params();
  std::vector<orvel::ApplyRow> rows;
  for (std::size_t i = 0; i < f.table.size(); ++i) rows.push_back({f.table[i], request, f.planned[i]});
  timeWrites(state, [&] { return applyRows(rows); });
}
BENCHMARK(BM_WriteOnly)->Unit(benchmark::kMillisecond);

// The whole /api/apply request, for reference: the same loop behind the handler's
// own station check (a fake station on 127.0.0.1 answers /v1/models with the
// catalogue) and the request and reply bodies.
void BM_HandleApply(benchmark::State& state) {
  if (!fixtureReady(state)) return;
  Fixture& f = fixture();
  const orvel::Params p = f.params();
  Json data = Json::array(), catalog = Json::array(), items = Json::array();
  for (const auto& item : p.Catalog) {
    data.push_back(orvel::catalogItemToJSON(item));
    catalog.push_back(orvel::catalogItemToJSON(item));
  }
  const std::vector<orvel::Client>& table = f.table;
  for (const auto& c : table) items.push_back({{"id", c.ID}, {"model", p.Model}});
  orvel::testing::FakeStation station(
      orvel::testing::reply(200, Json{{"object", "list"}, {"data", data}}.dump()));
  orvel::Request req;
  req.method = "POST";
  req.path = "/api/apply";
  req.body = Json{{"base", station.base()}, {"key", p.Key}, {"models", p.Models},
                  {"catalog", catalog}, {"items", items}}
                 .dump();
  bool checked = false;
  for (auto _ : state) {
    state.PauseTiming();
    f.reset();
    state.ResumeTiming();
    orvel::Response res;
    orvel::handleApply(req, res);
    benchmark::DoNotOptimize(res.body);
    if (!checked) {
      state.PauseTiming();
      checked = true;
      auto reply = orvel::parseJSON(res.body);
      const std::string problem = res.status != 200 || !reply ? "status " + std::to_string(res.status) + ": " + res.body
                                                              : checkWrite(table, *reply);
      if (!problem.empty()) {
        state.SkipWithError(("write failed: " + problem).c_str());
        break;
      }
      state.ResumeTiming();
    }
  }
  state.counters["request_bytes"] = static_cast<double>(req.body.size());
}
BENCHMARK(BM_HandleApply)->Unit(benchmark::kMillisecond);

// The disk work any write of these rows needs: read every starting file once, write
// every file of the write with its bytes, atomically, through the seam.
void BM_BareRewrite(benchmark::State& state) {
  if (!fixtureReady(state)) return;
  Fixture& f = fixture();
  size_t read = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f.reset();
    state.ResumeTiming();
    read = 0;
    for (const auto& [path, text] : f.start) {
      auto bytes = orvel::platform::readFile(path);
      read += bytes ? bytes->size() : 0;
    }
    for (const auto& files : f.planned)
      for (const auto& [path, text] : files) {
        (void)orvel::platform::makeDirs(orvel::platform::dirName(path));
        if (auto st = orvel::platform::writeFileAtomic(path, text, 0644); !st) {
          state.SkipWithError(("write failed: " + path).c_str());
          return;
        }
      }
  }
  if (read != f.startBytes) state.SkipWithError("did not read every starting file");
  setCounters(state);
}
BENCHMARK(BM_BareRewrite)->Unit(benchmark::kMillisecond);

// Plans every row of the table each iteration, nothing written.
void planEveryRow(benchmark::State& state, const char* which) {
  const Fixture& f = fixture();
  const orvel::Params request = f.params();
  for (auto _ : state) {
    for (const auto& client : f.table) {
      auto files = orvel::planClient(client, request);
      if (!files) {
        state.SkipWithError((client.ID + which + ": " + files.errorText()).c_str());
        return;
      }
      benchmark::DoNotOptimize(files);
    }
  }
}

// Breakdown: the writers and the checks before a write, nothing written.
void BM_PlanAll(benchmark::State& state) {
  if (!fixtureReady(state)) return;
  fixture().reset();
  planEveryRow(state, "");
}
BENCHMARK(BM_PlanAll)->Unit(benchmark::kMillisecond);

// The same planning against a home that already holds this write, as every later
// write and every update plans it: each file then carries a thousand entries of ours to
// find and replace, where the first write found none.
void BM_PlanAgainAll(benchmark::State& state) {
  if (!fixtureReady(state)) return;
  fixture().reset();
  fixture().writePlanned();
  planEveryRow(state, " (second write)");
}
BENCHMARK(BM_PlanAgainAll)->Unit(benchmark::kMillisecond);

// The preview of the same request: /api/preview's work after its station check. Its
// parts are the planning (BM_PlanAll) and the diff of every file shown (BM_DiffAll).
void BM_PreviewAll(benchmark::State& state) {
  if (!fixtureReady(state)) return;
  Fixture& f = fixture();
  f.reset();
  const orvel::Params p = f.params();
  orvel::applyRequest r;
  r.Base = p.Base;
  r.Key = p.Key;
  r.Models = p.Models;
  r.Catalog = p.Catalog;
  for (const auto& c : f.table) r.Items.push_back({c.ID, p.Model});
  size_t shown = 0;
  for (auto _ : state) {
    Json reply = orvel::previewItems(r);
    shown = 0;
    for (const auto& [id, row] : reply.items())
      if (row.value("ok", false)) shown += row["files"].size();
    benchmark::DoNotOptimize(reply);
  }
  state.counters["files_shown"] = static_cast<double>(shown);
}
BENCHMARK(BM_PreviewAll)->Unit(benchmark::kMillisecond);

// The diff part of the preview alone: every planned file against what is on disk, with
// the key masked, as the preview shows it.
void BM_DiffAll(benchmark::State& state) {
  if (!fixtureReady(state)) return;
  Fixture& f = fixture();
  f.reset();
  const std::string key = f.params().Key;
  for (auto _ : state)
    for (const auto& files : f.planned)
      for (const auto& [path, text] : files) {
        const auto old = f.start.find(path);
        const bool exists = old != f.start.end();
        std::string diff = orvel::unifiedDiff(exists ? old->second : "", text, exists ? path : "/dev/null", path);
        benchmark::DoNotOptimize(orvel::maskDiffSecrets(diff, key));
      }
}
BENCHMARK(BM_DiffAll)->Unit(benchmark::kMillisecond);

// Breakdown: the writers alone.
void BM_BuildAll(benchmark::State& state) {
  if (!fixtureReady(state)) return;
  Fixture& f = fixture();
  f.reset();
  const std::vector<orvel::Client>& table = f.table;
  const orvel::Params request = f.params();
  const std::string home = orvel::homeDir();
  for (auto _ : state) {
    for (const auto& client : table) {
      auto files = client.Build(home, request);
      if (!files) {
        state.SkipWithError((client.ID + ": " + files.errorText()).c_str());
        return;
      }
      benchmark::DoNotOptimize(files);
    }
  }
}
BENCHMARK(BM_BuildAll)->Unit(benchmark::kMillisecond);

// Breakdown: one writer, and the same writer with the checks before a write.
void BM_BuildOne(benchmark::State& state) {
  if (!fixtureReady(state)) return;
  Fixture& f = fixture();
  f.reset();
  // 2: planned against a home that already holds the whole write.
  if (state.range(1) == 2) f.writePlanned();
  const orvel::Client client = f.table.at(static_cast<size_t>(state.range(0)) % f.table.size());
  const orvel::Params request = f.params();
  const std::string home = orvel::homeDir();
  const bool plan = state.range(1) != 0;
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    if (plan) {
      auto files = orvel::planClient(client, request);
      if (files)
        for (const auto& [path, text] : *files) bytes += text.size();
      benchmark::DoNotOptimize(files);
    } else {
      auto files = client.Build(home, request);
      if (files)
        for (const auto& [path, text] : *files) bytes += text.size();
      benchmark::DoNotOptimize(files);
    }
  }
  state.counters["written_bytes"] = static_cast<double>(bytes);
  state.SetLabel(client.ID);
}
BENCHMARK(BM_BuildOne)->ArgsProduct({benchmark::CreateDenseRange(0, 15, 1), {0, 1, 2}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
