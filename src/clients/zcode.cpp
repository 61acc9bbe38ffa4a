// ZCode: the station is a provider rule of provider_config.json, with one model rule
// per station model (media models too: ZCode can use them), the default selection,
// and a place in the provider order when the user keeps one.
#include "clients/zcode.h"

#include <map>
#include <optional>

#include "formats/jsonc.h"
#include "platform/platform.h"
#include "writers/orvel.h"
#include "writers/writers.h"

namespace orvel {

namespace {

// ZCode gives media models a context window of their own size.
constexpr std::int64_t kMediaContextWindow = 1000000;

bool isText(const Json& value, const std::string& text) {
  return value.is_string() && value.get_ref<const std::string&>() == text;
}

bool hasText(const Json& object, const char* key, const std::string& text) {
  const auto it = object.find(key);
  return it != object.end() && isText(*it, text);
}

Json providerRule(const std::vector<std::string>& models, const Params& p) {
  return {
      {"providerId", kProviderID},
      {"providerName", kProviderName},
      {"enabled", true},
      {"config",
       {{"group", "standard-personal"},
        {"access", {{"type", "api-key"}, {"apiKey", p.Key}}},
        {"api", {{"type", "openai-chat-completions"}, {"baseUrl", p.openaiBase()}}},
        {"personalModelIds", toAnySlice(models)},
        {"modelOrder", toAnySlice(models)}}},
  };
}

// Our earlier rule gives its place to the new one (the last of them, when the user's
// file somehow holds several); without one the new rule goes to the end.
Json replacedProviderRules(const Json* old, Json rule) {
  Json kept = Json::array();
  std::size_t place = old && old->is_array() ? old->size() : 0;
  if (old && old->is_array()) {
    for (std::size_t i = 0; i < old->size(); ++i) {
      const Json& element = (*old)[i];
      if (element.is_object() && hasText(element, "providerId", kProviderID))
        place = i;
      else
        kept.push_back(element);
    }
  }
  place = std::min(place, kept.size());
  kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(place), std::move(rule));
  return kept;
}

}  // namespace

std::vector<std::string> zcodeReasoningLevels(const catalogItem& item) {
  const bool only = item.OnlyReasoning.value_or(false);
  std::vector<std::string> levels;
  for (const std::string& effort : item.ReasoningEfforts)
    if (!only || (effort != "none" && effort != "disabled")) levels.push_back(effort);
  if (!levels.empty()) return levels;
  if (only) return {"high"};
  if (item.SupportsReasoning) return {*item.SupportsReasoning ? "high" : "none"};
  if (item.IsMedia()) return {"none"};
  return {};
}

void applyZCodeModelRules(Json& config, const Params& p) {
  Json& mcr = ensureObject(config, {"modelConfigRules"});
  Json rules = Json::array();
  if (const auto it = mcr.find("providerModelRules"); it != mcr.end() && it->is_array()) rules = *it;

  // Where our rule for each model is: the first one, as a search from the start would
  // find it. A thousand station models would otherwise search the list once each.
  std::map<std::string, std::size_t> ours;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const Json& element = rules[i];
    if (!element.is_object() || !hasText(element, "providerId", kProviderID)) continue;
    if (const auto id = element.find("modelId"); id != element.end() && id->is_string())
      ours.emplace(id->get<std::string>(), i);
  }

  for (const std::string& model : orderedModels(p)) {
    const std::optional<catalogItem> item = p.itemOf(model);
    if (!item) continue;
    auto [found, added] = ours.emplace(model, rules.size());
    if (added) rules.push_back({{"providerId", kProviderID}, {"modelId", model}});
    Json* rule = &rules[found->second];

    Json& properties = ensureObject(*rule, {"config", "properties"});
    Json& inputFormat = ensureObject(properties, {"inputFormat"});
    inputFormat["supportsText"] = true;
    if (item->SupportsImages) inputFormat["supportsImage"] = *item->SupportsImages;
    if (item->SupportsVideo) inputFormat["supportsVideo"] = *item->SupportsVideo;
    if (item->IsMedia())
      properties["contextWindow"] = kMediaContextWindow;
    else if (intOf(item->ContextLength) > 0)
      properties["contextWindow"] = *item->ContextLength;

    Json& optionSpecs = ensureObject(*rule, {"config", "optionSpecs"});
    if (const std::vector<std::string> levels = zcodeReasoningLevels(*item); !levels.empty())
      ensureObject(optionSpecs, {"reasoningLevel"})["values"] = toAnySlice(levels);
    if (item->OutCap() > 0) ensureObject(optionSpecs, {"maxOutputTokens"})["max"] = item->OutCap();
  }
  mcr["providerModelRules"] = std::move(rules);
}

