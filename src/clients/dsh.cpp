// DeepSeek Harness: every profile patch gets the station as the "orvel" provider of
// the llm-pi-ai plugin (and the default agent model, unless the user chose another
// provider); the key goes into .credentials.yaml under the name the provider refers to.
#include "clients/dsh.h"

#include <array>
#include <cctype>
#include <optional>

#include "formats/jsonc.h"
#include "formats/yaml.h"
#include "locations/locations.h"
#include "platform/platform.h"
#include "writers/orvel.h"
#include "writers/writers.h"
#include "writers/yaml_file.h"

namespace orvel {

namespace {

constexpr std::array<std::string_view, 7> kEffortNames = {"off",  "minimal", "low", "medium",
                                                          "high", "xhigh",   "max"};

constexpr char kPluginID[] = "llm-pi-ai";
constexpr char kAgentID[] = "agent-default-model";
constexpr char kPluginName[] = "@deepseek-ai/dsh-llm-pi-ai";
constexpr char kAgentName[] = "@deepseek-ai/dsh-agent-default-model";

// The patch of the row `id` that DSH will apply last (a later patch of the same row
// replaces the config of an earlier one; one naming another plugin is skipped), made
// the document's own to edit (an alias of an entry is copied into its place; see
// yamlOwn); null when there is none.
YamlNodePtr entryToEdit(YamlNode& seq, std::string_view id, std::string_view name) {
  for (auto slot = seq.content.rbegin(); slot != seq.content.rend(); ++slot) {
    YamlNodePtr element = yamlDeref(*slot);
    if (!element || element->kind != YamlKind::Mapping || yamlMapNode(element, "insert")) continue;
    if (yamlMapGet(element, "id") != id) continue;
    if (YamlNodePtr n = yamlMapNode(element, "name"); n && !(n->kind == YamlKind::Scalar && n->text == name)) continue;
    return yamlOwn(*slot);
  }
  return nullptr;
}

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
                                            "profile patch 的根必须是条目数组",
                                            "profile patch 超出本程序能读取的 YAML 范围");
  if (!doc) return doc.error();
  YamlNodePtr root = rootOf(*doc);

  YamlNodePtr plugin = entryToEdit(*root, kPluginID, kPluginName);
  if (!plugin) {
    // id and name first, config after them: the order DSH itself writes.
    plugin = newYamlMapping();
    yamlMapSetScalar(*plugin, "id", kPluginID);
    yamlMapSetScalar(*plugin, "name", kPluginName);
    root->content.push_back(plugin);
  }
  YamlNodePtr providers = yamlMapMap(*yamlMapMap(*plugin, "config"), "providers");
  Result<YamlNodePtr> profile = encodeYAML(dshProviderProfile(p));
  if (!profile) return profile.error();
  yamlMapSetNode(*providers, kProviderID, rootOf(*profile));

  const std::string model = p.Model.empty() ? orderedModels(p).front() : p.Model;
  if (YamlNodePtr agent = entryToEdit(*root, kAgentID, kAgentName)) {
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
                                                {"name", kAgentName}});
    if (!fresh) return fresh.error();
    root->content.push_back(rootOf(*fresh));
  }
  return renderYAML(**doc);
}

