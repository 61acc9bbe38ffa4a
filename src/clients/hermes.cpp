// Hermes Agent: the station as the "orvel" element of `custom_providers` and the
// default `model` pointing at it, edited in the YAML node tree so the user's other
// providers, keys and comments stay.
#include "clients/hermes.h"

#include <map>
#include <optional>

#include "formats/dotenv.h"
#include "formats/jsonc.h"
#include "formats/yaml.h"
#include "locations/locations.h"
#include "platform/platform.h"
#include "writers/orvel.h"
#include "writers/writers.h"
#include "writers/yaml_file.h"

namespace orvel {

Result<FileMap> buildHermes(const std::string& home, const Params& p) {
  const std::string path = hermesConfigPath(home);
  Result<YamlNodePtr> doc = yamlDocumentFor(readText(path), YamlKind::Mapping,
                                            "Hermes config.yaml 不是合法 YAML",
                                            "Hermes config.yaml 根节点必须是映射",
                                            "Hermes config.yaml 超出本程序能读取的 YAML 范围");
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
        return yamlDeref(element)->kind == YamlKind::Mapping && yamlMapGet(element, "name") == kProviderID;
      },
      {rootOf(*entry)});

  YamlNodePtr defaults = yamlMapMap(root, "model");
  yamlMapSetScalar(*defaults, "default", p.Model);
  yamlMapSetScalar(*defaults, "provider", kProviderID);
  // An address or key left here for an earlier provider would go with the new one;
  // Hermes drops them itself when it switches providers.
  yamlMapRemove(*defaults, "base_url");
  yamlMapRemove(*defaults, "api_key");

  Result<std::string> text = renderYAML(**doc);
  if (!text) return text.error();
  return FileMap{{path, std::move(text).value()}};
}

// ---- what Hermes Agent will really use ----
//
// Hermes cannot run here; the rules follow its documentation (user guide
// "Configuration", developer guide "Provider Runtime Resolution") and its public
// source (hermes_cli/runtime_provider.py):
// - Which config.yaml: HERMES_HOME's when it names a folder under "profiles"; else the
//   profile that active_profile in the root (HERMES_HOME, else ~/.hermes; on Windows
//   %LOCALAPPDATA%\hermes) names, profiles/<name>/config.yaml, unless it is "default"
//   (hermes_cli/main.py "_apply_profile_override"; hermesConfigPath follows it, so the
//   writer writes that file). The profile's .env is loaded over the process
//   environment ("API keys and tokens set here override the shell environment").
//   auth.json holds its own sign-ins (OAuth providers), never the custom provider's key.
// - config.yaml is read with PyYAML: of two equal keys the last counts, and merge
//   keys ("<<") bring in the keys a mapping does not set itself.
// - The provider is model.provider (lower case, "custom:" before a name allowed);
//   without it HERMES_INFERENCE_PROVIDER, else automatic detection. The saved
//   choice wins over the environment.
// - A named provider is looked up first in the newer `providers` mapping (by key or
//   display name), then in the `custom_providers` list, whose first entry of that
//   name (case and blanks aside) with a base_url is taken.
// - Its key is its api_key, else the variable its key_env / api_key_env names.
// - The model is model.default (model.model when empty), or `model` itself when it is
//   a plain name. An address or key under `model` is treated as overriding the
//   provider's.
namespace {

std::string normalized(std::string s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  s = first == std::string::npos ? "" : s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == ' ') c = '-';
  }
  return s;
}

// `key` of a mapping as PyYAML reads it: the last pair with that key, else what a
// merge key brings in.
YamlNodePtr pyGet(const YamlNodePtr& node, std::string_view key, int depth = 0) {
  YamlNodePtr map = yamlDeref(node);
  if (!map || map->kind != YamlKind::Mapping || depth > 16) return nullptr;
  YamlNodePtr found;
  std::vector<YamlNodePtr> merges;
  for (std::size_t k = 0; k + 1 < map->content.size(); k += 2) {
    const std::string& name = yamlDeref(map->content[k])->text;
    if (name == key) found = map->content[k + 1];
    if (name == "<<") merges.push_back(yamlDeref(map->content[k + 1]));
  }
  if (found) return yamlDeref(found);
  for (const YamlNodePtr& merge : merges) {
    if (!merge) continue;
    if (merge->kind == YamlKind::Mapping) {
      if (YamlNodePtr v = pyGet(merge, key, depth + 1)) return v;
    } else if (merge->kind == YamlKind::Sequence) {
      for (const YamlNodePtr& m : merge->content)
        if (YamlNodePtr v = pyGet(m, key, depth + 1)) return v;
    }
  }
  return nullptr;
}

