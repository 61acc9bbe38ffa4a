// Antigravity CLI: the station's chat models as custom models in settings.json, the
// Gemini provider switched on, and a connection file of our own beside it.
#include <optional>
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

// What Antigravity CLI will use. It cannot be run here, and its documentation names no
// setting that sends its requests to an OpenAI-compatible station: settings.json in its
// folder holds the default `model`; a `customEndpoints` block (`llmUrl`, `apiKey`) is
// described only outside Google's own pages; ANTIGRAVITY_API_KEY is its key for
// Google's service. orvel-connection.json is this program's own file, which the client
// does not read. So a write counts only where such an endpoint is in place.
Effective antigravityUses(const std::string& home) {
  Effective e;
  const std::string path = platform::join(antigravityDir(home), "settings.json");
  const SharedJson settings = readJSON(path);
  auto text = [](const Json* o, const char* key) {
    if (!o || !o->is_object()) return std::string();
    const auto it = o->find(key);
    return it != o->end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const Json* doc = settings ? &*settings : nullptr;
  const Json* endpoint = nullptr;
  if (doc && doc->is_object())
    if (const auto it = doc->find("customEndpoints"); it != doc->end() && it->is_object()) endpoint = &*it;
  const std::string where = path + " 里的 customEndpoints";
  e.Base = {text(endpoint, "llmUrl"),
            where + (endpoint ? "" : "（本程序自己的 orvel-connection.json 不是 Antigravity CLI 读取的文件）")};
  e.Key = {text(endpoint, "apiKey"), where};
  if (e.Key.Value.empty())
    if (std::optional<std::string> v = platform::getEnv("ANTIGRAVITY_API_KEY"); v && !v->empty())
      e.Key = {*v, "环境变量 ANTIGRAVITY_API_KEY"};
  e.Model = {text(doc, "model"), path + " 里的 model"};
  return e;
}

}  // namespace orvel
