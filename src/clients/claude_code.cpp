// Claude Code: the station goes into the `env` variables of its settings file.
//
// Where @anthropic-ai/claude-code 2.1.348 reads what it sends (a compiled binary: the
// places are strings of claude-code-linux-x64/claude, and each was tried against a fake
// station on 127.0.0.1 with the real client):
// - Settings files, the winner first: the managed ones ("managed-settings.json" and the
//   drop-ins of "managed-settings.d" in /etc/claude-code or C:\Program Files\ClaudeCode),
//   then a project's .claude/settings.local.json and .claude/settings.json, then the
//   user's ~/.claude/settings.json. Started in the home itself, the home's
//   .claude/settings.local.json is that project's and wins over the user's file (the
//   home's .claude/settings.json is the user's file itself). CLAUDE_CONFIG_DIR moves the
//   user's folder ("CLAUDE_CONFIG_DIR" strings; not followed: a refusal names it).
// - Variables: the settings' `env` wins over the process environment (tried).
// - Address ANTHROPIC_BASE_URL; our token ANTHROPIC_AUTH_TOKEN as "Authorization:
//   Bearer"; the model ANTHROPIC_MODEL, else the settings' `model`.
// - Sent beside the token as x-api-key (each tried): ANTHROPIC_API_KEY from any source
//   ("from ANTHROPIC_API_KEY"), the key `apiKeyHelper` prints ("Error getting API key
//   from apiKeyHelper"; the highest settings file that has one), the key the client
//   saved at its own /login ("primaryApiKey", "from the saved /login API key") in
//   ~/.claude.json, and every header line of ANTHROPIC_CUSTOM_HEADERS ("parsed from
//   ANTHROPIC_CUSTOM_HEADERS") that carries a credential. Authorization among them
//   too: our token wins on the model requests, but the gateway's model list
//   (CLAUDE_CODE_ENABLE_GATEWAY_MODEL_DISCOVERY, GET /v1/models) goes with the user's
//   (tried). The sign-in of claude.ai (~/.claude/.credentials.json) is not sent while a token is set
//   (tried). customHeadersHelper may not print a key ("it can't set Authorization,
//   Host, x-api-key").
// - CLAUDE_CODE_USE_BEDROCK, CLAUDE_CODE_USE_VERTEX and CLAUDE_CODE_USE_FOUNDRY send
//   the requests to that cloud when on: 1, true, yes or on, in any case, blanks around
//   them allowed; every other value is off (tried: FALSE, no, off, 0, nope, 2).
// What the write takes out of the user's settings.json (backed up, shown in the
// preview): ANTHROPIC_API_KEY, apiKeyHelper, and the credential lines of
// ANTHROPIC_CUSTOM_HEADERS. A key from the shell is held back by empty values there.
// What it refuses, naming it: any of these in another settings file, and the saved
// sign-in key (the user's own Console login; /logout removes it).
#include "clients/claude_code.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "locations/locations.h"
#include "locations/machine.h"
#include "formats/jsonc.h"
#include "platform/platform.h"
#include "writers/writers.h"

namespace orvel {

namespace {

std::string lowered(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// A header whose value is a credential of some service: x-api-key, Authorization, a
// token, a secret, a cookie.
bool credentialHeader(const std::string& name) {
  const std::string n = lowered(trimSpace(name));
  for (const char* word : {"key", "token", "secret", "auth", "cookie", "pass", "credential", "session"})
    if (n.find(word) != std::string::npos) return true;
  return false;
}

// ANTHROPIC_CUSTOM_HEADERS: "Name: value" lines. The names of the lines that carry a
// credential, and the text without them.
struct Headers {
  std::vector<std::string> credentials;
  std::string rest;
};
Headers splitHeaders(const std::string& text) {
  Headers h;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos && credentialHeader(line.substr(0, colon))) {
      h.credentials.push_back(trimSpace(line.substr(0, colon)));
      continue;
    }
    if (trimSpace(line).empty()) continue;
    h.rest += (h.rest.empty() ? "" : "\n") + line;
  }
  return h;
}

// How Claude Code reads its switches: on for 1, true, yes or on.
bool switchedOn(const std::string& value) {
  const std::string v = lowered(trimSpace(value));
  return v == "1" || v == "true" || v == "yes" || v == "on";
}

constexpr char kHeadersVariable[] = "ANTHROPIC_CUSTOM_HEADERS";

}  // namespace

