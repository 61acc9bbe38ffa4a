// Hermes Agent: the station as the "orvel" element of `custom_providers` and the
// default `model` pointing at it, edited in the YAML node tree so the user's other
// providers, keys and comments stay.
#include "formats/jsonc.h"
#include "formats/yaml.h"
#include "locations/locations.h"
#include "writers/orvel.h"
#include "writers/writers.h"
#include "writers/yaml_file.h"

namespace orvel {

Result<FileMap> buildHermes(const std::string& home, const Params& p) {
  const std::string path = hermesConfigPath(home);
  Result<YamlNodePtr> doc = yamlDocumentFor(readText(path), YamlKind::Mapping,
                                            "Hermes config.yaml 不是合法 YAML",
                                            "Hermes config.yaml 根节点必须是映射");
  if (!doc) return doc.error();
  YamlNode& root = *rootOf(*doc);

  const auto [models, model] = agentModels(p);
  Json modelMap = Json::object();
  for (const std::string& m : models) modelMap[m] = Json::object();
  Result<YamlNodePtr> entry = encodeYAML(Json{{"name", kProviderID},
                                              {"base_url", p.openaiBase()},
                                              {"api_key", p.Key},
                                              {"api_mode", "chat_completions"},
                                              {"model", model},
                                              {"models", modelMap}});
  if (!entry) return entry.error();

  yamlReplaceOwned(
      *yamlMapSeq(root, "custom_providers"),
      [](const YamlNodePtr& element) {
        return element->kind == YamlKind::Mapping && yamlMapGet(element, "name") == kProviderID;
      },
      {rootOf(*entry)});

  YamlNodePtr defaults = yamlMapMap(root, "model");
  yamlMapSetScalar(*defaults, "default", p.Model);
  yamlMapSetScalar(*defaults, "provider", kProviderID);

  Result<std::string> text = renderYAML(**doc);
  if (!text) return text.error();
  return FileMap{{path, std::move(text).value()}};
}

}  // namespace orvel
