// MiniMax Code: the station as the custom provider "orvel" of config.yaml, with the
// station's chat models, their modalities and limits; the rest of the file stays.
#include "formats/jsonc.h"
#include "formats/yaml.h"
#include "locations/locations.h"
#include "platform/platform.h"
#include "writers/orvel.h"
#include "writers/writers.h"
#include "writers/yaml_file.h"

namespace orvel {

namespace {

Json minimaxModel(const Params& p, const std::string& id) {
  Json entry = {{"name", id}};
  const std::optional<catalogItem> item = p.itemOf(id);
  if (!item) return entry;
  if (item->SupportsReasoning.value_or(false)) entry["reasoning"] = true;
  Json input = Json::array({"text"});
  if (item->SupportsImages.value_or(false)) input.push_back("image");
  entry["modalities"] = {{"input", input}, {"output", Json::array({"text"})}};
  Json limit = Json::object();
  if (item->ContextLength && *item->ContextLength > 0) limit["context"] = *item->ContextLength;
  if (item->OutCap() > 0) limit["output"] = item->OutCap();
  if (!limit.empty()) entry["limit"] = std::move(limit);
  return entry;
}

}  // namespace

Result<FileMap> buildMinimaxCode(const std::string& home, const Params& p) {
  const std::string path = platform::join(minimaxCodeHome(home), "config.yaml");
  Result<YamlNodePtr> doc = yamlDocumentFor(readText(path), YamlKind::Mapping,
                                            "MiniMax Code config.yaml 不是合法 YAML",
                                            "MiniMax Code config.yaml 的根必须是映射");
  if (!doc) return doc.error();

  Json models = Json::object();
  for (const std::string& m : agentModels(p).first) models[m] = minimaxModel(p, m);
  Result<YamlNodePtr> provider = encodeYAML(Json{
      {"name", "Orvel 中转站"},
      {"kind", "custom"},
      {"enabled", true},
      {"api", "openai-completions"},
      {"options", {{"baseURL", p.openaiBase()}, {"apiKey", p.Key}}},
      {"models", std::move(models)},
  });
  if (!provider) return provider.error();

  YamlNodePtr custom = yamlMapMap(*rootOf(*doc), "custom_provider");
  yamlMapSetNode(*custom, kProviderID, rootOf(*provider));

  Result<std::string> text = renderYAML(**doc);
  if (!text) return text.error();
  return FileMap{{path, std::move(text).value()}};
}

}  // namespace orvel