Result<FileMap> buildClaudeCode(const std::string& home, const Params& p) {
  const std::string path = claudeCodeSettingsPath(home);
  Result<Json> parsed = parseJSONObject(readText(path), "Claude Code settings.json");
  if (!parsed) return parsed.error();
  Json root = std::move(parsed).value();

  const std::string model = agentModels(p).second;
  Json& env = ensureObject(root, {"env"});
  // The station is reached with the token alone; an old Anthropic key must not go along.
  // Claude Code sends a key from its own environment beside the token, and the
  // settings' env wins over that environment: an empty value keeps it at home.
  env.erase("ANTHROPIC_API_KEY");
  if (auto shell = platform::getEnv("ANTHROPIC_API_KEY"); shell && !shell->empty()) env["ANTHROPIC_API_KEY"] = "";
  // The same for a key printed by a helper, and for headers that carry one: only their
  // credential lines go, the user's other headers stay. A variable of the shell that
  // carries one is replaced by its other lines, which win over it here.
  root.erase("apiKeyHelper");
  if (const auto it = env.find(kHeadersVariable); it != env.end() && it->is_string()) {
    const Headers h = splitHeaders(it->get<std::string>());
    if (!h.credentials.empty()) {
      if (h.rest.empty()) env.erase(kHeadersVariable);
      else env[kHeadersVariable] = h.rest;
    }
  }
  if (!env.contains(kHeadersVariable))
    if (auto shell = platform::getEnv(kHeadersVariable))
      if (const Headers h = splitHeaders(*shell); !h.credentials.empty()) env[kHeadersVariable] = h.rest;
  // Claude Code appends its own paths to the base address, so no "/v1" here.
  env["ANTHROPIC_BASE_URL"] = p.Base;
  env["ANTHROPIC_AUTH_TOKEN"] = p.Key;
  for (const char* slot : {"ANTHROPIC_MODEL", "ANTHROPIC_DEFAULT_HAIKU_MODEL",
                           "ANTHROPIC_DEFAULT_SONNET_MODEL", "ANTHROPIC_DEFAULT_OPUS_MODEL"})
    env[slot] = model;
  // The subagent model is the one slot a user is likely to have chosen on purpose.
  if (!env.contains("CLAUDE_CODE_SUBAGENT_MODEL")) env["CLAUDE_CODE_SUBAGENT_MODEL"] = model;
  env["CLAUDE_CODE_ENABLE_GATEWAY_MODEL_DISCOVERY"] = "1";
  root["model"] = model;

  return FileMap{{path, renderJSON(root)}};
}

