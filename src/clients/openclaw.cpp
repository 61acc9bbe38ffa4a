// OpenClaw: the station is a provider under `models` › `providers`; the agents'
// defaults make its default model primary and register every station model. OpenClaw
// reads comments in its file, so the user's comments move to the top of the new text.
#include "clients/openclaw.h"

#include "formats/jsonc.h"
#include "platform/platform.h"
#include "writers/orvel.h"
#include "writers/writers.h"

namespace orvel {

Json openclawModelEntry(const std::string& model, const Params& p) {
  Json entry = {{"id", model}, {"name", model}};
  const std::optional<catalogItem> item = p.itemOf(model);
  if (!item) return entry;
  if (intOf(item->ContextLength) > 0) entry["contextWindow"] = *item->ContextLength;
  if (item->OutCap() > 0) entry["maxTokens"] = item->OutCap();
  Json input = Json::array({"text"});
  if (item->SupportsImages.value_or(false)) input.push_back("image");
  entry["input"] = std::move(input);
  if (item->SupportsReasoning) entry["reasoning"] = *item->SupportsReasoning;
  return entry;
}

Result<FileMap> buildOpenClaw(const std::string& home, const Params& p) {
  const std::string path = platform::join(home, ".openclaw", "openclaw.json");
  const std::string old = readText(path);
  Result<Json> parsed = parseJSONObject(old, "OpenClaw openclaw.json");
  if (!parsed) return parsed.error();
  Json root = std::move(parsed).value();

  Json& models = ensureObject(root, {"models"});
  // "merge" keeps OpenClaw's built-in providers beside ours; a mode the user chose stays.
  if (!models.contains("mode")) models["mode"] = "merge";
  Json& prov = ensureObject(models, {"providers", kProviderID});
  prov["baseUrl"] = p.openaiBase();
  prov["apiKey"] = p.Key;
  prov["api"] = "openai-completions";

  const auto [list, model] = agentModels(p);
  Json entries = Json::array();
  for (const std::string& id : list) entries.push_back(openclawModelEntry(id, p));
  prov["models"] = std::move(entries);

  const std::string prefix = std::string(kProviderID) + "/";
  Json& defaults = ensureObject(root, {"agents", "defaults"});
  ensureObject(defaults, {"model"})["primary"] = prefix + model;
  Json& registered = ensureObject(defaults, {"models"});
  for (auto it = registered.begin(); it != registered.end();) {
    if (it.key().starts_with(prefix))
      it = registered.erase(it);
    else
      ++it;
  }
  for (const std::string& id : list) registered[prefix + id] = Json::object();

  return FileMap{{path, withLeadingComments(old, renderJSON(root))}};
}

}  // namespace orvel
