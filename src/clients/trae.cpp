// Trae CLI: one entry per chat model of the station in the model list of
// trae_cli.yaml, recognised by the name prefix "Orvel · "; the user's own entries and
// every other setting stay.
#include "clients/trae.h"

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
                                            "Trae CLI trae_cli.yaml 的根必须是映射",
                                            "Trae CLI trae_cli.yaml 超出本程序能读取的 YAML 范围");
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
  YamlNode& root = *rootOf(*doc);
  yamlReplaceOwned(
      *yamlMapSeq(root, "models"),
      [](const YamlNodePtr& element) {
        return yamlDeref(element)->kind == YamlKind::Mapping && yamlMapGet(element, "name").starts_with(kDisplayPrefix);
      },
      std::move(entries));
  // Trae CLI talks to the entry that model.name names; without it, to the account's
  // own model.
  yamlMapSetScalar(*yamlMapMap(root, "model"), "name", std::string(kDisplayPrefix) + agentModels(p).second);

  Result<std::string> text = renderYAML(**doc);
  if (!text) return text.error();
  return FileMap{{path, std::move(text).value()}};
}

// ---- what Trae CLI will really use ----
//
// Trae CLI cannot run here (it is not published where this machine can reach it); the
// rules follow its documentation (docs.trae.cn, the TRAE CLI chapters on models and
// global settings, as quoted in public projects that drive it): the model in use is
// `model.name` of trae_cli.yaml (`traecli -c model.name=…` overrides it for one run),
// matched against the `name` of the entries of `models`, the first match counting;
// that entry's `open_ai` gives base_url, api_key and the model sent. A name that
// matches no entry, or no model.name at all, is one of the account's own models.
// Sources: trae_cli.yaml in its folder under the roaming application data (traeConfigPath);
// the run's `-c` switches are the caller's, not a file's. No Linux location is
// documented, so the row is not offered there (notOnThisSystem).
Effective traeUses(const std::string& home) {
  const std::string path = traeConfigPath(home);
  const YamlNodePtr root = yamlReadRoot(readText(path));
  const std::string chosenFrom = path + " 里的 model.name";
  const std::string chosen = yamlMapGet(yamlMapNode(root, "model"), "name");
  Effective e;
  const YamlNodePtr models = yamlMapNode(root, "models");
  if (!chosen.empty() && models && models->kind == YamlKind::Sequence) {
    for (std::size_t i = 0; i < models->content.size(); ++i) {
      const YamlNodePtr entry = yamlDeref(models->content[i]);
      if (!entry || entry->kind != YamlKind::Mapping || yamlMapGet(entry, "name") != chosen) continue;
      const std::string from = path + " 里的 models 第 " + std::to_string(i + 1) + " 项（" + chosen + "）的 open_ai.";
      const YamlNodePtr api = yamlMapNode(entry, "open_ai");
      e.Base = {yamlMapGet(api, "base_url"), from + "base_url"};
      e.Key = {yamlMapGet(api, "api_key"), from + "api_key"};
      e.Model = {yamlMapGet(api, "model"), from + "model"};
      e.Ours = chosen.starts_with(kDisplayPrefix);
      return e;
    }
  }
  // One of the account's own models: not the station.
  const std::string own = chosen.empty() ? "account" : chosen;
  e.Base = {"trae:" + own, chosen.empty() ? path + "（没有 model.name，Trae CLI 会用账号自带的模型）" : chosenFrom};
  e.Key = e.Base;
  e.Model = {chosen, chosenFrom};
  return e;
}

}  // namespace orvel
