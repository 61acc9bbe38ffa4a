// Trae CLI: one entry per chat model of the station in the model list of
// trae_cli.yaml, recognised by the name prefix "Orvel · "; the user's own entries and
// every other setting stay.
#include <string_view>
#include <vector>

#include "formats/jsonc.h"
#include "formats/yaml.h"
#include "locations/locations.h"
#include "writers/orvel.h"
#include "writers/writers.h"
#include "writers/yaml_file.h"

namespace orvel {

Result<FileMap> buildTrae(const std::string& home, const Params& p) {
  const std::string path = traeConfigPath(home);
  Result<YamlNodePtr> doc = yamlDocumentFor(readText(path), YamlKind::Mapping,
                                            "Trae CLI trae_cli.yaml 不是合法 YAML",
                                            "Trae CLI trae_cli.yaml 的根必须是映射");
  if (!doc) return doc.error();

  std::vector<YamlNodePtr> entries;
  for (const std::string& m : agentModels(p).first) {
    Result<YamlNodePtr> entry = encodeYAML(Json{
        {"name", std::string(kDisplayPrefix) + m},
        {"open_ai", {{"base_url", p.openaiBase()}, {"api_key", p.Key}, {"model", m}}},
    });
    if (!entry) return entry.error();
    entries.push_back(rootOf(*entry));
  }
  yamlReplaceOwned(
      *yamlMapSeq(*rootOf(*doc), "models"),
      [](const YamlNodePtr& element) {
        return element->kind == YamlKind::Mapping && yamlMapGet(element, "name").starts_with(kDisplayPrefix);
      },
      std::move(entries));

  Result<std::string> text = renderYAML(**doc);
  if (!text) return text.error();
  return FileMap{{path, std::move(text).value()}};
}

}  // namespace orvel
