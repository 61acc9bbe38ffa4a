// Antigravity CLI: the station's chat models as custom models in settings.json, the
// Gemini provider switched on, and a connection file of our own beside it.
#include <string>
#include <string_view>
#include <vector>

#include "clients/antigravity.h"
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

// What Antigravity CLI will use. It cannot be run here. Its documentation (Google's
// Antigravity pages: the CLI's settings.json in ~/.gemini/antigravity-cli, its sign-in
// and ANTIGRAVITY_API_KEY, both for Google's own service) names no setting that sends
// its requests to another address; orvel-connection.json is this program's own file,
// which the client does not read. So it never uses the station: the scan shows the row
// as not applicable and a write is answered with just that (notOnThisSystem). The
// reader says the same to any caller: no address, naming no setting.
Effective antigravityUses(const std::string& home) {
  Effective e;
  const std::string path = platform::join(antigravityDir(home), "settings.json");
  const SharedJson settings = readJSON(path);
  if (settings && settings->is_object())
    if (const auto it = settings->find("model"); it != settings->end() && it->is_string())
      e.Model = {it->get<std::string>(), path + " 里的 model"};
  return e;
}

}  // namespace orvel
