// Codex: a provider table and three top-level keys in config.toml (edited line by
// line, so the user's other settings and comments stay), API-key login in auth.json,
// and a model catalogue file of our own that config.toml names.
#include "clients/codex.h"

#include <array>
#include <string_view>

#include "locations/locations.h"
#include "formats/jsonc.h"
#include "formats/toml.h"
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

}  // namespace orvel
