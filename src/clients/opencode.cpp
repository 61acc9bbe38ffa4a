// OpenCode: the station is a provider of the OpenAI-compatible package under
// `provider`, and the top-level `model` selects its default. OpenCode reads comments
// in its file, so the user's comments move to the top of the new text.
#include "clients/opencode.h"

#include "formats/jsonc.h"
#include "locations/locations.h"
#include "writers/orvel.h"
#include "writers/writers.h"

namespace orvel {

Json opencodeModalities(const catalogItem& item) {
  Json input = Json::array({"text"});
  if (item.SupportsImages.value_or(false)) input.push_back("image");
  if (item.SupportsVideo.value_or(false)) input.push_back("video");
  return {{"input", std::move(input)}, {"output", Json::array({"text"})}};
}

Json opencodeModelEntry(const std::string& model, const Params& p) {
  Json entry = {{"name", model}};
  const std::optional<catalogItem> item = p.itemOf(model);
  if (!item) return entry;
  // OpenCode needs both numbers of a limit; half a limit is left out.
  const std::int64_t context = intOf(item->ContextLength);
  const std::int64_t output = item->OutCap();
  if (context > 0 && output > 0) {
    Json limit = {{"context", context}, {"output", output}};
    if (intOf(item->MaxAllowedSize) > 0) limit["input"] = *item->MaxAllowedSize;
    entry["limit"] = std::move(limit);
  }
  entry["modalities"] = opencodeModalities(*item);
  if (item->SupportsReasoning) entry["reasoning"] = *item->SupportsReasoning;
  if (item->SupportsImages.value_or(false)) entry["attachment"] = true;
  if (item->SupportsToolCall) entry["tool_call"] = *item->SupportsToolCall;
  return entry;
}

Result<FileMap> buildOpenCode(const std::string& home, const Params& p) {
  const std::string path = opencodeConfigPath(home);
  const std::string old = readText(path);
  Result<Json> parsed = parseJSONObject(old, "OpenCode opencode.json");
  if (!parsed) return parsed.error();
  Json root = std::move(parsed).value();

  if (!root.contains("$schema")) root["$schema"] = kOpenCodeSchema;
  Json& prov = ensureObject(root, {"provider", kProviderID});
  prov["npm"] = "@ai-sdk/openai-compatible";
  prov["name"] = kProviderName;
  Json& options = ensureObject(prov, {"options"});
  options["baseURL"] = p.openaiBase();
  options["apiKey"] = p.Key;

  const auto [models, model] = agentModels(p);
  Json entries = Json::object();
  for (const std::string& id : models) entries[id] = opencodeModelEntry(id, p);
  prov["models"] = std::move(entries);
  root["model"] = std::string(kProviderID) + "/" + model;

  return FileMap{{path, withLeadingComments(old, renderJSON(root))}};
}

}  // namespace orvel
