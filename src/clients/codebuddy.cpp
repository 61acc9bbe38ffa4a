// CodeBuddy: one user-defined model per station model in models.json. The user's own
// entries stay; ours (vendor "Orvel") are rebuilt on every write.
#include <set>
#include <string>
#include <vector>

#include "clients/managed.h"
#include "formats/jsonc.h"
#include "locations/locations.h"
#include "platform/platform.h"
#include "writers/writers.h"

namespace orvel {

namespace {

constexpr char kVendor[] = "Orvel";
constexpr char kMediaSuffix[] = "（生成类 · 走 chat 出片）";
// Media models have no token limits of their own; CodeBuddy needs an input limit.
constexpr std::int64_t kMediaInputTokens = 1000000;

bool isOurs(const Json& entry) {
  const auto it = entry.find("vendor");
  return it != entry.end() && it->is_string() && it->get_ref<const std::string&>() == kVendor;
}

Json codeBuddyModel(const std::string& id, const Params& p) {
  const std::optional<catalogItem> item = p.itemOf(id);
  const bool media = item && item->IsMedia();
  Json entry = {{"id", id},
                {"name", media ? id + kMediaSuffix : id},
                {"vendor", kVendor},
                {"apiKey", p.Key},
                {"url", p.openaiBase() + "/chat/completions"}};
  if (!item) return entry;
  if (media) {
    entry["maxInputTokens"] = kMediaInputTokens;
    entry["supportsToolCall"] = false;
    entry["supportsImages"] = false;
    return entry;
  }
  if (const std::int64_t in = firstInt({item->MaxAllowedSize, item->ContextLength}); in > 0)
    entry["maxInputTokens"] = in;
  if (const std::int64_t out = item->OutCap(); out > 0) entry["maxOutputTokens"] = out;
  setBoolField(entry, "supportsToolCall", item->SupportsToolCall);
  setBoolField(entry, "supportsImages", item->SupportsImages);
  if (item->SupportsReasoning.value_or(false)) entry["supportsReasoning"] = true;
  return entry;
}

}  // namespace

Result<FileMap> buildCodeBuddy(const std::string& home, const Params& p) {
  const std::string path = platform::join(codebuddyHome(home), "models.json");
  const std::string text = trimSpace(readText(path));

  Json document = Json::object();
  if (!text.empty()) {
    Result<Json> parsed = parseJSON(text);
    if (!parsed) return wrapError("CodeBuddy models.json 不是合法 JSON", parsed.error());
    document = std::move(parsed).value();
  }

  const std::vector<std::string> models = orderedModels(p);
  Json list = Json::array();
  for (const Json& entry : workbuddyModels(document))
    if (!isOurs(entry)) list.push_back(entry);
  for (const std::string& id : models) list.push_back(codeBuddyModel(id, p));

  // CodeBuddy documents models.json as an object with `models`; a bare array or any
  // other value becomes that object, so CodeBuddy (and the scan) find the entries.
  if (!document.is_object()) document = Json::object();
  document["models"] = std::move(list);
  // A non-empty availableModels is the whole dropdown: ours must be on it to be seen.
  if (const auto it = document.find("availableModels");
      it != document.end() && it->is_array() && !it->empty()) {
    std::set<std::string> listed;
    for (const Json& id : *it)
      if (id.is_string()) listed.insert(id.get<std::string>());
    for (const std::string& id : models)
      if (listed.insert(id).second) it->push_back(id);
  }
  return FileMap{{path, renderJSON(document)}};
}

}  // namespace orvel
