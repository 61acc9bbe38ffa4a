// Grok Build: no provider table, so every chat model of the station gets its own
// model table with the address and key; the default goes into `[models]`. Edited
// line by line like Kimi Code's file.
#include <optional>

#include "clients/grok.h"
#include "formats/parse_once.h"
#include "formats/jsonc.h"
#include "formats/toml.h"
#include "formats/toml_values.h"
#include "locations/locations.h"
#include "platform/platform.h"
#include "clients/kimi.h"
#include "writers/orvel.h"
#include "writers/writers.h"

namespace orvel {

Result<FileMap> buildGrok(const std::string& home, const Params& p) {
  const std::string path = platform::join(grokHome(home), "config.toml");
  const auto [models, model] = agentModels(p);

  std::string text = readText(path);
  // A file Grok Build cannot read is refused as it is, so the lines named are the user's.
  if (auto st = tomlParses(text); !st) return wrapError(path + " 不是合法 TOML", st.error());
  // `models` and the `model` tables only as header tables: any other spelling cannot
  // be edited line by line without Grok Build refusing or misreading the file.
  if (auto st = tomlCheckEditable(text, path, {"models", "model"}, {}); !st) return st.error();
  text = tomlSetSection(text, "models", {{"default", tomlQuote(std::string(kProviderID) + "/" + model)}});
  text = tomlRemoveSections(text, [](std::string_view name) { return isOrvelModelTable("model", name); });
  TomlSections tables;
  for (const std::string& m : models)
    tables.push_back({orvelModelTable("model", m),
                      {{"model", tomlQuote(m)},
                       {"base_url", tomlQuote(p.openaiBase())},
                       {"name", tomlQuote(m)},
                       {"api_key", tomlQuote(p.Key)},
                       {"api_backend", tomlQuote("chat_completions")},
                       {"context_window", std::to_string(kimiContext(p, m))}}});
  text = tomlSetSections(text, tables);
  return FileMap{{path, std::move(text)}};
}

// What Grok Build will use. It cannot be run here; the rules follow its public
// documentation (docs.x.ai, Build › Settings and its reference; the configuration
// page of its user guide):
// - The model: GROK_DEFAULT_MODEL when set (the session default, like -m), else
//   `default` of `[models]`, taken from the GROK_CONFIG / GROK_CONFIG_PATH overlay
//   when that sets it, else from config.toml in GROK_HOME (default ~/.grok).
// - That name picks the table `[model."<name>"]` (the overlay's keys over the file's):
//   `base_url` is the address, `api_key` the key, or the variable that `env_key`
//   names; `model` is the model sent. A name without a table is one of xAI's own
//   models, sent to xAI.
// managed_config.toml lies below config.toml (the write sets every key it would
// decide); requirements.toml and MDM pin organisation policy and are not read here.
Effective grokUses(const std::string& home) {
  Effective e;
  const std::string path = platform::join(grokHome(home), "config.toml");
  auto env = [](const std::string& name) {
    std::optional<std::string> v = platform::getEnv(name);
    return v ? trimSpace(*v) : std::string();
  };
  auto text = [](const Json* o, const char* key) {
    if (!o || !o->is_object()) return std::string();
    const auto it = o->find(key);
    return it != o->end() && it->is_string() ? trimSpace(it->get<std::string>()) : std::string();
  };
  auto at = [](const Json* o, const std::string& key) -> const Json* {
    if (!o || !o->is_object()) return nullptr;
    const auto it = o->find(key);
    return it != o->end() && it->is_object() ? &*it : nullptr;
  };

  const Result<SharedJson> file = tomlToJSONShared(readText(path));
  const Json* config = file && (*file)->is_object() ? file->get() : nullptr;
  // The overlay, where set: inline TOML, or a file.
  Json overlay = Json::object();
  std::string overlayName;
  for (const char* name : {"GROK_CONFIG_PATH", "GROK_CONFIG"}) {
    const std::string v = env(name);
    if (v.empty()) continue;
    Result<Json> parsed = tomlToJSON(std::string(name) == "GROK_CONFIG" ? v : readText(v));
    if (parsed && parsed->is_object()) {
      overlay = std::move(parsed).value();
      overlayName = name;
      break;
    }
  }

  std::string key = env("GROK_DEFAULT_MODEL");
  std::string keyFrom = "环境变量 GROK_DEFAULT_MODEL";
  bool fromEnv = !key.empty();
  if (key.empty()) {
    if (key = text(at(&overlay, "models"), "default"); !key.empty()) {
      keyFrom = "环境变量 " + overlayName + " 里 [models] 的 default";
      fromEnv = true;
    } else {
      key = text(at(config, "models"), "default");
      keyFrom = path + " 里 [models] 的 default";
    }
  }
  if (key.empty()) return e;

  const Json* mine = at(at(config, "model"), key);
  const Json* over = at(at(&overlay, "model"), key);
  const std::string table = "[model." + tomlQuote(key) + "]";
  auto setting = [&](const char* name, Setting& out) {
    if (std::string v = text(over, name); !v.empty()) {
      out = {v, "环境变量 " + overlayName + " 里 " + table + " 的 " + name};
      return true;
    }
    out = {text(mine, name), path + " 里 " + table + " 的 " + name};
    return false;
  };
  if (!mine && !over) {
    // One of xAI's own models.
    e.Base = {"https://api.x.ai/v1", keyFrom};
    e.Model = {key, keyFrom};
    return e;
  }
  bool overridden = setting("base_url", e.Base);
  overridden = setting("model", e.Model) || overridden;
  Setting keyEnv;
  overridden = setting("env_key", keyEnv) || overridden;
  if (!keyEnv.Value.empty()) {
    e.Key = {env(keyEnv.Value), "环境变量 " + keyEnv.Value + "（" + keyEnv.From + "）"};
    overridden = true;
  } else {
    overridden = setting("api_key", e.Key) || overridden;
  }
  if (fromEnv) e.Model.From = keyFrom;
  e.Ours = !fromEnv && !overridden && key.starts_with(std::string(kProviderID) + "/");
  return e;
}

}  // namespace orvel
