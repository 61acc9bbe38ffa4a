// Pi: the station as provider "orvel" in models.json, and as the default provider and
// model in settings.json.
#include <string>
#include <vector>

#include "formats/jsonc.h"
#include "locations/locations.h"
#include "platform/platform.h"
#include "writers/orvel.h"
#include "writers/writers.h"

namespace orvel {

namespace {

// One model entry: Pi reads these keys; a model the catalogue does not list gets its
// name only and Pi's own defaults.
Json piModel(const std::string& id, const Params& p) {
  Json entry = {{"id", id}, {"name", id}};
  if (const std::optional<catalogItem> item = p.itemOf(id)) {
    if (item->SupportsReasoning) entry["reasoning"] = *item->SupportsReasoning;
    if (item->SupportsImages.value_or(false)) entry["input"] = Json::array({"text", "image"});
    if (intOf(item->ContextLength) > 0) entry["contextWindow"] = *item->ContextLength;
    if (item->OutCap() > 0) entry["maxTokens"] = item->OutCap();
  }
  return entry;
}

}  // namespace

Result<FileMap> buildPi(const std::string& home, const Params& p) {
  const std::string dir = piHome(home);
  const std::string modelsPath = platform::join(dir, "models.json");
  const std::string settingsPath = platform::join(dir, "settings.json");

  // Pi runs an apiKey that begins with "!" as a shell command.
  if (p.Key.starts_with("!")) return Error{"API Key 以 ! 开头，Pi 会把它当作命令来执行，不能写入"};

  Result<Json> modelsDoc = parseJSONObject(readText(modelsPath), "Pi models.json");
  if (!modelsDoc) return modelsDoc.error();
  Json& providers = ensureObject(*modelsDoc, {"providers"});
  // Keys the user added to our provider (headers, say) stay; the model list is ours.
  Json& provider = ensureObject(providers, {kProviderID});
  provider["name"] = "Orvel 中转站";
  provider["baseUrl"] = p.openaiBase();
  provider["api"] = "openai-completions";
  provider["apiKey"] = p.Key;
  const auto [models, model] = agentModels(p);
  Json entries = Json::array();
  for (const std::string& id : models) entries.push_back(piModel(id, p));
  provider["models"] = std::move(entries);

  Result<Json> settings = parseJSONObject(readText(settingsPath), "Pi settings.json");
  if (!settings) return settings.error();
  (*settings)["defaultProvider"] = kProviderID;
  (*settings)["defaultModel"] = model;

  return FileMap{{modelsPath, renderJSON(*modelsDoc)}, {settingsPath, renderJSON(*settings)}};
}

}  // namespace orvel
