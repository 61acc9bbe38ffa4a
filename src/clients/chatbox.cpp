// Chatbox: the station is one custom provider of the OpenAI kind in config.json, its
// settings are that provider's member of `providers`, and its default model becomes
// Chatbox's default chat model.
#include "clients/chatbox.h"

#include <optional>

#include "formats/jsonc.h"
#include "locations/locations.h"
#include "platform/platform.h"
#include "writers/writers.h"

namespace orvel {

namespace {

// The settings format this writer knows; a new file starts at it.
constexpr int kSettingsVersion = 6;

bool ours(const Json& provider) {
  if (!provider.is_object()) return false;
  const auto id = provider.find("id");
  return id != provider.end() && id->is_string() &&
         id->get_ref<const std::string&>() == kChatboxProviderID;
}

}  // namespace

Json chatboxModelEntry(const std::string& model, const Params& p) {
  Json entry = {{"modelId", model}};
  const std::optional<catalogItem> item = p.itemOf(model);
  if (!item) return entry;
  // Media models answer through chat as well; the nickname tells the user so.
  if (item->IsMedia()) entry["nickname"] = model + "（生成类 · 走 chat 出片）";
  if (intOf(item->ContextLength) > 0) entry["contextWindow"] = *item->ContextLength;
  if (item->OutCap() > 0) entry["maxOutput"] = item->OutCap();
  Json capabilities = Json::array();
  if (item->SupportsImages.value_or(false)) capabilities.push_back("vision");
  if (item->SupportsReasoning.value_or(false)) capabilities.push_back("reasoning");
  if (item->SupportsToolCall.value_or(false)) capabilities.push_back("tool_use");
  if (!capabilities.empty()) entry["capabilities"] = std::move(capabilities);
  return entry;
}

Result<FileMap> buildChatbox(const std::string& home, const Params& p) {
  const std::string path = platform::join(chatboxDataDir(home), "config.json");
  Result<Json> parsed = parseJSONObject(readText(path), "Chatbox config.json");
  if (!parsed) return parsed.error();
  Json root = std::move(parsed).value();

  Json& settings = ensureObject(root, {"settings"});
  // Settings of an older Chatbox are migrated by Chatbox itself on its next start;
  // writing the new shape into the old one would break that migration.
  const auto version = settings.find("__version");
  if (version == settings.end() || version->is_null()) {
    if (!settings.empty())
      return Error{"Chatbox 配置是老格式（settings 里没有 __version）：请先启动一次最新版 Chatbox "
                   "让它完成迁移，再回来写入"};
    settings["__version"] = kSettingsVersion;
  }

  Json providers = Json::array();
  if (const auto it = settings.find("customProviders"); it != settings.end() && it->is_array())
    for (const Json& provider : *it)
      if (!ours(provider)) providers.push_back(provider);
  providers.push_back({{"id", kChatboxProviderID},
                       {"name", "Orvel 中转站"},
                       {"type", "openai"},
                       {"isCustom", true}});
  settings["customProviders"] = std::move(providers);

  Json models = Json::array();
  for (const std::string& id : orderedModels(p)) models.push_back(chatboxModelEntry(id, p));
  ensureObject(settings, {"providers"})[kChatboxProviderID] = {
      {"apiHost", p.openaiBase()},
      {"apiPath", "/chat/completions"},
      {"apiKey", p.Key},
      {"models", std::move(models)},
      {"useProxy", false},
  };
  settings["defaultChatModel"] = {{"provider", kChatboxProviderID}, {"model", agentModels(p).second}};

  return FileMap{{path, renderJSON(root)}};
}

namespace {

// A text member of an object, or "" (also when `o` is no object).
std::string chatboxText(const Json* o, const char* key) {
  if (!o || !o->is_object()) return "";
  const auto it = o->find(key);
  return it != o->end() && it->is_string() ? it->get<std::string>() : std::string();
}

const Json* chatboxAt(const Json* o, const char* key) {
  if (!o || !o->is_object()) return nullptr;
  const auto it = o->find(key);
  return it != o->end() ? &*it : nullptr;
}

}  // namespace

// What Chatbox will use. It cannot be run here; the rules follow its documentation and
// its settings format (config.json, settings format 6): `settings.defaultChatModel`
// names the provider and model of a new chat; a custom provider is declared in
// `settings.customProviders` (the first with that id) and its connection is the
// provider's member of `settings.providers`: `apiHost` (with `apiPath`) and `apiKey`.
// A provider that is not a custom one is one of Chatbox's built-in services.
// Sources: config.json of its data folder (chatboxDataDirs: the app's folder under the
// per-user application data, xyz.chatboxapp.* and Chatbox); a chat's own model, set in
// that chat, applies to that chat only and is not read; the app keeps no other file of
// addresses or keys.
Effective chatboxUses(const std::string& home) {
  Effective e;
  const std::string path = platform::join(chatboxDataDir(home), "config.json");
  const SharedJson doc = readJSON(path);
  const Json* settings = doc ? chatboxAt(&*doc, "settings") : nullptr;
  const Json* choice = chatboxAt(settings, "defaultChatModel");
  const std::string provider = chatboxText(choice, "provider");
  const std::string from = path + " 里 settings 的 defaultChatModel";
  e.Model = {chatboxText(choice, "model"), from};
  if (provider.empty()) return e;

  bool declared = false;
  if (const Json* list = chatboxAt(settings, "customProviders"); list && list->is_array())
    for (const Json& p : *list)
      if (chatboxText(&p, "id") == provider) {
        declared = true;
        break;
      }
  if (!declared) {
    e.Base = {"Chatbox 自带的服务 " + provider, from};
    return e;
  }
  const Json* member = chatboxAt(chatboxAt(settings, "providers"), provider.c_str());
  const std::string where = path + " 里 settings.providers 的 " + provider;
  const std::string apiPath = chatboxText(member, "apiPath");
  // Chatbox sends to apiHost followed by apiPath: any other path is not the station's.
  std::string host = chatboxText(member, "apiHost");
  if (!apiPath.empty() && apiPath != "/chat/completions") host += apiPath;
  e.Base = {host, where + " 的 apiHost"};
  e.Key = {chatboxText(member, "apiKey"), where + " 的 apiKey"};
  e.Ours = provider == kChatboxProviderID && (apiPath.empty() || apiPath == "/chat/completions");
  return e;
}

}  // namespace orvel
