// DeepSeek Harness: every profile patch gets the station as the "orvel" provider of
// the llm-pi-ai plugin (and the default agent model, unless the user chose another
// provider); the key goes into .credentials.yaml under the name the provider refers to.
#include "clients/dsh.h"

#include <array>

#include "formats/jsonc.h"
#include "formats/yaml.h"
#include "locations/locations.h"
#include "writers/orvel.h"
#include "writers/writers.h"
#include "writers/yaml_file.h"

namespace orvel {

namespace {

constexpr std::array<std::string_view, 7> kEffortNames = {"off",  "minimal", "low", "medium",
                                                          "high", "xhigh",   "max"};

constexpr char kPluginID[] = "llm-pi-ai";
constexpr char kAgentID[] = "agent-default-model";

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

}  // namespace

Json dshEfforts(const std::vector<std::string>& efforts) {
  Json out = Json::object();
  for (const std::string& raw : efforts) {
    const std::string name = trimmed(raw);
    if (name.empty() || name == "off") continue;
    for (std::string_view known : kEffortNames)
      if (name == known) out[name] = name;
  }
  return out;
}

Json dshProviderProfile(const Params& p) {
  Json models = Json::array();
  for (const std::string& id : orderedModels(p)) {
    Json entry = {{"id", id}};
    if (const std::optional<catalogItem> item = p.itemOf(id)) {
      if (item->IsMedia()) {
        entry["contextWindow"] = 1000000;
      } else if (item->ContextLength && *item->ContextLength > 0) {
        entry["contextWindow"] = *item->ContextLength;
      }
      if (item->OutCap() > 0) entry["maxTokens"] = item->OutCap();
      if (item->SupportsImages.value_or(false)) entry["input"] = Json::array({"text", "image"});
      if (Json efforts = dshEfforts(item->ReasoningEfforts); !efforts.empty())
        entry["reasoningEfforts"] = std::move(efforts);
    }
    models.push_back(std::move(entry));
  }
  return Json{{"displayName", "Orvel 中转站"},
              {"api", "openai-completions"},
              {"baseURL", p.openaiBase()},
              {"apiKeyEnv", kKeyVariable},
              {"compat", {{"supportsDeveloperRole", false}}},
              {"models", std::move(models)}};
}

Result<std::string> dshPatchWithProvider(std::string_view text, const Params& p) {
  Result<YamlNodePtr> doc = yamlDocumentFor(text, YamlKind::Sequence, "profile patch 不是合法 YAML",
                                            "profile patch 的根必须是条目数组");
  if (!doc) return doc.error();
  YamlNodePtr root = rootOf(*doc);

  YamlNodePtr plugin = yamlSeqEntryByID(root, kPluginID);
  if (!plugin) {
    // id and name first, config after them: the order DSH itself writes.
    plugin = newYamlMapping();
    yamlMapSetScalar(*plugin, "id", kPluginID);
    yamlMapSetScalar(*plugin, "name", "@deepseek-ai/dsh-llm-pi-ai");
    root->content.push_back(plugin);
  }
  YamlNodePtr providers = yamlMapMap(*yamlMapMap(*plugin, "config"), "providers");
  Result<YamlNodePtr> profile = encodeYAML(dshProviderProfile(p));
  if (!profile) return profile.error();
  yamlMapSetNode(*providers, kProviderID, rootOf(*profile));

  const std::string model = p.Model.empty() ? orderedModels(p).front() : p.Model;
  if (YamlNodePtr agent = yamlSeqEntryByID(root, kAgentID)) {
    YamlNodePtr config = yamlMapMap(*agent, "config");
    const std::string chosen = yamlMapGet(config, "provider");
    // Another provider in this slot is the user's own choice.
    if (chosen.empty() || chosen == kProviderID) {
      yamlMapSetScalar(*config, "provider", kProviderID);
      if (!model.empty() && model != yamlMapGet(config, "model")) {
        yamlMapSetScalar(*config, "model", model);
        // An effort chosen for another model need not exist for this one.
        yamlMapRemove(*config, "reasoningEffort");
      }
    }
  } else {
    Result<YamlNodePtr> fresh = encodeYAML(Json{{"config", {{"model", model}, {"provider", kProviderID}}},
                                                {"id", kAgentID},
                                                {"name", "@deepseek-ai/dsh-agent-default-model"}});
    if (!fresh) return fresh.error();
    root->content.push_back(rootOf(*fresh));
  }
  return renderYAML(**doc);
}

Result<std::string> dshCredentialsWithKey(std::string_view text, const std::string& key) {
  Result<YamlNodePtr> doc = yamlDocumentFor(text, YamlKind::Mapping, "凭据文件不是合法 YAML",
                                            "凭据文件的根必须是映射");
  if (!doc) return doc.error();
  YamlNode& root = *rootOf(*doc);

  // The released DSH reads this file only as a flat map of names to secrets and
  // refuses the versioned shape, while newer ones migrate a flat file themselves. So
  // the file keeps the shape it has: flat stays flat, version 1 gets the key in refs.
  YamlNode* secrets = &root;
  // A version without a value is the unversioned form.
  if (const std::string version = yamlMapGet(rootOf(*doc), "version"); !version.empty()) {
    if (version != "1")
      return Error{"凭据文件声明 version " + version +
                   "，本工具只会写 version: 1（请先用 DSH 打开一次或手工迁移）"};
    secrets = yamlMapMap(root, "refs").get();
  }
  yamlMapSetScalar(*secrets, kKeyVariable, key);
  return renderYAML(**doc);
}

Result<FileMap> buildDsh(const std::string& home, const Params& p) {
  FileMap files;
  for (const std::string& path : dshProfilePatches(home)) {
    Result<std::string> text = dshPatchWithProvider(readText(path), p);
    if (!text) return wrapError(path, text.error());
    files[path] = std::move(text).value();
  }
  const std::string credentials = dshCredentialsPath(home);
  Result<std::string> text = dshCredentialsWithKey(readText(credentials), p.Key);
  if (!text) return wrapError(credentials, text.error());
  files[credentials] = std::move(text).value();
  return files;
}

}  // namespace orvel
