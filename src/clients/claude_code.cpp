// Claude Code: the station goes into the `env` variables of its settings file.
#include "locations/locations.h"
#include "formats/jsonc.h"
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
  env.erase("ANTHROPIC_API_KEY");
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

}  // namespace orvel
