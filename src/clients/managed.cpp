#include "clients/managed.h"

#include <optional>

#include "locations/locations.h"
#include "formats/jsonc.h"
#include "formats/toml.h"
#include "platform/platform.h"
#include "writers/orvel.h"

namespace orvel {

namespace {

using platform::join;

// Every comparison is exact: a value of another type never matches a text.
bool isText(const Json* value, std::string_view text) {
  return value && value->is_string() && value->get_ref<const std::string&>() == text;
}

// Whether `array` is an array holding an object whose `key` is the text `text`.
bool hasEntry(const Json* array, std::string_view key, std::string_view text) {
  if (!array || !array->is_array()) return false;
  for (const Json& entry : *array)
    if (entry.is_object() && isText(jsonPointer(entry, key), text)) return true;
  return false;
}

bool textContains(const std::string& path, std::string_view marker) {
  return readText(path).find(marker) != std::string::npos;
}

// Reads `file` with comments removed and asks `test` about the value at `path`
// (nullptr when absent); a file that gives no document answers no.
template <class Test>
bool jsonFileHas(const std::string& file, std::string_view path, Test test) {
  const SharedJson doc = readJSON(file);
  return doc && test(jsonPointer(*doc, path));
}

}  // namespace

const Json* jsonPointer(const Json& value, std::string_view path) {
  const Json* current = &value;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view key = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (key.empty()) continue;
    if (!current->is_object()) return nullptr;
    const auto it = current->find(std::string(key));
    if (it == current->end()) return nullptr;
    current = &*it;
  }
  return current->is_null() ? nullptr : current;
}

bool managedByBaseOrProvider(const std::string& file, std::initializer_list<std::string_view> paths) {
  const SharedJson doc = readJSON(file);
  if (!doc) return false;
  for (std::string_view path : paths)
    if (jsonPointer(*doc, path)) return true;
  return false;
}

JsonRefs workbuddyModels(const Json& document) {
  const Json* list = &document;
  if (document.is_object()) {
    list = jsonPointer(document, "models");
    if (!list) return {};
  }
  JsonRefs models;
  if (!list->is_array()) return models;
  for (const Json& entry : *list)
    if (entry.is_object()) models.push_back(std::cref(entry));
  return models;
}

bool claudeCodeManaged(const std::string& home) {
  // Claude Code has no provider entries: any base address but Anthropic's own is ours.
  return jsonFileHas(claudeCodeSettingsPath(home), "env/ANTHROPIC_BASE_URL", [](const Json* base) {
    if (!base || !base->is_string()) return false;
    const std::string& url = base->get_ref<const std::string&>();
    return !url.empty() && url != kAnthropicBaseURL;
  });
}

bool claudeDesktopManaged(const std::string& home) {
  static constexpr char kEntryID[] = "00000000-0000-4000-8000-000000006f2d";
  const std::vector<std::string> paths = claudeDesktopPaths(home);
  return jsonFileHas(paths[3], "appliedId", [](const Json* id) { return isText(id, kEntryID); }) ||
         jsonFileHas(paths[2], "inferenceGatewayBaseUrl", [](const Json* url) { return url != nullptr; });
}

bool codexManaged(const std::string& home) {
  // Only the exact top-level value the writer writes; a profile's own provider or a
  // commented value is the user's.
  const std::string text = readText(join(codexHome(home), "config.toml"));
  return tomlTopValue(text, "model_provider") == tomlQuote(kProviderID);
}

bool opencodeManaged(const std::string& home) {
  return managedByBaseOrProvider(opencodeConfigPath(home), {"provider/orvel"});
}

bool openclawManaged(const std::string& home) {
  return managedByBaseOrProvider(join(home, ".openclaw", "openclaw.json"),
                                 {"models/providers/orvel"});
}

bool hermesManaged(const std::string& home) {
  return textContains(hermesConfigPath(home), "name: orvel");
}

bool zcodeManaged(const std::string& home) {
  return jsonFileHas(join(home, ".zcode", "v2", "provider_config.json"),
                     "config/providerConfigRules/providerRules",
                     [](const Json* rules) { return hasEntry(rules, "providerId", kProviderID); });
}

bool workbuddyManaged(const std::string& home) {
  // Plain JSON, and either shape of the file: as WorkBuddy itself reads it.
  const Result<SharedJson> doc = parseJSONShared(readText(join(workbuddyHome(home), "models.json")));
  if (!doc) return false;
  for (const Json& model : workbuddyModels(**doc))
    if (isText(jsonPointer(model, "vendor"), kProviderID)) return true;
  return false;
}

bool kimiManaged(const std::string& home) {
  return tomlHasSection(readText(join(kimiHome(home), "config.toml")), "providers.orvel");
}

bool grokManaged(const std::string& home) {
  return textContains(join(grokHome(home), "config.toml"), "\"orvel/");
}

bool antigravityManaged(const std::string& home) {
  return jsonFileHas(join(antigravityDir(home), "orvel-connection.json"), "provider",
                     [](const Json* provider) { return isText(provider, kProviderID); });
}

bool piManaged(const std::string& home) {
  return managedByBaseOrProvider(join(piHome(home), "models.json"), {"providers/orvel"});
}

bool qwenManaged(const std::string& home) {
  return jsonFileHas(join(qwenHome(home), "settings.json"), "modelProviders/openai",
                     [](const Json* providers) { return hasEntry(providers, "envKey", kKeyVariable); });
}

bool codebuddyManaged(const std::string& home) {
  // CodeBuddy's writer names the vendor "Orvel", and only an object's `models` counts.
  return jsonFileHas(join(codebuddyHome(home), "models.json"), "models",
                     [](const Json* models) { return hasEntry(models, "vendor", kProviderName); });
}

bool chatboxManaged(const std::string& home) {
  return jsonFileHas(join(chatboxDataDir(home), "config.json"), "settings/customProviders",
                     [](const Json* providers) {
                       return hasEntry(providers, "id", "custom-provider-orvel");
                     });
}

}  // namespace orvel
