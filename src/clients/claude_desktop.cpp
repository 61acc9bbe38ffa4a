// Claude Desktop: in deployment mode "3p" it sends its requests to the inference
// gateway of the configuration applied from its library. The station becomes a
// library entry of our own, applied in the index, and both config files switch to 3p.
#include "clients/claude_desktop.h"

#include <optional>
#include <set>

#include "formats/jsonc.h"
#include "locations/locations.h"
#include "locations/machine.h"
#include "platform/platform.h"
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

namespace {

std::string desktopText(const Json& o, const char* key) {
  const auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// What Claude Desktop will use. It cannot be run here; the rules follow its
// third-party inference documentation (Cowork on 3P: installation, configuration
// reference, data storage):
// - deploymentMode "3p" in claude_desktop_config.json, else it talks to Anthropic.
// - The local configuration library: _meta.json's `appliedId` names the entry
//   `<id>.json`, whose `inferenceProvider` "gateway" sends every request to
//   `inferenceGatewayBaseUrl` with `inferenceGatewayApiKey`; the first of
//   `inferenceModels` is the default model.
// - An `enterpriseConfig` in the 3p claude_desktop_config.json, which some versions
//   read instead, is taken as the winner when it names an inference setting.
// - Managed policy wins over every local file ("When a managed source is present, it
//   wins and locally written values are ignored", its configuration reference): on
//   Windows the registry keys HKLM\SOFTWARE\Policies\Claude (machine) and
//   HKCU\SOFTWARE\Policies\Claude (user), every setting a value of its own name
//   (inferenceProvider, inferenceGatewayBaseUrl, inferenceGatewayApiKey, bootstrapUrl,
//   ...). A key holding any value but the update settings (which the documents except)
//   refuses the write, naming it; the values themselves are never read. The macOS
//   configuration profile is not read: this program has no macOS build.
// Sources: claude_desktop_config.json in its data folder (the packaged app's, then the
// classic one: claudeDataDir), the configuration library beside it (_meta.json and the
// entry it applies), the policy keys above, nothing from the environment.
Effective claudeDesktopUses(const std::string& home) {
  Effective e;
  for (const char* key : {"HKLM\\SOFTWARE\\Policies\\Claude", "HKCU\\SOFTWARE\\Policies\\Claude"}) {
    std::vector<std::string> set;
    for (const std::string& name : machineRegistryValueNames(key))
      if (asciiLower(name).find("update") == std::string::npos) set.push_back(name);
    if (set.empty()) continue;
    e.Base = {"", std::string("注册表 ") + key + " 里管理员下发的托管配置（" + set.front() + (set.size() > 1 ? " 等" : "") + "）"};
    return e;
  }
  const std::vector<std::string> paths = claudeDesktopPaths(home);
  for (std::size_t i = 0; i < 2; ++i) {
    const SharedJson config = readJSON(paths[i]);
    if (!config || desktopText(*config, "deploymentMode") != "3p") {
      e.Base = {"Anthropic 官方服务", paths[i] + " 里的 deploymentMode"};
      return e;
    }
    if (i == 1) {
      if (const auto ec = config->find("enterpriseConfig"); ec != config->end() && ec->is_object())
        for (const char* key : {"inferenceProvider", "inferenceGatewayBaseUrl", "inferenceGatewayApiKey", "inferenceModels"})
          if (ec->contains(key)) {
            const std::string url = desktopText(*ec, "inferenceGatewayBaseUrl");
            e.Base = {url.empty() ? "enterpriseConfig" : url, paths[i] + " 里的 enterpriseConfig"};
            return e;
          }
    }
  }
  const SharedJson index = readJSON(paths[3]);
  const std::string applied = index ? desktopText(*index, "appliedId") : "";
  // Only a plain identifier names a file of the library.
  if (applied.empty() || applied.find_first_not_of("0123456789abcdefABCDEF-") != std::string::npos) {
    e.Base = {"", paths[3] + " 里的 appliedId"};
    return e;
  }
  const std::string entryPath = platform::join(platform::dirName(paths[3]), applied + ".json");
  const SharedJson entry = readJSON(entryPath);
  if (!entry) {
    e.Base = {"", paths[3] + " 里的 appliedId"};
    return e;
  }
  if (desktopText(*entry, "inferenceProvider") != "gateway") {
    e.Base = {"", entryPath + " 里的 inferenceProvider"};
    return e;
  }
  e.Base = {desktopText(*entry, "inferenceGatewayBaseUrl"), entryPath + " 里的 inferenceGatewayBaseUrl"};
  e.Key = {desktopText(*entry, "inferenceGatewayApiKey"), entryPath + " 里的 inferenceGatewayApiKey"};
  Json models = entry->value("inferenceModels", Json());
  // The registry form stores the list as a JSON text.
  if (models.is_string()) models = Json::parse(models.get<std::string>(), nullptr, false);
  if (models.is_array() && !models.empty()) {
    const Json& first = models.front();
    e.Model = {first.is_string() ? first.get<std::string>() : (first.is_object() ? desktopText(first, "name") : ""),
               entryPath + " 里的 inferenceModels"};
  } else {
    e.Model = {"", entryPath + " 里的 inferenceModels"};
  }
  e.Ours = applied == kClaudeDesktopEntryID;
  return e;
}

}  // namespace orvel
