// Codex: a provider table and three top-level keys in config.toml (edited line by
// line, so the user's other settings and comments stay), API-key login in auth.json,
// and a model catalogue file of our own that config.toml names.
//
// Where @openai/codex 0.177.3 reads what it sends (a compiled binary: the places are
// strings of codex-linux-x64/.../bin/codex, each tried with the real client against a
// fake station on 127.0.0.1):
// - Configuration layers, the winner last: the system file /etc/codex/config.toml
//   ("/etc/codex/config.toml"), the user's $CODEX_HOME/config.toml (~/.codex; started
//   in the home, the home's .codex folder is this same folder), a trusted project's
//   .codex/config.toml (per folder, not read here), and the machine's managed file
//   ("legacy managed_config.toml (MDM)": /etc/codex/managed_config.toml, on Windows
//   managed_config.toml in the Codex folder), which wins over all. Tables merge key by
//   key. On Windows the system file is taken from ProgramData\OpenAI\Codex; only the
//   Linux package was read here.
// - A top-level `profile` stops Codex ("legacy profile ... no longer supported").
// - model_provider (default "openai") names a table under model_providers: base_url;
//   the key is experimental_bearer_token, else the variable env_key names, else the
//   output of the `auth` command ("provider auth.command must not be empty"); `auth`
//   beside a bearer token stops Codex ("provider auth cannot be combined with
//   experimental_bearer_token", tried); an Authorization under http_headers, or a
//   variable named under env_http_headers, replaces the key. The model is `model`.
// - auth.json holds the key of the built-in openai provider; our provider does not
//   read it. requirements.toml limits sandboxes and approvals, not the provider.
// The write rewrites our provider table whole and takes out every sub-table of it
// (headers, query parameters, auth, cloud credentials); config.toml is backed up. A
// managed or system file that chooses another provider or changes ours is refused,
// named.
#include "clients/codex.h"

#include <array>
#include <optional>
#include <string_view>

#include "locations/locations.h"
#include "locations/machine.h"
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
  // Sub-tables of an older "orvel" (headers, query parameters, a credential command)
  // would go with every request over what is written here.
  // A command that prints a credential (auth) beside the token stops Codex.
  config = tomlRemoveSections(config, [&](std::string_view name) {
    return name.size() > providerTable.size() + 1 && name.starts_with(providerTable + ".");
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

// What Codex will use; the sources are listed at the top of this file.
Effective codexUses(const std::string& home) {
  const std::string path = platform::join(codexHome(home), "config.toml");
#ifdef _WIN32
  const std::string systemPath = machinePath("C:\\ProgramData\\OpenAI\\Codex\\config.toml");
  const std::string managedPath = platform::join(codexHome(home), "managed_config.toml");
#else
  const std::string systemPath = machinePath("/etc/codex/config.toml");
  const std::string managedPath = machinePath("/etc/codex/managed_config.toml");
#endif
  Effective e;
  struct Layer {
    std::string path;
    SharedJson doc;
  };
  std::vector<Layer> layers;  // the winner first
  for (const std::string& p : {managedPath, path, systemPath}) {
    const std::string text = readText(p);
    if (text.empty() && p != path) continue;
    const Result<SharedJson> parsed = tomlToJSONShared(text);
    if (!parsed) {
      if (p == path) return e;
      // Codex does not start over a broken machine file.
      e.Base = {"", p};
      return e;
    }
    layers.push_back({p, *parsed});
  }
  // The value at `keys` in the highest layer that has it, and where it is.
  auto find = [&](std::initializer_list<std::string> keys) -> std::pair<const Json*, std::string> {
    for (const Layer& l : layers) {
      const Json* at = l.doc.get();
      std::string dotted;
      for (const std::string& k : keys) {
        if (!at || !at->is_object()) { at = nullptr; break; }
        const auto it = at->find(k);
        at = it == at->end() ? nullptr : &*it;
        dotted += (dotted.empty() ? "" : ".") + k;
      }
      if (at) return {at, l.path + " 里的 " + dotted};
    }
    return {nullptr, ""};
  };
  auto text = [](const Json* v) { return v && v->is_string() ? v->get<std::string>() : std::string(); };

  if (const auto [profile, from] = find({"profile"}); profile) {
    e.Base = {text(profile), from};
    return e;
  }
  auto [providerNode, providerFrom] = find({"model_provider"});
  std::string provider = text(providerNode);
  if (provider.empty()) provider = "openai", providerFrom = path + " 里的 model_provider";
  const auto [model, modelFrom] = find({"model"});
  e.Model = {text(model), modelFrom.empty() ? path + " 里的 model" : modelFrom};
  const auto [table, tableFrom] = find({"model_providers", provider});
  if (provider != kProviderID || !table || !table->is_object()) {
    e.Base = {provider, providerFrom};
    return e;
  }
  const auto [base, baseFrom] = find({"model_providers", provider, "base_url"});
  e.Base = {text(base), baseFrom};
  const auto [token, tokenFrom] = find({"model_providers", provider, "experimental_bearer_token"});
  const auto [command, commandFrom] = find({"model_providers", provider, "auth"});
  if (!text(token).empty()) {
    e.Key = {text(token), tokenFrom};
    // Both: Codex does not start at all.
    if (command) e.Key = {"", commandFrom};
  } else if (command) {
    e.Key = {"", commandFrom};
  } else if (const auto [var, varFrom] = find({"model_providers", provider, "env_key"}); !text(var).empty()) {
    e.Key = {platform::getEnv(text(var)).value_or(""), "环境变量 " + text(var)};
  }
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
  };
  bool header = false;
  for (const char* headers : {"http_headers", "env_http_headers"}) {
    const auto [h, hFrom] = find({"model_providers", provider, headers});
    if (!h || !h->is_object()) continue;
    for (const auto& [name, value] : h->items()) {
      if (lower(name) != "authorization" || !value.is_string()) continue;
      std::string v = std::string(headers) == "http_headers" ? value.get<std::string>()
                                                              : platform::getEnv(value.get<std::string>()).value_or("");
      if (lower(v).rfind("bearer ", 0) == 0) v = v.substr(7);
      e.Key = {v, hFrom + "." + name};
      header = true;
    }
  }
  // Ours: the provider, its address and its key all from the user's file we write.
  const std::string mine = path + " 里的 ";
  e.Ours = !header && providerFrom.starts_with(mine) && e.Base.From.starts_with(mine) && e.Key.From.starts_with(mine) &&
           e.Model.From.starts_with(mine);
  return e;
}

}  // namespace orvel
