// MiniMax Code: the station as the custom provider "orvel" of config.yaml, with the
// station's chat models, their modalities and limits; the rest of the file stays.
#include "clients/minimax_code.h"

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
                                            "MiniMax Code config.yaml 的根必须是映射",
                                            "MiniMax Code config.yaml 超出本程序能读取的 YAML 范围");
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

  YamlNode& root = *rootOf(*doc);
  YamlNodePtr custom = yamlMapMap(root, "custom_provider");
  yamlMapSetNode(*custom, kProviderID, rootOf(*provider));
  // The default model names its provider; without it MiniMax Code keeps its own.
  yamlMapSetScalar(root, "defaultModel", std::string("custom_provider:") + kProviderID + "/" + agentModels(p).second);

  Result<std::string> text = renderYAML(**doc);
  if (!text) return text.error();
  return FileMap{{path, std::move(text).value()}};
}

// ---- what MiniMax Code will really use ----
//
// MiniMax Code cannot run here and its package is not published where this machine
// can reach it. Its public README gives the data folder (MINIMAX_DATA_DIR, then
// MAVIS_DATA_DIR, then ~/.minimax) and says the saved default connection lives in
// config.yaml; public code that reads that file takes the default from `defaultModel`,
// written "custom_provider:<provider>/<model>". The provider is that member of
// `custom_provider` (switched off by `enabled: false`), its address and key are
// options.baseURL and options.apiKey. Without a default of a custom provider the
// client uses its own MiniMax account.
// Sources: config.yaml of that folder only; its sign-in for MiniMax's own account is
// used for MiniMax's models, never for a custom provider.
Effective minimaxCodeUses(const std::string& home) {
  const std::string path = platform::join(minimaxCodeHome(home), "config.yaml");
  const YamlNodePtr root = yamlReadRoot(readText(path));
  const std::string chosenFrom = path + " 里的 defaultModel";
  const std::string chosen = yamlMapGet(root, "defaultModel");
  Effective e;
  constexpr std::string_view kPrefix = "custom_provider:";
  const std::size_t slash = chosen.find('/');
  if (!chosen.starts_with(kPrefix) || slash == std::string::npos) {
    e.Base = {"minimax:" + (chosen.empty() ? std::string("account") : chosen),
              chosen.empty() ? path + "（没有 defaultModel，MiniMax Code 会用自己账号的模型）" : chosenFrom};
    e.Key = e.Base;
    e.Model = {chosen, chosenFrom};
    return e;
  }
  const std::string id = chosen.substr(kPrefix.size(), slash - kPrefix.size());
  e.Model = {chosen.substr(slash + 1), chosenFrom};
  const YamlNodePtr provider = yamlMapNode(yamlMapNode(root, "custom_provider"), id);
  const std::string from = path + " 里的 custom_provider." + id;
  if (!provider || provider->kind != YamlKind::Mapping || yamlMapGet(provider, "enabled") == "false") {
    e.Base = {"", from};
    return e;
  }
  const YamlNodePtr options = yamlMapNode(provider, "options");
  e.Base = {yamlMapGet(options, "baseURL"), from + ".options.baseURL"};
  e.Key = {yamlMapGet(options, "apiKey"), from + ".options.apiKey"};
  e.Ours = id == kProviderID;
  return e;
}

}  // namespace orvel