std::string pyText(const YamlNodePtr& map, std::string_view key) {
  YamlNodePtr v = pyGet(map, key);
  return v && v->kind == YamlKind::Scalar && v->tag != "!!null" && v->text != "~" && v->text != "null" ? v->text : "";
}

// A variable as Hermes sees it: the .env of its home (the active profile's) is loaded
// over the process environment at start.
std::string envValue(const std::string& configPath, const std::string& name) {
  if (name.empty()) return {};
  const std::map<std::string, std::string> file = dotenvValues(readText(platform::join(platform::dirName(configPath), ".env")));
  if (const auto it = file.find(name); it != file.end()) return it->second;
  return platform::getEnv(name).value_or("");
}

}  // namespace

Effective hermesUses(const std::string& home) {
  const std::string path = hermesConfigPath(home);
  const std::string in = path + " 里的 ";
  const YamlNodePtr root = yamlReadRoot(readText(path));
  Effective e;

  const YamlNodePtr model = pyGet(root, "model");
  Setting provider;
  if (model && model->kind == YamlKind::Mapping) {
    provider = {pyText(model, "provider"), in + "model.provider"};
    e.Model = {pyText(model, "default"), in + "model.default"};
    if (e.Model.Value.empty()) e.Model = {pyText(model, "model"), in + "model.model"};
  } else if (model && model->kind == YamlKind::Scalar) {
    e.Model = {model->text, in + "model"};
  }
  if (normalized(provider.Value).empty()) provider = {envValue(path, "HERMES_INFERENCE_PROVIDER"), "环境变量 HERMES_INFERENCE_PROVIDER"};
  std::string wanted = normalized(provider.Value);
  if (wanted.starts_with("custom:")) wanted = wanted.substr(7);
  if (wanted.empty()) {
    e.Base = {"provider:auto", in + "model（没有指定 provider，Hermes 会自动选择服务）"};
    e.Key = e.Base;
    return e;
  }
  if (wanted != kProviderID) {
    e.Base = {"provider:" + wanted, provider.From};
    e.Key = e.Base;
    return e;
  }

  // The newer `providers` mapping is looked at first.
  const YamlNodePtr providers = pyGet(root, "providers");
  if (providers && providers->kind == YamlKind::Mapping) {
    for (std::size_t k = 0; k + 1 < providers->content.size(); k += 2) {
      const std::string name = yamlDeref(providers->content[k])->text;
      const YamlNodePtr entry = yamlDeref(providers->content[k + 1]);
      if (!entry || entry->kind != YamlKind::Mapping) continue;
      if (normalized(name) != wanted && normalized(pyText(entry, "name")) != wanted) continue;
      const std::string from = in + "providers." + name;
      std::string base = pyText(entry, "api");
      if (base.empty()) base = pyText(entry, "url");
      if (base.empty()) base = pyText(entry, "base_url");
      if (base.empty()) continue;
      std::string key = pyText(entry, "api_key");
      if (key.empty()) key = envValue(path, pyText(entry, "key_env"));
      e.Base = {base, from};
      e.Key = {key, from};
      return e;
    }
  }

  bool ours = false;
  const YamlNodePtr list = pyGet(root, "custom_providers");
  if (list && list->kind == YamlKind::Sequence) {
    for (std::size_t i = 0; i < list->content.size(); ++i) {
      const YamlNodePtr entry = yamlDeref(list->content[i]);
      if (!entry || entry->kind != YamlKind::Mapping) continue;
      const std::string name = pyText(entry, "name");
      if (normalized(name) != wanted || normalized(pyText(entry, "base_url")).empty()) continue;
      const std::string from = in + "custom_providers 的第 " + std::to_string(i + 1) + " 项（name: " + name + "）";
      e.Base = {pyText(entry, "base_url"), from};
      e.Key = {pyText(entry, "api_key"), from};
      if (e.Key.Value.empty()) {
        std::string variable = pyText(entry, "key_env");
        if (variable.empty()) variable = pyText(entry, "api_key_env");
        e.Key = {envValue(path, variable), "环境变量 " + variable};
      }
      ours = name == kProviderID && !pyText(entry, "api_key").empty();
      break;
    }
  }
  if (const std::string base = pyText(model, "base_url"); !base.empty()) {
    e.Base = {base, in + "model.base_url"};
    ours = false;
  }
  if (const std::string key = pyText(model, "api_key"); !key.empty()) {
    e.Key = {key, in + "model.api_key"};
    ours = false;
  }
  e.Ours = ours && provider.From == in + "model.provider";
  return e;
}

}  // namespace orvel
