// Qwen Code: OpenAI-style login, one `openai` model provider per station model naming
// the variable that holds the key, and the key itself in the .env beside settings.json
// and in the settings' own `env`.
#include <string>
#include <vector>

#include "formats/dotenv.h"
#include "formats/jsonc.h"
#include "locations/locations.h"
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
  ensureObject(settings, {"model"})["name"] = agentModels(p).second;

  Json& providers = ensureObject(settings, {"modelProviders"});
  Json list = Json::array();
  if (const auto it = providers.find("openai"); it != providers.end() && it->is_array())
    for (const Json& entry : *it)
      if (!isOurs(entry)) list.push_back(entry);
  for (const std::string& id : orderedModels(p)) {
    const std::optional<catalogItem> item = p.itemOf(id);
    list.push_back(Json{{"id", id},
                        {"name", item && item->IsMedia() ? id + kMediaSuffix : id},
                        {"baseUrl", p.openaiBase()},
                        {"envKey", kKeyVariable},
                        {"wireApi", "chat-completions"}});
  }
  providers["openai"] = std::move(list);

  return FileMap{{settingsPath, renderJSON(settings)},
                 {envPath, envWithKV(readText(envPath), kKeyVariable, p.Key)}};
}

}  // namespace orvel
