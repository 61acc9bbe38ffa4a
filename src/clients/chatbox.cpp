// Chatbox: the station is one custom provider of the OpenAI kind in config.json, its
// settings are that provider's member of `providers`, and its default model becomes
// Chatbox's default chat model.
#include "clients/chatbox.h"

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

}  // namespace orvel
