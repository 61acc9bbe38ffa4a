// Grok Build: no provider table, so every chat model of the station gets its own
// model table with the address and key; the default goes into `[models]`. Edited
// line by line like Kimi Code's file.
#include <optional>
#include <string>
#include <vector>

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
  // Only `default` is ours: web_search, default_reasoning_effort, temperature and the
  // other keys of the user's `[models]` stay as they were.
  text = tomlSetInSection(text, "models", "default", tomlQuote(std::string(kProviderID) + "/" + model));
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

namespace {

// One configuration layer Grok Build merges, lowest first.
struct GrokLayer {
  std::string from;     // the file, or "环境变量 GROK_CONFIG"
  Json doc;             // an object
  bool pins = false;    // requirements: wins over the environment too
};

std::string trimmedEnv(const std::string& name) {
  std::optional<std::string> v = platform::getEnv(name);
  return v ? trimSpace(*v) : std::string();
}

const Json* objectAt(const Json* o, const std::string& key) {
  if (!o || !o->is_object()) return nullptr;
  const auto it = o->find(key);
  return it != o->end() && it->is_object() ? &*it : nullptr;
}

std::string textAt(const Json* o, const char* key) {
  if (!o || !o->is_object()) return std::string();
  const auto it = o->find(key);
  return it != o->end() && it->is_string() ? trimSpace(it->get<std::string>()) : std::string();
}

std::string lowerASCII(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

// A header that carries a credential: by its name, as Grok Build sends it verbatim.
bool credentialHeader(const std::string& header) {
  const std::string name = lowerASCII(header);
  for (const char* part : {"authorization", "api-key", "api_key", "apikey", "token", "secret", "cookie"})
    if (name.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace

// What Grok Build will use. It cannot be run here; the rules follow its public
// documentation (docs.x.ai, Build › Settings and its reference; the user guide in the
// CLI's repository, docs/user-guide: 05-configuration.md "Precedence" and "Injecting
// config with GROK_CONFIG", 11-custom-models.md "Credential Resolution" and "Global
// Default Headers"):
// - Layers, merged lowest first: /etc/grok/managed_config.toml, then
//   $GROK_HOME/managed_config.toml; $GROK_HOME/config.toml (GROK_HOME, default ~/.grok);
//   the overlay; then requirements.toml ($GROK_HOME's, then /etc/grok's), whose pins hold
//   against the environment too. A project's .grok/config.toml only gives MCP servers,
//   plugins and permissions.
// - The overlay: GROK_CONFIG, an inline JSON object, wins over GROK_CONFIG_PATH, a file
//   read as JSON for ".json" and TOML otherwise; an empty or malformed GROK_CONFIG
//   falls through to GROK_CONFIG_PATH. Only `models` of it matters here: its allowlist
//   drops every `[model.*]` table.
// - The model: GROK_DEFAULT_MODEL when set (unless a requirements file pins `default`),
//   else `default` of the merged `[models]`. That name picks the merged table
//   `[model."<name>"]`: `base_url` is the address, `model` the model sent. A name
//   without a table is one of xAI's own models, sent to xAI.
// - The key, in Grok Build's order: the table's `api_key`; the first set variable that
//   `env_key` names (a name or a list); the signed-in session (auth.json in GROK_HOME);
//   XAI_API_KEY (or GROK_CODE_XAI_API_KEY).
// - Headers: `extra_headers` of the merged `[models]` go with every model's requests
//   (a model's own entry wins key by key); one that carries a credential is sent beside
//   the key.
Effective grokUses(const std::string& home) {
  Effective e;
  const std::string dir = grokHome(home);
  const std::string path = platform::join(dir, "config.toml");
  std::vector<GrokLayer> layers;
  auto addFile = [&](const std::string& file, bool pins) {
    const Result<SharedJson> doc = tomlToJSONShared(readText(file));
    if (doc && (*doc)->is_object()) layers.push_back({file, **doc, pins});
  };
#ifndef _WIN32
  addFile("/etc/grok/managed_config.toml", false);
#endif
  addFile(platform::join(dir, "managed_config.toml"), false);
  addFile(path, false);
  // The overlay: only its `models` table is kept.
  auto overlayOf = [](const Result<Json>& parsed, std::string from) -> std::optional<GrokLayer> {
    if (!parsed || !parsed->is_object()) return std::nullopt;
    Json kept = Json::object();
    if (const Json* models = objectAt(&*parsed, "models")) kept["models"] = *models;
    return GrokLayer{std::move(from), std::move(kept), false};
  };
  std::optional<GrokLayer> overlay;
  if (const std::string inline_ = trimmedEnv("GROK_CONFIG"); !inline_.empty())
    overlay = overlayOf(parseJSON(inline_), "环境变量 GROK_CONFIG");
  if (!overlay)
    if (const std::string file = trimmedEnv("GROK_CONFIG_PATH"); !file.empty()) {
      const std::string text = readText(file);
      const bool json = platform::extension(file) == ".json" || platform::extension(file) == ".JSON";
      overlay = overlayOf(json ? parseJSON(text) : tomlToJSON(text), "环境变量 GROK_CONFIG_PATH 所指的 " + file);
    }
  if (overlay) layers.push_back(std::move(*overlay));
  addFile(platform::join(dir, "requirements.toml"), true);
#ifndef _WIN32
  addFile("/etc/grok/requirements.toml", true);
#endif

  // The last layer that sets `key` of the table at `table` (`model` tables by name).
  struct Found {
    std::string value;
    const GrokLayer* layer = nullptr;
  };
  auto last = [&](const std::string& section, const std::string& name, const char* key) {
    Found f;
    for (const GrokLayer& l : layers) {
      const Json* t = name.empty() ? objectAt(&l.doc, section) : objectAt(objectAt(&l.doc, section), name);
      if (std::string v = textAt(t, key); !v.empty()) f = {v, &l};
    }
    return f;
  };

  Found chosen = last("models", "", "default");
  std::string chosenFrom = chosen.layer ? chosen.layer->from + " 里 [models] 的 default" : "";
  if (const std::string v = trimmedEnv("GROK_DEFAULT_MODEL"); !v.empty() && !(chosen.layer && chosen.layer->pins)) {
    chosen = {v, nullptr};
    chosenFrom = "环境变量 GROK_DEFAULT_MODEL";
  }
  const std::string& key = chosen.value;
  if (key.empty()) return e;
  const GrokLayer* config = nullptr;
  for (const GrokLayer& l : layers)
    if (l.from == path) config = &l;

  // Headers of `[models]` go along with every model's requests.
  std::vector<std::string> ownHeaders;
  for (const GrokLayer& l : layers)
    if (const Json* h = objectAt(objectAt(objectAt(&l.doc, "model"), key), "extra_headers"))
      for (const auto& [name, value] : h->items()) ownHeaders.push_back(name);
  for (const GrokLayer& l : layers)
    if (const Json* h = objectAt(objectAt(&l.doc, "models"), "extra_headers"))
      for (const auto& [name, value] : h->items()) {
        if (!credentialHeader(name)) continue;
        bool replaced = false;
        for (const std::string& own : ownHeaders)
          replaced = replaced || lowerASCII(own) == lowerASCII(name);
        if (!replaced) e.AlsoSends.push_back(credentialIn(l.from, "[models] 的 extra_headers." + name,
                                                         l.from + " 里 [models] 的 extra_headers." + name));
      }

  bool hasTable = false;
  for (const GrokLayer& l : layers) hasTable = hasTable || objectAt(objectAt(&l.doc, "model"), key);
  if (!hasTable) {
    // One of xAI's own models.
    e.Base = {"https://api.x.ai/v1", chosenFrom};
    e.Model = {key, chosenFrom};
    return e;
  }
  const std::string table = "[model." + tomlQuote(key) + "]";
  bool elsewhere = false;  // a setting that comes from a layer other than config.toml
  auto setting = [&](const char* name, Setting& out) {
    const Found f = last("model", key, name);
    out = {f.value, (f.layer ? f.layer->from : path) + " 里 " + table + " 的 " + name};
    if (f.layer && f.layer != config) elsewhere = true;
  };
  setting("base_url", e.Base);
  setting("model", e.Model);
  setting("api_key", e.Key);
  if (e.Key.Value.empty()) {
    elsewhere = true;
    // env_key: a name or a list of names, the first set one wins.
    const Json* names = nullptr;
    std::string namesFrom;
    for (const GrokLayer& l : layers)
      if (const Json* t = objectAt(objectAt(&l.doc, "model"), key); t && t->contains("env_key")) {
        names = &(*t)["env_key"];
        namesFrom = l.from + " 里 " + table + " 的 env_key";
      }
    std::vector<std::string> list;
    if (names && names->is_string()) list.push_back(names->get<std::string>());
    if (names && names->is_array())
      for (const Json& n : *names)
        if (n.is_string()) list.push_back(n.get<std::string>());
    for (const std::string& n : list)
      if (std::string v = trimmedEnv(n); !v.empty()) {
        e.Key = {v, "环境变量 " + n + "（" + namesFrom + "）"};
        break;
      }
    if (e.Key.Value.empty() && list.empty() && platform::fileExists(platform::join(dir, "auth.json")))
      e.Key = {"-", platform::join(dir, "auth.json") + " 里 Grok Build 登录的会话"};
    for (const char* n : {"XAI_API_KEY", "GROK_CODE_XAI_API_KEY"})
      if (std::string v = trimmedEnv(n); e.Key.Value.empty() && !v.empty()) e.Key = {v, std::string("环境变量 ") + n};
  }
  if (!chosen.layer || chosen.layer != config) e.Model.From = chosenFrom;
  e.Ours = chosen.layer == config && !elsewhere && key.starts_with(std::string(kProviderID) + "/");
  return e;
}

}  // namespace orvel
