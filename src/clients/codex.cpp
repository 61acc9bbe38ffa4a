// Codex: a provider table and three top-level keys in config.toml (edited line by
// line, so the user's other settings and comments stay), API-key login in auth.json,
// and a model catalogue file of our own that config.toml names.
#include "clients/codex.h"

#include <array>
#include <optional>
#include <string_view>

#include "locations/locations.h"
#include "formats/parse_once.h"
#include "formats/jsonc.h"
#include "formats/toml.h"
#include "formats/toml_values.h"
#include "platform/platform.h"
#include "writers/orvel.h"
#include "writers/writers.h"

namespace orvel {

namespace {

constexpr char kBaseInstructions[] =
    "You are a coding agent. Be precise, safe, and helpful. Follow the user's instructions "
    "and use the tools available to you.";

constexpr std::array<std::string_view, 8> kEffortNames = {"none", "minimal", "low",  "medium",
                                                          "high", "xhigh",   "max",  "ultra"};

}  // namespace

bool codexLevelAllowed(const std::string& effort) {
  std::string name = trimSpace(effort);
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (std::string_view known : kEffortNames)
    if (name == known) return true;
  return false;
}

Json codexModalities(const catalogItem& item) {
  Json modalities = Json::array({"text"});
  if (item.SupportsImages.value_or(false)) modalities.push_back("image");
  return modalities;
}

Json codexReasoningLevels(const std::vector<std::string>& efforts) {
  Json levels = Json::array();
  for (const std::string& effort : efforts)
    if (codexLevelAllowed(effort))
      levels.push_back(Json{{"effort", effort}, {"description", effort + " reasoning effort"}});
  return levels;
}

Json catalogEntries(const std::vector<std::string>& models, const Params& p) {
  Json entries = Json::array();
  for (const std::string& id : models) {
    const catalogItem item = p.itemOf(id).value_or(catalogItem{});
    Json entry = {
        {"slug", id},
        {"display_name", id},
        {"shell_type", "unified_exec"},
        {"visibility", "list"},
        {"supported_in_api", true},
        {"support_verbosity", false},
        {"supports_parallel_tool_calls", false},
        {"priority", 99},
        {"truncation_policy", {{"mode", "bytes"}, {"limit", 10000}}},
        {"experimental_supported_tools", Json::array()},
        {"default_reasoning_summary", "auto"},
        {"base_instructions", kBaseInstructions},
        {"input_modalities", codexModalities(item)},
        {"supported_reasoning_levels", codexReasoningLevels(item.ReasoningEfforts)},
    };
    if (item.ContextLength && *item.ContextLength > 0) {
      entry["context_window"] = *item.ContextLength;
      entry["max_context_window"] = *item.ContextLength;
    }
    // Only a level Codex knows can be its default.
    if (const std::string effort = item.DefaultEffortOf(); !effort.empty() && codexLevelAllowed(effort))
      entry["default_reasoning_level"] = effort;
    entries.push_back(std::move(entry));
  }
  return entries;
}

Result<FileMap> buildCodex(const std::string& home, const Params& p) {
  const std::string dir = codexHome(home);
  const std::string configPath = platform::join(dir, "config.toml");
  const std::string authPath = platform::join(dir, "auth.json");
  const std::string catalogPath = platform::join(dir, kCatalogFileName);
  const auto [models, model] = agentModels(p);

  const std::string providerTable = std::string("model_providers.") + kProviderID;
  std::string config = readText(configPath);
  // A file that defines our table with dotted keys or an inline table cannot be
  // edited line by line without breaking it: say where, and write nothing.
  if (auto st = tomlCheckEditable(config, configPath, {providerTable},
                                  {"model_provider", "model", "model_catalog_json"});
      !st)
    return st.error();
  config = tomlSetTop(config, "model_provider", tomlQuote(kProviderID));
  config = tomlSetTop(config, "model", tomlQuote(model));
  config = tomlSetTop(config, "model_catalog_json", tomlQuote(kCatalogFileName));
  // Sub-tables of an older "orvel" (headers, query parameters) would go with every
  // request over what is written here.
  config = tomlRemoveSections(config, [&](std::string_view name) {
    return name == providerTable + ".http_headers" || name == providerTable + ".env_http_headers" ||
           name == providerTable + ".query_params";
  });
  config = tomlSetSection(config, providerTable,
                          {{"name", tomlQuote(kProviderName)},
                           {"base_url", tomlQuote(p.openaiBase())},
                           {"wire_api", tomlQuote("responses")},
                           {"experimental_bearer_token", tomlQuote(p.Key)}});

  Result<Json> auth = parseJSONObject(readText(authPath), "Codex auth.json");
  if (!auth) return auth.error();
  // The ChatGPT login goes: Codex is to sign in with the station's key.
  auth->erase("tokens");
  auth->erase("last_refresh");
  (*auth)["auth_mode"] = "apikey";
  (*auth)["OPENAI_API_KEY"] = p.Key;

  const Json catalog = {{"models", catalogEntries(models, p)}};
  return FileMap{{configPath, std::move(config)},
                 {authPath, renderJSON(*auth)},
                 {catalogPath, renderJSON(catalog)}};
}

// What Codex will use, from its documentation (config reference) and its runs here
// (@openai/codex against a fake station on 127.0.0.1):
// - config.toml in codexHome. With a top-level `profile` Codex refuses to start
//   ("legacy profile ... no longer supported"; tried with 0.169.0 and 0.177.3), so such
//   a file is never passed. A project's .codex/config.toml is per folder and not read
//   here.
// - model_provider (default "openai") names a table under model_providers: its
//   base_url, and its key: experimental_bearer_token, else the variable env_key names;
//   an Authorization header under http_headers (or a variable named under
//   env_http_headers) replaces it. The model is the top-level `model`.
Effective codexUses(const std::string& home) {
  const std::string path = platform::join(codexHome(home), "config.toml");
  Effective e;
  const Result<SharedJson> parsed = tomlToJSONShared(readText(path));
  if (!parsed) return e;
  const Json* doc = parsed->get();
  auto text = [](const Json& o, const char* k) {
    if (!o.is_object()) return std::string();
    const auto it = o.find(k);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const std::string in = path + " 里的 ";
  if (doc->contains("profile")) {
    e.Base = {text(*doc, "profile"), in + "profile"};
    return e;
  }
  std::string provider = text(*doc, "model_provider");
  if (provider.empty()) provider = "openai";
  e.Model = {text(*doc, "model"), in + "model"};
  const Json* table = nullptr;
  if (const auto ps = doc->find("model_providers"); ps != doc->end() && ps->is_object())
    if (const auto it = ps->find(provider); it != ps->end() && it->is_object()) table = &*it;
  if (provider != kProviderID || !table) {
    e.Base = {provider, in + "model_provider"};
    return e;
  }
  const std::string at = in + "model_providers." + provider + ".";
  e.Base = {text(*table, "base_url"), at + "base_url"};
  if (std::string token = text(*table, "experimental_bearer_token"); !token.empty()) {
    e.Key = {token, at + "experimental_bearer_token"};
  } else if (std::string var = text(*table, "env_key"); !var.empty()) {
    e.Key = {platform::getEnv(var).value_or(""), "环境变量 " + var};
  }
  bool ours = true;
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
  };
  for (const char* headers : {"http_headers", "env_http_headers"})
    if (const auto h = table->find(headers); h != table->end() && h->is_object())
      for (const auto& [name, value] : h->items())
        if (lower(name) == "authorization" && value.is_string()) {
          std::string v = std::string(headers) == "http_headers" ? value.get<std::string>()
                                                                  : platform::getEnv(value.get<std::string>()).value_or("");
          if (lower(v).rfind("bearer ", 0) == 0) v = v.substr(7);
          e.Key = {v, at + headers + "." + name};
          ours = false;
        }
  e.Ours = ours;
  return e;
}

}  // namespace orvel
