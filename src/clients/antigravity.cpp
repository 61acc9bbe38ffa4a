// Antigravity CLI: the station's chat models as custom models in settings.json, the
// Gemini provider switched on, and a connection file of our own beside it.
#include <string>
#include <string_view>
#include <vector>

#include "formats/jsonc.h"
#include "locations/locations.h"
#include "platform/platform.h"
#include "writers/orvel.h"
#include "writers/writers.h"

namespace orvel {

namespace {

// Display keys of our custom models; every key with this start is ours.

}  // namespace

Result<FileMap> buildAntigravity(const std::string& home, const Params& p) {
  const std::string dir = antigravityDir(home);
  const std::string settingsPath = platform::join(dir, "settings.json");
  const std::string connectionPath = platform::join(dir, "orvel-connection.json");

  Result<Json> parsed = parseJSONObject(readText(settingsPath), "Antigravity settings.json");
  if (!parsed) return parsed.error();
  Json settings = std::move(parsed).value();

  Json& custom = ensureObject(settings, {"customModelsConfig", "customModels"});
  // Ours from an earlier write go, so models the station dropped disappear too.
  for (auto it = custom.begin(); it != custom.end();) {
    if (std::string_view(it.key()).starts_with(kDisplayPrefix)) it = custom.erase(it);
    else ++it;
  }
  const auto [models, model] = agentModels(p);
  for (const std::string& id : models)
    custom[std::string(kDisplayPrefix) + id] = Json{{"modelName", id}};
  settings["modelProvider"] = "gemini";

  const Json connection = {
      {"provider", kProviderID}, {"baseUrl", p.Base}, {"apiKey", p.Key}, {"model", model}};
  return FileMap{{settingsPath, renderJSON(settings)}, {connectionPath, renderJSON(connection)}};
}

}  // namespace orvel
