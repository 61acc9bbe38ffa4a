// CodeBuddy: one user-defined model per station model in models.json. The user's own
// entries stay; ours (vendor "Orvel") are rebuilt on every write. The chosen model
// becomes `model` in settings.json, where CodeBuddy takes its default from.
#include "clients/codebuddy.h"

#include <optional>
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
  FileMap files{{path, renderJSON(document)}};

  // Without a default of ours CodeBuddy keeps asking its own service; every other
  // setting of the user's stays.
  const std::string settingsPath = platform::join(codebuddyHome(home), "settings.json");
  Result<Json> settings = parseJSONObject(readText(settingsPath), "CodeBuddy settings.json");
  if (!settings) return settings.error();
  (*settings)["model"] = models.front();
  files[settingsPath] = renderJSON(*settings);
  return files;
}

namespace {

// A variable CodeBuddy reads: settings.json's `env` is laid over the process's
// environment for every session, so it wins there.
Setting codebuddyVariable(const Json* settings, const std::string& settingsPath, const std::string& name) {
  if (settings) {
    if (const auto env = settings->find("env"); env != settings->end() && env->is_object()) {
      if (const auto v = env->find(name); v != env->end() && v->is_string() && !trimSpace(v->get<std::string>()).empty())
        return {trimSpace(v->get<std::string>()), settingsPath + " 里 env 的 " + name};
    }
  }
  if (std::optional<std::string> v = platform::getEnv(name); v && !trimSpace(*v).empty())
    return {trimSpace(*v), "环境变量 " + name};
  return {};
}

std::string textOf(const Json& o, const char* key) {
  const auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// What CodeBuddy Code will use. Its published package is not in the registry this
// program is built with, so these rules follow its documentation (CodeBuddy Code's
// settings, environment-variable and models.json pages):
// - The model: CODEBUDDY_MODEL ("override the default agent model"), else `model` of
//   settings.json in the CodeBuddy folder. Variables count from settings.json's `env`
//   (which applies to every session) and from the process.
// - models.json (an object's `models`) defines custom models by `id`; a non-empty
//   `availableModels` is the whole list that can be picked. Two entries with the model's
//   id are not told apart here: any other entry for it than ours is taken as the winner.
// - Address: CODEBUDDY_BASE_URL overrides the endpoint; else the entry's `url` (the
//   full chat-completions address). Key: CODEBUDDY_API_KEY, then settings.json's
//   `apiKeyHelper` (sent as the key on every model request), then an Authorization in
//   CODEBUDDY_CUSTOM_HEADERS, override the entry's `apiKey`.
// A model not defined in models.json is one of CodeBuddy's own, sent to its service.
// Project folders (.codebuddy in a repository) are not read: they depend on where
// CodeBuddy is started.
Effective codebuddyUses(const std::string& home) {
  Effective e;
  const std::string dir = codebuddyHome(home);
  const std::string settingsPath = platform::join(dir, "settings.json");
  const std::string modelsPath = platform::join(dir, "models.json");
  const SharedJson settingsDoc = readJSON(settingsPath);
  const Json* settings = settingsDoc && settingsDoc->is_object() ? &*settingsDoc : nullptr;

  bool overridden = false;
  e.Model = codebuddyVariable(settings, settingsPath, "CODEBUDDY_MODEL");
  if (!e.Model.Value.empty()) overridden = true;
  else if (settings) e.Model = {trimSpace(textOf(*settings, "model")), settingsPath + " 里的 model"};
  if (e.Model.Value.empty()) return e;
  const std::string model = e.Model.Value;

  const SharedJson doc = readJSON(modelsPath);
  const Json* entry = nullptr;
  const Json* foreign = nullptr;
  // Kept alive here: entry and foreign point into it.
  const JsonRefs models = doc && doc->is_object() ? workbuddyModels(*doc) : JsonRefs{};
  for (const Json& m : models) {
    if (textOf(m, "id") != model) continue;
    const bool ours = textOf(m, "vendor") == kVendor;
    if (ours && !entry) entry = &m;
    if (!ours && !foreign) foreign = &m;
  }
  if (foreign) {
    // The user's own entry for the same model: its address and key are not ours.
    e.Base = {textOf(*foreign, "url"), modelsPath + " 里 id 为 " + model + " 的另一个模型条目"};
    e.Key = {textOf(*foreign, "apiKey"), e.Base.From};
    return e;
  }
  if (!entry) {
    e.Base = {"CodeBuddy 自带的模型服务", e.Model.From};
    return e;
  }
  if (const auto it = doc->find("availableModels"); it != doc->end() && it->is_array() && !it->empty()) {
    bool listed = false;
    for (const Json& id : *it) listed = listed || (id.is_string() && id.get<std::string>() == model);
    if (!listed) {
      e.Model = {"", modelsPath + " 里的 availableModels"};
      return e;
    }
  }

  std::string url = textOf(*entry, "url");
  if (const std::string tail = "/chat/completions"; url.ends_with(tail)) url.resize(url.size() - tail.size());
  e.Base = {url, modelsPath + " 里 id 为 " + model + " 的模型条目的 url"};
  if (Setting v = codebuddyVariable(settings, settingsPath, "CODEBUDDY_BASE_URL"); !v.Value.empty()) {
    e.Base = v;
    overridden = true;
  }
  e.Key = {textOf(*entry, "apiKey"), modelsPath + " 里 id 为 " + model + " 的模型条目的 apiKey"};
  if (Setting v = codebuddyVariable(settings, settingsPath, "CODEBUDDY_API_KEY"); !v.Value.empty()) {
    e.Key = v;
    overridden = true;
  } else if (settings && !trimSpace(textOf(*settings, "apiKeyHelper")).empty()) {
    e.Key = {"apiKeyHelper", settingsPath + " 里的 apiKeyHelper"};
    overridden = true;
  } else if (Setting h = codebuddyVariable(settings, settingsPath, "CODEBUDDY_CUSTOM_HEADERS");
             !h.Value.empty()) {
    std::string lower = h.Value;
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower.find("authorization") != std::string::npos || lower.find("x-api-key") != std::string::npos) {
      e.Key = {"CODEBUDDY_CUSTOM_HEADERS", h.From};
      overridden = true;
    }
  }
  e.Ours = !overridden;
  return e;
}

}  // namespace orvel
