// Claude Code: the station goes into the `env` variables of its settings file.
#include "clients/claude_code.h"

#include <optional>
#include <vector>

#include "locations/locations.h"
#include "formats/jsonc.h"
#include "platform/platform.h"
#include "writers/writers.h"

namespace orvel {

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

// What Claude Code will use, from its documentation (settings, model configuration,
// authentication) and its run here (@anthropic-ai/claude-code 2.1.348 against a fake
// station on 127.0.0.1):
// - Settings: the managed settings file (C:\Program Files\ClaudeCode, or
//   /etc/claude-code, managed-settings.json) wins over the user's settings.json; a
//   project's own settings are per folder and not read here. CLAUDE_CONFIG_DIR moves
//   the user's folder.
// - Variables: the settings' env wins over the process environment (tried: a base
//   address, token and model in settings.json beat the same variables in the shell).
// - Address ANTHROPIC_BASE_URL; key ANTHROPIC_AUTH_TOKEN, sent as a bearer token; an
//   ANTHROPIC_API_KEY from any source goes along as x-api-key (tried), unless the
//   settings set it empty; the model ANTHROPIC_MODEL, else the settings' model.
// - CLAUDE_CODE_USE_BEDROCK, CLAUDE_CODE_USE_VERTEX or CLAUDE_CODE_USE_FOUNDRY send the
//   requests to that cloud instead.
Effective claudeCodeUses(const std::string& home) {
  Effective e;
  const std::string userPath = claudeCodeSettingsPath(home);
  if (auto dir = platform::getEnv("CLAUDE_CONFIG_DIR"); dir && !dir->empty() &&
      platform::join(*dir, "settings.json") != userPath) {
    e.Base = {*dir, "环境变量 CLAUDE_CONFIG_DIR"};
    return e;
  }
#ifdef _WIN32
  const std::string managedPath = "C:\\Program Files\\ClaudeCode\\managed-settings.json";
#else
  const std::string managedPath = "/etc/claude-code/managed-settings.json";
#endif
  struct Layer {
    std::string path;
    Json doc;
  };
  std::vector<Layer> layers;  // the winner first
  for (const std::string& path : {managedPath, userPath})
    if (const SharedJson doc = readJSON(path)) layers.push_back({path, *doc});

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
    if (auto v = variable(cloud); v && !v->Value.empty() && v->Value != "0" && v->Value != "false") {
      e.Base = {cloud, v->From};
      return e;
    }
  e.Base = variable("ANTHROPIC_BASE_URL").value_or(Setting{});
  e.Key = variable("ANTHROPIC_AUTH_TOKEN").value_or(Setting{});
  // A second key that goes along under another header may be the one the station reads.
  bool secondKey = false;
  if (auto apiKey = variable("ANTHROPIC_API_KEY"); apiKey && !apiKey->Value.empty()) {
    secondKey = true;
    if (apiKey->Value != e.Key.Value) e.Key = *apiKey;
  }
  if (auto model = variable("ANTHROPIC_MODEL"); model && !model->Value.empty()) {
    e.Model = *model;
  } else {
    for (const Layer& l : layers)
      if (const auto it = l.doc.find("model"); it != l.doc.end() && it->is_string()) {
        e.Model = {it->get<std::string>(), l.path + " 里的 model"};
        break;
      }
  }
  // Ours: every one of the three comes from the user's settings file we write, and no
  // second key of the user's goes along.
  const std::string mine = userPath + " 里的 ";
  e.Ours = !secondKey && e.Base.From.rfind(mine, 0) == 0 && e.Key.From.rfind(mine, 0) == 0 && e.Model.From.rfind(mine, 0) == 0;
  return e;
}

}  // namespace orvel