Result<std::string> dshCredentialsWithKey(std::string_view text, const std::string& key) {
  Result<YamlNodePtr> doc = yamlDocumentFor(text, YamlKind::Mapping, "凭据文件不是合法 YAML",
                                            "凭据文件的根必须是映射", "凭据文件超出本程序能读取的 YAML 范围");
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

// ---- what DSH will really use ----
//
// Read from the pinned release, @deepseek-ai/dsh 0.1.0-rc.8 and its -app-boot,
// -llm-pi-ai, -agent-default-model, -credentials-local, -settings-file and -base of the
// same version (sources and READMEs), and tried with it against a fake station:
// - Folder: DSH_HOME, else ~/.dsh ("resolveDshHome").
// - A profile's plugin rows are composed as patches over the bundles' rows: the
//   profile's cordis.patch.yml, then the home-level $DSH_HOME/cordis.patch.yml, which
//   applies to every profile and so outranks it (--patch overlays come from the
//   command line and are not seen here). A patch targets a row by `id`, is skipped
//   when it names another `name`, and replaces each key it sets, `config` whole, so
//   the last patch of a row wins; `disabled: true` switches the row off. Rows inside
//   `insert` lists add plugins and patch nothing.
// - The bundles mount llm-pi-ai without providers and agent-default-model with
//   provider deepseek-official and model deepseek-v4-flash.
// - $DSH_HOME/settings.yaml (what DSH's own Models page writes) layers over both: its
//   `llm-pi-ai` section per provider and field, its `agent-default-model` section per
//   field.
// - The default agent uses agent-default-model's provider and model; the provider's
//   address is its `baseURL`; its key is the credential its `apiKeyEnv` names (an
//   Authorization header in `headers` would replace it), resolved from the launching
//   environment first, then $DSH_HOME/.credentials.yaml, then the .env of the folder DSH
//   starts in, then $DSH_HOME/.env (dsh-credentials-local's README, "loadLayeredEnv" in
//   dsh-app-boot; the project's .env depends on where DSH is started and is not seen
//   here). The credentials file must be the owner's alone ("is readable beyond its
//   owner"), so it is written with mode 0600.
// - The command line's --patch overlays come last and are not seen here.
// - Files are read with js-yaml's JSON schema: no merge keys; an alias stands for its
//   node.

namespace {

// A value with the place it was set.
struct Placed {
  YamlNodePtr node;
  std::string from;
};

// The last word on one row after the patch layers: its config and whether it is off.
struct Row {
  Placed config;
  bool disabled = false;
  std::string disabledFrom;
};

void applyPatches(const std::string& file, std::string_view id, std::string_view name, Row& row) {
  YamlNodePtr root = yamlReadRoot(readText(file));
  if (!root || root->kind != YamlKind::Sequence) return;
  for (const YamlNodePtr& slot : root->content) {
    YamlNodePtr patch = yamlDeref(slot);
    if (!patch || patch->kind != YamlKind::Mapping || yamlMapNode(patch, "insert")) continue;
    if (yamlMapGet(patch, "id") != id) continue;
    if (YamlNodePtr n = yamlMapNode(patch, "name"); n && !(n->kind == YamlKind::Scalar && n->text == name)) continue;
    if (YamlNodePtr config = yamlMapNode(patch, "config")) row.config = {config, file};
    if (YamlNodePtr off = yamlMapNode(patch, "disabled")) {
      row.disabled = off->kind == YamlKind::Scalar && off->text == "true";
      row.disabledFrom = file;
    }
  }
}

// `field` of `map` as text, with its place; empty when absent or not a scalar.
Setting field(const YamlNodePtr& map, std::string_view key, const std::string& from) {
  YamlNodePtr n = yamlMapNode(map, key);
  if (!n || n->kind != YamlKind::Scalar) return {};
  return {n->text, from};
}

// The last assignment of `name` in a dotenv text, its quotes removed.
std::optional<std::string> dotenvValue(std::string_view text, std::string_view name) {
  std::optional<std::string> value;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string line = trimmed(std::string(text.substr(at, end - at)));
    at = end + 1;
    if (line.starts_with("export ")) line = trimmed(line.substr(7));
    if (!line.starts_with(name)) continue;
    std::string rest = trimmed(line.substr(name.size()));
    if (rest.empty() || rest[0] != '=') continue;
    rest = trimmed(rest.substr(1));
    if (rest.size() >= 2 && (rest[0] == '"' || rest[0] == '\'') && rest.back() == rest[0])
      rest = rest.substr(1, rest.size() - 2);
    value = rest;
  }
  return value;
}

Effective profileUses(const std::string& home, const std::string& patchPath) {
  const std::string dsh = dshHome(home);
  const std::string homePatch = platform::join(dsh, "cordis.patch.yml");
  const std::string settingsPath = platform::join(dsh, "settings.yaml");

  Row plugin, agent;
  for (const std::string& file : {patchPath, homePatch}) {
    applyPatches(file, kPluginID, kPluginName, plugin);
    applyPatches(file, kAgentID, kAgentName, agent);
  }
  const YamlNodePtr settings = yamlReadRoot(readText(settingsPath));
  const std::string inSettings = settingsPath + " 里的 ";

  // The default agent's provider and model.
  Setting provider{"deepseek-official", "DSH 自带的默认模型（deepseek-official）"};
  Setting model{"deepseek-v4-flash", provider.From};
  if (agent.config.node) {
    provider = field(agent.config.node, "provider", agent.config.from + " 里的 agent-default-model 的 provider");
    model = field(agent.config.node, "model", agent.config.from + " 里的 agent-default-model 的 model");
  }
  const YamlNodePtr savedAgent = yamlMapNode(settings, "agent-default-model");
  if (Setting s = field(savedAgent, "provider", inSettings + "agent-default-model.provider"); !s.From.empty()) provider = s;
  if (Setting s = field(savedAgent, "model", inSettings + "agent-default-model.model"); !s.From.empty()) model = s;

  Effective e;
  e.Model = model;
  if (provider.Value != kProviderID) {
    // Another service entirely: the setting that chose it wins over everything of ours.
    e.Base = {"provider:" + provider.Value, provider.From};
    e.Key = e.Base;
    return e;
  }
  if (plugin.disabled) {
    e.Base = {"", plugin.disabledFrom + " 里的 llm-pi-ai 的 disabled"};
    return e;
  }

  // The "orvel" provider profile: the composed row's, then settings.yaml field by field.
  const YamlNodePtr fromRow = yamlMapNode(yamlMapNode(plugin.config.node, "providers"), kProviderID);
  const YamlNodePtr fromSettings = yamlMapNode(yamlMapNode(yamlMapNode(settings, "llm-pi-ai"), "providers"), kProviderID);
  const std::string rowPlace = plugin.config.from + " 里的 llm-pi-ai 的 providers.orvel.";
  auto profileField = [&](std::string_view key) {
    if (yamlMapNode(fromSettings, key))
      return field(fromSettings, key, inSettings + "llm-pi-ai.providers.orvel." + std::string(key));
    return field(fromRow, key, rowPlace + std::string(key));
  };
  if (!fromRow && !fromSettings) {
    // A later layer's config without our provider: that layer wins.
    e.Base = {"", plugin.config.from.empty() ? "" : plugin.config.from + " 里的 llm-pi-ai 的 config"};
    return e;
  }
  e.Base = profileField("baseURL");
  const Setting keyName = profileField("apiKeyEnv");
  bool ours = fromRow && !fromSettings && plugin.config.from == patchPath && keyName.Value == kKeyVariable;

  // An Authorization header goes out instead of the key the reference names.
  YamlNodePtr headers = yamlMapNode(fromSettings, "headers");
  std::string headersFrom = inSettings + "llm-pi-ai.providers.orvel.headers";
  if (!headers) {
    headers = yamlMapNode(fromRow, "headers");
    headersFrom = rowPlace + "headers";
  }
  if (headers && headers->kind == YamlKind::Mapping) {
    for (std::size_t k = 0; k + 1 < headers->content.size(); k += 2) {
      std::string name = yamlDeref(headers->content[k])->text;
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (name != "authorization") continue;
      std::string value = yamlDeref(headers->content[k + 1])->text;
      if (value.starts_with("Bearer ")) value = trimmed(value.substr(7));
      e.Key = {value, headersFrom};
      e.Ours = false;
      return e;
    }
  }

  if (!keyName.Value.empty()) {
    if (std::optional<std::string> env = platform::getEnv(keyName.Value); env && !env->empty()) {
      e.Key = {trimmed(*env), "环境变量 " + keyName.Value};
      ours = false;
    } else {
      const std::string credentials = dshCredentialsPath(home);
      YamlNodePtr store = yamlReadRoot(readText(credentials));
      if (yamlMapGet(store, "version") == "1") store = yamlMapNode(store, "refs");
      if (Setting stored = field(store, keyName.Value, credentials + " 里的 " + keyName.Value); !stored.From.empty()) {
        e.Key = {trimmed(stored.Value), stored.From};
      } else if (std::optional<std::string> dotenv = dotenvValue(readText(platform::join(dsh, ".env")), keyName.Value)) {
        e.Key = {trimmed(*dotenv), platform::join(dsh, ".env") + " 里的 " + keyName.Value};
        ours = false;
      }
    }
  }
  e.Ours = ours && !e.Base.From.empty() && !e.Key.From.empty() && model.From.starts_with(patchPath);
  return e;
}

}  // namespace

Effective dshUses(const std::string& home) {
  std::vector<Effective> profiles;
  for (const std::string& patch : dshProfilePatches(home)) profiles.push_back(profileUses(home, patch));
  // A profile that would not use our entry, or that differs from the first, is the one
  // that makes a write or a managed state untrue.
  for (const Effective& e : profiles)
    if (!e.Ours) return e;
  const Effective& first = profiles.front();
  for (const Effective& e : profiles)
    if (e.Base.Value != first.Base.Value || e.Key.Value != first.Key.Value || e.Model.Value != first.Model.Value)
      return e;
  return first;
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
