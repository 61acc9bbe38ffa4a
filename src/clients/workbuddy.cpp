// WorkBuddy: one user-defined model per station model in models.json. The user's own
// entries stay as they are; ours (vendor "orvel") are refilled in place.
#include "clients/workbuddy.h"

#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "clients/managed.h"
#include "formats/parse_once.h"
#include "formats/jsonc.h"
#include "locations/locations.h"
#include "platform/platform.h"
#include "writers/orvel.h"
#include "writers/writers.h"

namespace orvel {

namespace {

constexpr std::string_view kLocalPrefix = "custom-local:";
// Media models have no token limits of their own; WorkBuddy needs an input limit.
constexpr std::int64_t kMediaInputTokens = 1000000;

bool isOurs(const Json& entry) {
  const auto it = entry.find("vendor");
  return it != entry.end() && it->is_string() && it->get_ref<const std::string&>() == kProviderID;
}

std::string storedID(const Json& entry) {
  const auto it = entry.find("id");
  return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// WorkBuddy shows models it added itself as "custom-local:<id>"; both name the same model.
std::string bareID(std::string id) {
  if (id.starts_with(kLocalPrefix)) id.erase(0, kLocalPrefix.size());
  return id;
}

void setOrRemove(Json& entry, const char* key, std::int64_t value) {
  if (value > 0) entry[key] = value;
  else entry.erase(key);
}

// The variable that moved WorkBuddy's folder, in the order workbuddyHome follows them.
std::string workbuddyFolderVariable() {
  for (const char* name : {"WORKBUDDY_CONFIG_DIR", "CODEBUDDY_CONFIG_DIR", "WORKBUDDY_DATA_FOLDER_NAME"})
    if (!envPath(name).empty()) return name;
  return "";
}

std::string comparablePath(const std::string& path) {
  std::string clean = platform::cleanPath(path);
  // Windows folders do not tell letter cases apart.
  if (platform::separator() == '\\')
    for (char& c : clean)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return clean;
}

}  // namespace

// One models.json named by both rows: duplicated models (each row keeps only its own
// marker), the second write refused as a clash, and an undo of one row taking the
// other's entries with it. So the file has one owner, CodeBuddy: CODEBUDDY_CONFIG_DIR
// is CodeBuddy's own variable and names CodeBuddy's folder, CodeBuddy reads no other
// models.json, while WorkBuddy only falls back to that folder when nothing of its own
// is set. The WorkBuddy row then neither writes the file nor shows it as managed.
std::string workbuddySharedFile(const std::string& home) {
  const std::string mine = platform::join(workbuddyHome(home), "models.json");
  const std::string theirs = platform::join(codebuddyHome(home), "models.json");
  if (comparablePath(mine) != comparablePath(theirs)) return "";
  const std::string variable = workbuddyFolderVariable();
  return "WorkBuddy 读的 " + mine + " 也是 CodeBuddy 的模型文件" +
         (variable.empty() ? std::string() : "（环境变量 " + variable + " 指向同一个目录）") +
         "：这个文件由 CodeBuddy 一行写入和管理，WorkBuddy 一行不写它，请勾选 CodeBuddy 写入";
}

void fillWorkBuddyCapabilities(Json& entry, const std::string& model, const Params& p) {
  const std::optional<catalogItem> found = p.itemOf(model);
  if (!found) return;
  const catalogItem& item = *found;

  const bool reasoning = item.SupportsReasoning.value_or(false);
  const bool onlyReasoning = reasoning && item.OnlyReasoning.value_or(false);
  setBoolField(entry, "supportsReasoning", reasoning ? std::optional<bool>(true) : std::nullopt);
  setBoolField(entry, "onlyReasoning", onlyReasoning ? std::optional<bool>(true) : std::nullopt);
  Json effort = Json::object();
  if (reasoning) {
    if (const std::string d = item.DefaultEffortOf(); !d.empty()) effort["defaultEffort"] = d;
    if (!item.ReasoningEfforts.empty()) effort["supportedEfforts"] = toAnySlice(item.ReasoningEfforts);
    if (onlyReasoning) effort["canDisableThinking"] = false;
  }
  if (effort.empty()) entry.erase("reasoning");
  else entry["reasoning"] = std::move(effort);

  setBoolField(entry, "supportsImages", item.SupportsImages);
  setBoolField(entry, "supportsVideos", item.SupportsVideo);
  if (item.IsMedia()) {
    entry["maxInputTokens"] = kMediaInputTokens;
    entry["contextLength"] = kMediaInputTokens;
    entry.erase("maxAllowedSize");
    entry.erase("maxOutputTokens");
  } else {
    setOrRemove(entry, "maxInputTokens", firstInt({item.MaxAllowedSize, item.ContextLength}));
    setOrRemove(entry, "contextLength", intOf(item.ContextLength));
    setOrRemove(entry, "maxAllowedSize", intOf(item.MaxAllowedSize));
    setOrRemove(entry, "maxOutputTokens", item.OutCap());
  }
}

void fillWorkBuddyModel(Json& entry, const std::string& model, const Params& p) {
  if (!entry.is_object()) entry = Json::object();
  entry["id"] = model;
  entry["name"] = kProviderName;
  entry["vendor"] = kProviderID;
  entry["url"] = p.openaiBase() + "/chat/completions";
  entry["apiKey"] = p.Key;
  entry["supportsToolCall"] = true;
  entry["disabled"] = false;
  entry["useCustomProtocol"] = false;
  if (const std::string rate = p.rateHint(model); !rate.empty()) entry["credits"] = rate;
  else entry.erase("credits");
  fillWorkBuddyCapabilities(entry, model, p);
}

Result<FileMap> buildWorkBuddy(const std::string& home, const Params& p) {
  if (std::string shared = workbuddySharedFile(home); !shared.empty()) return Error{shared};
  const std::string path = platform::join(workbuddyHome(home), "models.json");
  const std::string text = trimSpace(readText(path));
  const std::string label = "WorkBuddy models.json 不是合法 JSON";

  Json document = Json::array();
  if (!text.empty()) {
    Result<Json> parsed = parseJSON(text);
    if (!parsed) return wrapError(label, parsed.error());
    document = std::move(parsed).value();
    // null holds no models; any other lone value is no models.json WorkBuddy could
    // have written, so we refuse rather than replace it.
    if (document.is_null()) document = Json::array();
    else if (!document.is_array() && !document.is_object())
      return wrapError(label, Error{"顶层既不是数组也不是对象"});
  }

  const JsonRefs existing = workbuddyModels(document);
  const std::vector<std::string> models = orderedModels(p);
  const std::set<std::string> wanted(models.begin(), models.end());

  for (const Json& entry : existing)
    if (!isOurs(entry) && wanted.contains(bareID(storedID(entry))))
      return Error{"WorkBuddy 里已有同名自定义模型 " + storedID(entry) + "，请先在 WorkBuddy 里改名"};

  // The user's entries first, untouched; then ours in the order of the model list,
  // each refilling the first earlier entry of ours for that model when there is one.
  Json list = Json::array();
  std::map<std::string, const Json*> earlier;  // model → first entry of ours for it
  for (const Json& entry : existing)
    if (!isOurs(entry)) list.push_back(entry);
    else earlier.emplace(bareID(storedID(entry)), &entry);
  for (const std::string& model : models) {
    Json entry = Json::object();
    if (const auto found = earlier.find(model); found != earlier.end()) entry = *found->second;
    fillWorkBuddyModel(entry, model, p);
    list.push_back(std::move(entry));
  }

  if (document.is_array()) {
    document = std::move(list);
  } else {
    document["models"] = std::move(list);
    // A non-empty availableModels limits WorkBuddy's model list: ours must be on it.
    // An empty or absent one shows every model, so it is left alone.
    const auto it = document.find("availableModels");
    if (it != document.end() && it->is_array() && !it->empty()) {
      std::set<std::string> listed;
      for (const Json& id : *it)
        if (id.is_string()) listed.insert(bareID(id.get<std::string>()));
      for (const std::string& model : models)
        if (listed.insert(model).second) it->push_back(model);
    }
  }
  return FileMap{{path, renderJSON(document)}};
}

// What WorkBuddy will use. It cannot be run here; the rules follow the models.json
// format it shares with CodeBuddy (the CodeBuddy/WorkBuddy models.json pages): entries
// by `id` ("custom-local:<id>" names the same model), the first entry of an id wins,
// one with `disabled` true is not offered, and a non-empty `availableModels` is the
// whole list that can be picked; `url` (the full chat-completions address) and
// `apiKey` are what it sends. The model picked is kept by the app itself, not in a
// file, so the model judged is the first of ours (the one the user chose here).
// A models.json that is CodeBuddy's (see workbuddySharedFile) is never ours.
// Sources: models.json in its folder (WORKBUDDY_CONFIG_DIR, else CODEBUDDY_CONFIG_DIR,
// else ~/<WORKBUDDY_DATA_FOLDER_NAME or .workbuddy>, workbuddyHome); the app's own
// sign-in and the picked model live in its data store (Application Support/WorkBuddy),
// which holds no address or key for a user-defined model and is not read.
Effective workbuddyUses(const std::string& home) {
  Effective e;
  if (!workbuddySharedFile(home).empty()) return e;
  const std::string path = platform::join(workbuddyHome(home), "models.json");
  // The text as written parses as it is; the trimmed text only where it does not.
  const std::string raw = readText(path);
  Result<SharedJson> parsedShared = parseJSONShared(raw);
  if (!parsedShared) parsedShared = parseJSONShared(trimSpace(raw));
  if (!parsedShared) return e;
  const Json* parsed = parsedShared->get();
  const JsonRefs entries = workbuddyModels(*parsed);
  const Json* mine = nullptr;
  for (const Json& entry : entries)
    if (isOurs(entry)) {
      mine = &entry;
      break;
    }
  if (!mine) return e;
  const std::string model = bareID(storedID(*mine));
  const std::string at = path + " 里 id 为 " + model + " 的模型条目";
  e.Model = {model, at};
  for (const Json& entry : entries) {
    if (bareID(storedID(entry)) != model) continue;
    if (&entry != mine) {
      // Another entry for the same model comes first and wins.
      const auto url = entry.find("url");
      e.Base = {url != entry.end() && url->is_string() && !url->get<std::string>().empty() ? url->get<std::string>()
                                                                                        : "另一个模型条目",
                path + " 里 id 为 " + storedID(entry) + " 的另一个模型条目"};
      return e;
    }
    break;
  }
  if (const auto d = mine->find("disabled"); d != mine->end() && d->is_boolean() && d->get<bool>()) {
    e.Model = {"", at + "（disabled）"};
    return e;
  }
  if (parsed->is_object()) {
    if (const auto it = parsed->find("availableModels"); it != parsed->end() && it->is_array() && !it->empty()) {
      bool listed = false;
      for (const Json& id : *it) listed = listed || (id.is_string() && bareID(id.get<std::string>()) == model);
      if (!listed) {
        e.Model = {"", path + " 里的 availableModels"};
        return e;
      }
    }
  }
  auto text = [&](const char* key) {
    const auto it = mine->find(key);
    return it != mine->end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  std::string url = text("url");
  if (const std::string tail = "/chat/completions"; url.ends_with(tail)) url.resize(url.size() - tail.size());
  e.Base = {url, at + "的 url"};
  e.Key = {text("apiKey"), at + "的 apiKey"};
  e.Ours = true;
  return e;
}

}  // namespace orvel
