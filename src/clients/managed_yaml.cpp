#include "clients/managed_yaml.h"

#include <string>

#include "formats/yaml.h"
#include "writers/orvel.h"
#include "writers/yaml_file.h"

namespace orvel {

namespace {

// The root node of the text's first document; null for blank text, text that does not
// parse, or a document without content.
YamlNodePtr rootNode(std::string_view text) { return yamlFirstRoot(text); }

bool hasKey(const YamlNodePtr& map, std::string_view key) { return yamlMapNode(map, key) != nullptr; }

}  // namespace

bool dshPatchManaged(std::string_view text) {
  YamlNodePtr root = rootNode(text);
  if (!root || root->kind != YamlKind::Sequence) return false;
  // DSH applies every patch of the row in turn, so the last one's config is the one it uses.
  YamlNodePtr entry;
  for (const YamlNodePtr& slot : root->content) {
    YamlNodePtr element = yamlDeref(slot);
    if (element && element->kind == YamlKind::Mapping && yamlMapGet(element, "id") == "llm-pi-ai") entry = element;
  }
  YamlNodePtr providers = yamlMapNode(yamlMapNode(entry, "config"), "providers");
  if (!providers || providers->kind != YamlKind::Mapping) return false;
  return hasKey(providers, "orvel");
}

bool minimaxCodeManaged(std::string_view text) {
  YamlNodePtr root = rootNode(text);
  if (!root || root->kind != YamlKind::Mapping) return false;
  YamlNodePtr custom = yamlMapNode(root, "custom_provider");
  if (!custom || custom->kind != YamlKind::Mapping) return false;
  return hasKey(custom, "orvel");
}

bool traeManaged(std::string_view text) {
  YamlNodePtr root = rootNode(text);
  if (!root || root->kind != YamlKind::Mapping) return false;
  YamlNodePtr models = yamlMapNode(root, "models");
  if (!models || models->kind != YamlKind::Sequence) return false;
  for (const YamlNodePtr& element : models->content) {
    if (element->kind != YamlKind::Mapping) continue;
    if (yamlMapGet(element, "name").starts_with(kDisplayPrefix)) return true;
  }
  return false;
}

}  // namespace orvel
