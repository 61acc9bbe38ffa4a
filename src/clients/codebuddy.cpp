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

// The settings files, the winner first: the user's local file, then settings.json.
struct SettingsLayer {
  std::string path;
  SharedJson doc;
};

// A variable CodeBuddy reads: the settings' `env` is laid over the process's
// environment for every session, so it wins there.
Setting codebuddyVariable(const std::vector<SettingsLayer>& layers, const std::string& name) {
  for (const SettingsLayer& l : layers)
    if (const auto env = l.doc->find("env"); env != l.doc->end() && env->is_object())
      if (const auto v = env->find(name); v != env->end() && v->is_string() && !trimSpace(v->get<std::string>()).empty())
        return {trimSpace(v->get<std::string>()), l.path + " 里 env 的 " + name};
  if (std::optional<std::string> v = platform::getEnv(name); v && !trimSpace(*v).empty())
    return {trimSpace(*v), "环境变量 " + name};
  return {};
}

// The place of such a variable, as a credential that would go along.
Credential codebuddyCredential(const std::vector<SettingsLayer>& layers, const std::string& name,
                               const std::string& what, std::string from) {
  for (const SettingsLayer& l : layers)
    if (const auto env = l.doc->find("env"); env != l.doc->end() && env->is_object())
      if (const auto v = env->find(name); v != env->end() && v->is_string() && !trimSpace(v->get<std::string>()).empty())
        return {"env." + name + what, l.path, std::move(from)};
  return {"环境变量 " + name + what, "", std::move(from)};
}

std::string textOf(const Json& o, const char* key) {
  const auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A header whose value is a credential. Authorization and x-api-key are not sent as
// the user wrote them: the entry's key replaces both.
bool credentialHeader(std::string name) {
  name = trimSpace(name);
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (name == "authorization" || name == "x-api-key") return false;
  for (const char* word : {"key", "token", "secret", "auth", "cookie", "pass", "credential", "session"})
    if (name.find(word) != std::string::npos) return true;
  return false;
}

}  // namespace

// What CodeBuddy Code will use. Read from the CLI inside its SDK package
// (@tencent-ai/agent-sdk 0.3.201, cli/dist/codebuddy-headless.js, CodeBuddy Code
// 2.117.0; searchable strings quoted) and tried with it against a fake station:
// - Folder: CODEBUDDY_CONFIG_DIR moves ~/.codebuddy ("getHomeDir"); for models.json
//   WORKBUDDY_CONFIG_DIR wins over it ("getUserConfigPath").
// - Settings: ~/.codebuddy/settings.local.json over settings.json ("settings.local.json");
//   a project's .codebuddy folder is per folder and not read here (started in the home
//   it is this folder). Their `env` is laid over the process environment (tried).
// - The model: --model, else CODEBUDDY_MODEL (tried: it wins over `model`), else
//   settings' `model`.
// - models.json ("getModelsPath", "readModelsJson"): an object's `models` define custom
//   models by `id`, sent to the entry's `url` with the entry's `apiKey` as both
//   Authorization and x-api-key; a non-empty `availableModels` is the whole list. Two
//   entries with the model's id are not told apart here: any other entry for it than
//   ours is taken as the winner.
// - Variables that change nothing for such a model (tried): CODEBUDDY_API_KEY,
//   CODEBUDDY_AUTH_TOKEN and CODEBUDDY_BASE_URL do not replace the entry's key or
//   address; apiKeyHelper is not run for it.
// - Sent along: every line of CODEBUDDY_CUSTOM_HEADERS but Authorization and
//   x-api-key, which the entry's key replaces (tried); and the last eight characters of
//   CODEBUDDY_API_KEY, as X-User-Id ("anonymous_${...slice(-8)}", tried), unless
//   ACC_USER_ID names the user.
// A model not defined in models.json is one of CodeBuddy's own, sent to its service.
// Nothing of these is taken out: the variables and headers are the user's for
// CodeBuddy's own service, so a write that would send them along is refused, named.
Effective codebuddyUses(const std::string& home) {
  Effective e;
  const std::string dir = codebuddyHome(home);
  const std::string settingsPath = platform::join(dir, "settings.json");
  const std::string modelsPath = platform::join(dir, "models.json");
  std::vector<SettingsLayer> layers;
  for (const std::string& path : {platform::join(dir, "settings.local.json"), settingsPath})
    if (SharedJson doc = readJSON(path); doc && doc->is_object()) layers.push_back({path, doc});

  if (auto moved = platform::getEnv("WORKBUDDY_CONFIG_DIR"); moved && !trimSpace(*moved).empty() &&
      platform::join(trimSpace(*moved), "models.json") != modelsPath) {
    e.Base = {"", "环境变量 WORKBUDDY_CONFIG_DIR"};
    return e;
  }

  e.Model = codebuddyVariable(layers, "CODEBUDDY_MODEL");
  const bool overridden = !e.Model.Value.empty();
  if (!overridden)
    for (const SettingsLayer& l : layers)
      if (std::string m = trimSpace(textOf(*l.doc, "model")); !m.empty()) {
        e.Model = {m, l.path + " 里的 model"};
        break;
      }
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
  e.Key = {textOf(*entry, "apiKey"), modelsPath + " 里 id 为 " + model + " 的模型条目的 apiKey"};

  if (const Setting h = codebuddyVariable(layers, "CODEBUDDY_CUSTOM_HEADERS"); !h.Value.empty()) {
    std::size_t at = 0;
    while (at <= h.Value.size()) {
      std::size_t end = h.Value.find('\n', at);
      if (end == std::string::npos) end = h.Value.size();
      const std::string line = h.Value.substr(at, end - at);
      at = end + 1;
      if (const std::size_t colon = line.find(':'); colon != std::string::npos && credentialHeader(line.substr(0, colon)))
        e.AlsoSends.push_back(codebuddyCredential(layers, "CODEBUDDY_CUSTOM_HEADERS",
                                                  " 的 " + trimSpace(line.substr(0, colon)) + " 头",
                                                  h.From + " 的 " + trimSpace(line.substr(0, colon)) + " 头"));
    }
  }
  if (const Setting k = codebuddyVariable(layers, "CODEBUDDY_API_KEY"); !k.Value.empty() &&
      codebuddyVariable(layers, "ACC_USER_ID").Value.empty())
    e.AlsoSends.push_back(codebuddyCredential(layers, "CODEBUDDY_API_KEY", "",
                                              k.From + "（它的末 8 位会作为 X-User-Id 请求头发出）"));
  e.Ours = !overridden;
  return e;
}

}  // namespace orvel
