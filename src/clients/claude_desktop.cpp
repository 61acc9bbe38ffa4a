// Claude Desktop: in deployment mode "3p" it sends its requests to the inference
// gateway of the configuration applied from its library. The station becomes a
// library entry of our own, applied in the index, and both config files switch to 3p.
#include "clients/claude_desktop.h"

#include <set>

#include "formats/jsonc.h"
#include "locations/locations.h"
#include "writers/orvel.h"
#include "writers/writers.h"

namespace orvel {

namespace {

std::string asciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The index's other configurations stay in their places. One without a name would
// show up blank in the client's list, so it gets the name the client itself shows.
Json keptEntries(const Json& index) {
  Json kept = Json::array();
  const auto it = index.find("entries");
  if (it == index.end() || !it->is_array()) return kept;
  for (const Json& entry : *it) {
    if (!entry.is_object()) continue;
    const auto id = entry.find("id");
    const bool textID = id != entry.end() && id->is_string();
    if (textID && id->get_ref<const std::string&>() == kClaudeDesktopEntryID) continue;
    Json copy = entry;
    if (!copy.contains("name") && textID && !id->get_ref<const std::string&>().empty())
      copy["name"] = "Configuration " + id->get<std::string>();
    kept.push_back(std::move(copy));
  }
  return kept;
}

}  // namespace

std::string claudeFamilyTier(const std::string& model) {
  const std::string lower = asciiLower(model);
  for (const char* tier : {"opus", "sonnet", "haiku"})
    if (lower.find(std::string("-") + tier + "-") != std::string::npos) return tier;
  return "";
}

Json claudeDesktopInferenceModels(const std::vector<std::string>& models) {
  Json list = Json::array();
  std::set<std::string> seen;
  for (const std::string& model : models) {
    Json element = {{"name", model}};
    if (const std::string tier = claudeFamilyTier(model); !tier.empty()) {
      element["anthropicFamilyTier"] = tier;
      if (seen.insert(tier).second) element["isFamilyDefault"] = true;
    }
    list.push_back(std::move(element));
  }
  return list;
}

Result<FileMap> buildClaudeDesktop(const std::string& home, const Params& p) {
  const std::vector<std::string> paths = claudeDesktopPaths(home);
  FileMap files;

  for (std::size_t i = 0; i < 2; ++i) {
    Result<Json> config = parseJSONObject(readText(paths[i]), "Claude Desktop 配置");
    if (!config) return config.error();
    (*config)["deploymentMode"] = "3p";
    files[paths[i]] = renderJSON(*config);
  }

  Result<Json> entry = parseJSONObject(readText(paths[2]), "Claude Desktop gateway 配置");
  if (!entry) return entry.error();
  (*entry)["disableDeploymentModeChooser"] = true;
  (*entry)["inferenceGatewayApiKey"] = p.Key;
  (*entry)["inferenceGatewayAuthScheme"] = "bearer";
  // The client adds its own API paths to the gateway address, so no "/v1" here.
  (*entry)["inferenceGatewayBaseUrl"] = p.Base;
  (*entry)["inferenceProvider"] = "gateway";
  (*entry)["inferenceModels"] = claudeDesktopInferenceModels(agentModels(p).first);
  files[paths[2]] = renderJSON(*entry);

  Result<Json> index = parseJSONObject(readText(paths[3]), "Claude Desktop 配置索引");
  if (!index) return index.error();
  Json entries = keptEntries(*index);
  entries.push_back({{"id", kClaudeDesktopEntryID}, {"name", kProviderName}});
  (*index)["entries"] = std::move(entries);
  (*index)["appliedId"] = kClaudeDesktopEntryID;
  files[paths[3]] = renderJSON(*index);

  return files;
}

}  // namespace orvel