Result<FileMap> buildZCode(const std::string& home, const Params& p) {
  const std::string path = platform::join(home, ".zcode", "v2", "provider_config.json");
  Result<Json> parsed = parseJSONObject(readText(path), "ZCode provider_config.json");
  if (!parsed) return parsed.error();
  Json root = std::move(parsed).value();

  // A later format of the file may mean something else by the same keys.
  if (const auto it = root.find("schemaVersion");
      it != root.end() && it->is_number() && it->get<double>() != 1.0)
    return Error{"ZCode provider_config.json 的 schemaVersion 不受支持"};
  root["schemaVersion"] = 1;

  Json& config = ensureObject(root, {"config"});
  Json& pcr = ensureObject(config, {"providerConfigRules"});
  const std::vector<std::string> models = orderedModels(p);
  const auto old = pcr.find("providerRules");
  pcr["providerRules"] =
      replacedProviderRules(old == pcr.end() ? nullptr : &*old, providerRule(models, p));

  if (const auto order = config.find("providerOrder"); order != config.end() && order->is_array()) {
    bool listed = false;
    for (const Json& element : *order) listed = listed || isText(element, kProviderID);
    if (!listed) order->push_back(kProviderID);
  }
  config["defaultModelSelection"] = {{"providerId", kProviderID}, {"modelId", p.Model}};
  applyZCodeModelRules(config, p);

  return FileMap{{path, renderJSON(root)}};
}

namespace {

// A text member of an object, or "" (also when `o` is no object).
std::string zcodeText(const Json* o, const char* key) {
  if (!o || !o->is_object()) return "";
  const auto it = o->find(key);
  return it != o->end() && it->is_string() ? it->get<std::string>() : std::string();
}

const Json* zcodeAt(const Json* o, const char* key) {
  if (!o || !o->is_object()) return nullptr;
  const auto it = o->find(key);
  return it != o->end() ? &*it : nullptr;
}

}  // namespace

// What ZCode will use. It cannot be run here; the rules follow its published source and
// documents (gitcode.com/zai-org/ZCode: apps/zcode-cli/docs/usage/03-config.md "两类配置
// 文件", packages/provider/src/config-service.ts):
// - The personal model file: ~/.zcode/v2/provider_config.json, or the file
//   ZCODE_PERSONAL_PROVIDER_CONFIG_FILE names, under ZCODE_DATA_BASE_DIR when that moves
//   the data folder. Either variable set elsewhere means ZCode reads another file than
//   the one written: refused, naming the variable.
// - The older ~/.zcode/v2/config.json is a one-time migration source only, read while
//   provider_config.json is missing (which the write creates); cli/config.json and a
//   project's zcode.json hold run settings (MCP, hooks, permissions), not providers.
// - Account sign-ins live in its credential store, for its own providers only.
// - In provider_config.json (schemaVersion 1): `config.defaultModelSelection` names the
//   provider and model of a new session; the provider is the first rule of
//   `config.providerConfigRules.providerRules` with that `providerId`, used only while
//   its `enabled` is not false; its `config.api.baseUrl` is the address and
//   `config.access.apiKey` the key.
Effective zcodeUses(const std::string& home) {
  Effective e;
  const std::string path = platform::join(home, ".zcode", "v2", "provider_config.json");
  for (const char* var : {"ZCODE_PERSONAL_PROVIDER_CONFIG_FILE", "ZCODE_DATA_BASE_DIR"}) {
    const std::optional<std::string> v = platform::getEnv(var);
    if (!v || v->empty()) continue;
    const std::string named = var == std::string("ZCODE_DATA_BASE_DIR") ? platform::join(*v, "v2", "provider_config.json") : *v;
    if (platform::cleanPath(named) != platform::cleanPath(path)) {
      e.Base = {"", std::string("环境变量 ") + var + "（ZCode 会读取另一个配置文件）"};
      return e;
    }
  }
  const SharedJson doc = readJSON(path);
  const Json* config = doc ? zcodeAt(&*doc, "config") : nullptr;
  const Json* choice = zcodeAt(config, "defaultModelSelection");
  const std::string provider = zcodeText(choice, "providerId");
  const std::string from = path + " 里的 defaultModelSelection";
  e.Model = {zcodeText(choice, "modelId"), from};
  if (provider.empty()) return e;
  const Json* rules = zcodeAt(zcodeAt(config, "providerConfigRules"), "providerRules");
  const Json* rule = nullptr;
  if (rules && rules->is_array())
    for (const Json& r : *rules)
      if (zcodeText(&r, "providerId") == provider) {
        rule = &r;
        break;
      }
  const std::string where = path + " 里 providerRules 中 providerId 为 " + provider + " 的规则";
  if (!rule) {
    e.Base = {"ZCode 自带的服务 " + provider, from};
    return e;
  }
  if (const Json* enabled = zcodeAt(rule, "enabled"); enabled && enabled->is_boolean() && !enabled->get<bool>()) {
    e.Base = {"", where};
    return e;
  }
  const Json* rc = zcodeAt(rule, "config");
  e.Base = {zcodeText(zcodeAt(rc, "api"), "baseUrl"), where + " 的 baseUrl"};
  e.Key = {zcodeText(zcodeAt(rc, "access"), "apiKey"), where + " 的 apiKey"};
  e.Ours = provider == kProviderID;
  return e;
}

}  // namespace orvel
