// Qwen Code: OpenAI-style login, one `openai` model provider per station model naming
// the variable that holds the key, and the key itself in the .env beside settings.json
// and in the settings' own `env`.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "clients/qwen.h"
#include "formats/dotenv.h"
#include "formats/jsonc.h"
#include "locations/locations.h"
#include "locations/machine.h"
#include "platform/platform.h"
#include "writers/orvel.h"
#include "writers/writers.h"

namespace orvel {

namespace {

// Shown after the name of an image or video model, which answers through chat too.
constexpr char kMediaSuffix[] = "（生成类 · 走 chat 出片）";

bool isOurs(const Json& entry) {
  if (!entry.is_object()) return false;
  const auto it = entry.find("envKey");
  return it != entry.end() && it->is_string() && it->get_ref<const std::string&>() == kKeyVariable;
}

// The .env line is written unquoted, so the key must read back as itself: a line break
// would start a line of its own, and a blank, "#" or a leading quote would change what
// a dotenv reader takes as the value.
bool dotenvSafe(const std::string& key) {
  if (key.empty() || key.front() == '"' || key.front() == '\'' || key.front() == '`') return false;
  for (unsigned char c : key)
    if (c < 0x21 || c == 0x7F || c == '#') return false;
  return true;
}

}  // namespace

Result<FileMap> buildQwen(const std::string& home, const Params& p) {
  const std::string dir = qwenHome(home);
  const std::string settingsPath = platform::join(dir, "settings.json");
  const std::string envPath = platform::join(dir, ".env");

  if (!dotenvSafe(p.Key))
    return Error{"API Key 含有空白、# 或引号等字符，无法原样写进 Qwen Code 的 .env 文件"};

  Result<Json> parsed = parseJSONObject(readText(settingsPath), "Qwen Code settings.json");
  if (!parsed) return parsed.error();
  Json settings = std::move(parsed).value();

  ensureObject(settings, {"security", "auth"})["selectedType"] = "openai";
  // Qwen Code loads only the nearest .env: a project's own .env hides the one in its
  // folder. Its settings' `env` is read in any folder, after the .env, so the key is
  // found either way.
  ensureObject(settings, {"env"})[kKeyVariable] = p.Key;
  Json& model = ensureObject(settings, {"model"});
  model["name"] = agentModels(p).second;
  // Qwen Code takes the provider entry whose id and baseUrl match model.baseUrl before
  // the first entry with the id alone, so a user's entry for the same model id (under
  // another key sorted earlier, say) cannot take the request to another service.
  model["baseUrl"] = p.openaiBase();

  Json& providers = ensureObject(settings, {"modelProviders"});
  // Ours first: Qwen Code takes the first entry of a model id, and a user's entry of
  // the same id with the same address would otherwise win with its own key variable.
  Json list = Json::array();
  for (const std::string& id : orderedModels(p)) {
    const std::optional<catalogItem> item = p.itemOf(id);
    list.push_back(Json{{"id", id},
                        {"name", item && item->IsMedia() ? id + kMediaSuffix : id},
                        {"baseUrl", p.openaiBase()},
                        {"envKey", kKeyVariable},
                        {"wireApi", "chat-completions"}});
  }
  if (const auto it = providers.find("openai"); it != providers.end() && it->is_array())
    for (const Json& entry : *it)
      if (!isOurs(entry)) list.push_back(entry);
  providers["openai"] = std::move(list);

  return FileMap{{settingsPath, renderJSON(settings)},
                 {envPath, envWithKV(readText(envPath), kKeyVariable, p.Key)}};
}

// What Qwen Code will use, from its published package (@qwen-code/qwen-code 0.24.4;
// file and function names are those of its bundle, under chunks/) and its run here:
// - Settings (loadSettings, chunk-IDS7MSUP getSystemSettingsPath and
//   getSystemDefaultsPath): the system defaults (QWEN_CODE_SYSTEM_DEFAULTS_PATH, else
//   system-defaults.json beside the system file) lose to the user's settings.json
//   under qwenHome; the system file (QWEN_CODE_SYSTEM_SETTINGS_PATH, else
//   C:\ProgramData\qwen-code\settings.json or /etc/qwen-code/settings.json) is merged
//   over both and wins; a layer's modelProviders replaces the others' whole. A
//   project's .qwen/settings.json is per folder and not read here (started in the home,
//   the home's .qwen folder is the user's own).
// - Auth: security.auth.selectedType must be "openai" for these entries to count. A
//   security.auth.enforcedType other than the type in use stops Qwen Code ("The
//   configured auth type is ..., but the current auth type is ...",
//   validateNonInterActiveAuth; the interactive UI refuses the same way).
// - Model: model.name. Entries: every array under modelProviders whose key (or its
//   providerProtocol) is an auth type, in file order, an entry's wireApi
//   "chat-completions" making it "openai". The entry taken is the first whose id and
//   baseUrl equal model.name and model.baseUrl, else the first with the id.
// - Key: the variable the entry's envKey names, else OPENAI_API_KEY, else
//   security.auth.apiKey. Address: the entry's baseUrl, else OPENAI_BASE_URL, else
//   security.auth.baseUrl.
// - Variables: the process environment wins; then qwenHome/.env, ~/.qwen/.env (when
//   QWEN_HOME moves the folder), ~/.env, each filling only what is still unset; then
//   settings' env. A project's .env is per folder and not read here.
// A login type enforced as anything but "openai", in any of these files, is refused,
// named: it is the user's or the machine's own lock.
Effective qwenUses(const std::string& home) {
  const std::string userPath = platform::join(qwenHome(home), "settings.json");
  std::string systemPath;
  if (auto v = platform::getEnv("QWEN_CODE_SYSTEM_SETTINGS_PATH"); v && !v->empty())
    systemPath = *v;
  else
#ifdef _WIN32
    systemPath = machinePath("C:\\ProgramData\\qwen-code\\settings.json");
#else
    systemPath = machinePath("/etc/qwen-code/settings.json");
#endif

  struct Source {
    std::string path;
    SharedJson doc;
    std::vector<std::string> providerOrder;  // modelProviders' keys as the file has them
  };
  std::vector<Source> layers;  // system first: it wins
  std::string defaultsPath;
  if (auto v = platform::getEnv("QWEN_CODE_SYSTEM_DEFAULTS_PATH"); v && !v->empty())
    defaultsPath = *v;
  else
    defaultsPath = platform::join(platform::dirName(systemPath), "system-defaults.json");
  for (const std::string& path : {systemPath, userPath, defaultsPath})
    if (SharedJson doc = readJSON(path))
      layers.push_back({path, doc, keysInTextOrder(stripJSONC(readText(path)), "modelProviders")});
  // The first layer that holds a value at the path, and which file it is.
  auto find = [&](std::initializer_list<const char*> keys) -> std::pair<const Json*, std::string> {
    for (const Source& s : layers) {
      const Json* at = s.doc.get();
      for (const char* k : keys) {
        if (!at->is_object()) { at = nullptr; break; }
        const auto it = at->find(k);
        if (it == at->end() || it->is_null()) { at = nullptr; break; }
        at = &*it;
      }
      if (at) return {at, s.path};
    }
    return {nullptr, userPath};
  };
  auto text = [](const Json* v) { return v && v->is_string() ? v->get<std::string>() : std::string(); };

  // Variables: the process, the .env files, then settings' env.
  std::vector<std::string> envFiles = {platform::join(qwenHome(home), ".env")};
  if (qwenHome(home) != platform::join(home, ".qwen")) envFiles.push_back(platform::join(home, ".qwen", ".env"));
  envFiles.push_back(platform::join(home, ".env"));
  std::vector<std::pair<std::string, std::map<std::string, std::string>>> dotenvs;
  for (const std::string& f : envFiles) dotenvs.push_back({f, dotenvValues(readText(f))});
  auto variable = [&](const std::string& name) -> Setting {
    if (auto v = platform::getEnv(name); v && !v->empty()) return {*v, "环境变量 " + name};
    for (const auto& [file, values] : dotenvs)
      if (auto it = values.find(name); it != values.end() && !it->second.empty())
        return {it->second, file + " 里的 " + name};
    for (const Source& s : layers) {
      const Json& doc = *s.doc;
      if (doc.contains("env") && doc["env"].is_object() && doc["env"].contains(name) &&
          doc["env"][name].is_string() && !doc["env"][name].get<std::string>().empty())
        return {doc["env"][name].get<std::string>(), s.path + " 里的 env." + name};
    }
    return {};
  };

  Effective e;
  const auto [auth, authFile] = find({"security", "auth", "selectedType"});
  if (const auto [enforced, enforcedFile] = find({"security", "auth", "enforcedType"});
      !text(enforced).empty() && text(enforced) != "openai") {
    e.Base = {"", enforcedFile + " 里的 security.auth.enforcedType（强制使用 " + text(enforced) + " 登录）"};
    return e;
  }
  if (text(auth) != "openai") {
    const std::string what = text(auth).empty() ? "未选择 OpenAI 兼容登录" : text(auth);
    e.Base = {what, authFile + " 里的 security.auth.selectedType"};
    return e;
  }
  const auto [nameNode, nameFile] = find({"model", "name"});
  std::string model = text(nameNode);
  for (const std::string prefix = "$runtime|"; model.rfind(prefix, 0) == 0;) {
    const std::size_t a = model.find('|', prefix.size());
    if (a == std::string::npos || a + 1 >= model.size()) break;
    model = model.substr(a + 1);
  }
  const std::string persistedBase = text(find({"model", "baseUrl"}).first);

  const auto [providers, providersFile] = find({"modelProviders"});
  const Json* protocols = find({"providerProtocol"}).first;
  const Json* chosen = nullptr;
  if (!model.empty() && providers && providers->is_object()) {
    // Qwen Code goes through the providers in the order of its file, not of their names.
    std::vector<std::string> order;
    for (const Source& s : layers)
      if (s.path == providersFile) order = s.providerOrder;
    for (const auto& [key, list] : providers->items())
      if (std::find(order.begin(), order.end(), key) == order.end()) order.push_back(key);
    const Json* first = nullptr;
    for (const std::string& key : order) {
      const auto found = providers->find(key);
      if (found == providers->end()) continue;
      const Json& list = *found;
      if (!list.is_array()) continue;
      std::string protocol = key;
      if (protocols && protocols->is_object() && protocols->contains(key)) protocol = text(&(*protocols)[key]);
      for (const Json& entry : list) {
        if (!entry.is_object() || text(entry.contains("id") ? &entry["id"] : nullptr) != model) continue;
        std::string p = protocol;
        if (entry.contains("wireApi")) {
          const std::string wire = text(&entry["wireApi"]);
          if ((p != "openai" && p != "openai-responses") || (wire != "chat-completions" && wire != "responses")) continue;
          p = wire == "responses" ? "openai-responses" : "openai";
        }
        if (p != "openai") continue;
        if (!first) first = &entry;
        if (!persistedBase.empty() && entry.contains("baseUrl") && text(&entry["baseUrl"]) == persistedBase) {
          chosen = &entry;
          break;
        }
      }
      if (chosen) break;
    }
    if (!chosen) chosen = first;
  }

  const std::string from = providersFile + " 里的 modelProviders";
  e.Model = chosen ? Setting{model, from} : Setting{model, nameFile + " 里的 model.name"};
  Setting key;
  const std::string envKey = chosen && chosen->contains("envKey") ? text(&(*chosen)["envKey"]) : "";
  if (!envKey.empty()) key = variable(envKey);
  if (key.Value.empty()) key = variable("OPENAI_API_KEY");
  if (key.Value.empty()) {
    const auto [k, f] = find({"security", "auth", "apiKey"});
    if (!text(k).empty()) key = {text(k), f + " 里的 security.auth.apiKey"};
  }
  // An entry of someone else's that names a variable holding nothing: that entry is
  // what leaves Qwen Code without a key, so it is named.
  if (key.Value.empty() && !envKey.empty() && envKey != kKeyVariable)
    key.From = from + " 里 id 为 " + model + " 的条目（envKey " + envKey + "）";
  e.Key = key;
  const std::string providerBase = chosen && chosen->contains("baseUrl") ? text(&(*chosen)["baseUrl"]) : "";
  if (!providerBase.empty()) {
    e.Base = {providerBase, from};
  } else if (Setting b = variable("OPENAI_BASE_URL"); !b.Value.empty()) {
    e.Base = b;
  } else if (const auto [b2, f] = find({"security", "auth", "baseUrl"}); !text(b2).empty()) {
    e.Base = {text(b2), f + " 里的 security.auth.baseUrl"};
  }
  // No entry of that model id: the model setting is what leaves the station out.
  if (!chosen && e.Base.Value.empty()) e.Base = {model, nameFile + " 里的 model.name"};
  // A user's entry (or the key from anywhere but our variable) is not ours even when
  // it points at the same station.
  e.Ours = chosen && envKey == kKeyVariable && key.From.find(kKeyVariable) != std::string::npos;
  return e;
}

}  // namespace orvel