// What Claude Code will use; the sources are listed at the top of this file.
Effective claudeCodeUses(const std::string& home) {
  Effective e;
  const std::string userPath = claudeCodeSettingsPath(home);
  if (auto dir = platform::getEnv("CLAUDE_CONFIG_DIR"); dir && !dir->empty() &&
      platform::join(*dir, "settings.json") != userPath) {
    e.Base = {*dir, "环境变量 CLAUDE_CONFIG_DIR"};
    return e;
  }
#ifdef _WIN32
  const std::string managedDir = machinePath("C:\\Program Files\\ClaudeCode");
#else
  const std::string managedDir = machinePath("/etc/claude-code");
#endif
  // The settings files, the winner first: the drop-ins (a later name wins), the
  // managed file, the home's own project-local file, the user's.
  std::vector<std::string> paths;
  const std::string dropIns = platform::join(managedDir, "managed-settings.d");
  if (auto entries = platform::listDir(dropIns)) {
    std::vector<std::string> names;
    for (const auto& entry : *entries)
      if (!entry.isDir && entry.name.ends_with(".json") && !entry.name.starts_with(".")) names.push_back(entry.name);
    std::sort(names.rbegin(), names.rend());
    for (const std::string& name : names) paths.push_back(platform::join(dropIns, name));
  }
  paths.push_back(platform::join(managedDir, "managed-settings.json"));
  paths.push_back(platform::join(platform::dirName(userPath), "settings.local.json"));
  paths.push_back(userPath);
  struct Layer {
    std::string path;
    Json doc;
  };
  std::vector<Layer> layers;
  for (const std::string& path : paths)
    if (const SharedJson doc = readJSON(path); doc && doc->is_object()) layers.push_back({path, *doc});

  // A variable as Claude Code sees it: the settings' env first, then the process.
  auto variable = [&](const std::string& name) -> std::optional<Setting> {
    for (const Layer& l : layers)
      if (const auto env = l.doc.find("env"); env != l.doc.end() && env->is_object())
        if (const auto it = env->find(name); it != env->end() && it->is_string())
          return Setting{it->get<std::string>(), l.path + " 里的 env." + name};
    if (auto v = platform::getEnv(name)) return Setting{*v, "环境变量 " + name};
    return std::nullopt;
  };

  for (const char* cloud : {"CLAUDE_CODE_USE_BEDROCK", "CLAUDE_CODE_USE_VERTEX", "CLAUDE_CODE_USE_FOUNDRY"})
    if (auto v = variable(cloud); v && switchedOn(v->Value)) {
      e.Base = {cloud, v->From};
      return e;
    }
  e.Base = variable("ANTHROPIC_BASE_URL").value_or(Setting{});
  e.Key = variable("ANTHROPIC_AUTH_TOKEN").value_or(Setting{});
  if (auto model = variable("ANTHROPIC_MODEL"); model && !model->Value.empty()) {
    e.Model = *model;
  } else {
    for (const Layer& l : layers)
      if (const auto it = l.doc.find("model"); it != l.doc.end() && it->is_string()) {
        e.Model = {it->get<std::string>(), l.path + " 里的 model"};
        break;
      }
  }

  // A variable's place as a credential: the settings file whose env sets it, or the
  // environment.
  auto credential = [&](const std::string& variableName, const std::string& what, std::string from) -> Credential {
    for (const Layer& l : layers)
      if (const auto env = l.doc.find("env"); env != l.doc.end() && env->is_object())
        if (const auto it = env->find(variableName); it != env->end() && it->is_string())
          return {"env." + variableName + what, l.path, std::move(from)};
    return {"环境变量 " + variableName + what, "", std::move(from)};
  };
  // Every key that goes along as x-api-key.
  if (auto apiKey = variable("ANTHROPIC_API_KEY"); apiKey && !trimSpace(apiKey->Value).empty())
    e.AlsoSends.push_back(credential("ANTHROPIC_API_KEY", "", apiKey->From));
  for (const Layer& l : layers)
    if (const auto it = l.doc.find("apiKeyHelper"); it != l.doc.end() && it->is_string() && !trimSpace(it->get<std::string>()).empty()) {
      e.AlsoSends.push_back({"apiKeyHelper", l.path, l.path + " 里的 apiKeyHelper（它输出的密钥）"});
      break;
    }
  if (auto headers = variable(kHeadersVariable))
    for (const std::string& name : splitHeaders(headers->Value).credentials)
      e.AlsoSends.push_back(credential(kHeadersVariable, " 的 " + name + " 头", headers->From + " 的 " + name + " 头"));
  const std::string state = platform::join(home, ".claude.json");
  if (const SharedJson doc = readJSON(state); doc && doc->is_object())
    if (const auto it = doc->find("primaryApiKey"); it != doc->end() && it->is_string() && !it->get<std::string>().empty())
      e.AlsoSends.push_back({"primaryApiKey", state,
                             state + " 里 Claude Code 登录时保存的 API 密钥（primaryApiKey，可在 Claude Code 里用 /logout 退出）"});

  // Ours: every one of the three comes from the user's settings file we write.
  const std::string mine = userPath + " 里的 ";
  e.Ours = e.Base.From.rfind(mine, 0) == 0 && e.Key.From.rfind(mine, 0) == 0 && e.Model.From.rfind(mine, 0) == 0;
  return e;
}

}  // namespace orvel
