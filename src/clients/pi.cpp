// Pi: the station as provider "orvel" in models.json, and as the default provider and
// model in settings.json.
#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clients/pi.h"
#include "formats/jsonc.h"
#include "formats/trailing_commas.h"
#include "locations/locations.h"
#include "platform/platform.h"
#include "writers/orvel.h"
#include "writers/writers.h"

namespace orvel {

namespace {

// One model entry: Pi reads these keys; a model the catalogue does not list gets its
// name only and Pi's own defaults.
Json piModel(const std::string& id, const Params& p) {
  Json entry = {{"id", id}, {"name", id}};
  if (const std::optional<catalogItem> item = p.itemOf(id)) {
    if (item->SupportsReasoning) entry["reasoning"] = *item->SupportsReasoning;
    if (item->SupportsImages.value_or(false)) entry["input"] = Json::array({"text", "image"});
    if (intOf(item->ContextLength) > 0) entry["contextWindow"] = *item->ContextLength;
    if (item->OutCap() > 0) entry["maxTokens"] = item->OutCap();
  }
  return entry;
}

std::string lowered(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

// Headers that carry a key: any of them would go with every request in place of ours.
bool keyHeader(const std::string& name) {
  const std::string n = lowered(name);
  return n == "authorization" || n == "x-api-key" || n == "api-key";
}

// A minimal glob of Pi's model patterns: "*" any run, "?" one character, letter case
// ignored. Character classes are not read; a pattern with one is not taken as ours.
bool globMatch(std::string_view pattern, std::string_view text) {
  if (pattern.find('[') != std::string_view::npos) return false;
  auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // The usual one-pass match with a single backtrack point: linear in practice and
  // never worse than the product of the lengths.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && low(pattern[p]) == low(text[t])))) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Whether Pi's enabledModels keeps "orvel/<model>" in scope: an exact entry of it, or
// a glob that matches it or the bare model id. Plain words are matched loosely by Pi
// and may pick another provider's model of that name, so they do not count.
bool inScope(const Json& patterns, const std::string& model) {
  const std::string full = std::string(kProviderID) + "/" + model;
  for (const Json& p : patterns) {
    if (!p.is_string()) continue;
    std::string pattern = p.get<std::string>();
    const bool glob = pattern.find_first_of("*?[") != std::string::npos;
    if (!glob) {
      if (lowered(pattern) == lowered(full)) return true;
      continue;
    }
    // A thinking level after the last ":" is not part of the pattern.
    if (const std::size_t colon = pattern.rfind(':'); colon != std::string::npos) {
      static const char* levels[] = {"off", "minimal", "low", "medium", "high", "xhigh"};
      const std::string suffix = pattern.substr(colon + 1);
      if (std::any_of(std::begin(levels), std::end(levels), [&](const char* l) { return suffix == l; }))
        pattern.resize(colon);
    }
    if (globMatch(pattern, full) || globMatch(pattern, model)) return true;
  }
  return false;
}

// models.json as Pi reads it: "//" comments and trailing commas taken out, then plain
// JSON ("stripJsonComments" in core/model-registry.js); a block comment is an error
// to Pi. Null when Pi could not read it.
SharedJson readModelsJSON(const std::string& path) {
  const std::string text = readText(path);
  bool block = false;
  const std::string plain = walkJSONC(withoutTrailingCommas(text), [&](const std::string& c) { block = block || c.starts_with("/*"); });
  if (block) return nullptr;
  Result<SharedJson> doc = parseJSONShared(plain);
  return doc && (*doc)->is_object() ? *doc : nullptr;
}

}  // namespace

Result<FileMap> buildPi(const std::string& home, const Params& p) {
  const std::string dir = piHome(home);
  const std::string modelsPath = platform::join(dir, "models.json");
  const std::string settingsPath = platform::join(dir, "settings.json");

  // Pi runs an apiKey that begins with "!" as a shell command.
  if (p.Key.starts_with("!")) return Error{"API Key 以 ! 开头，Pi 会把它当作命令来执行，不能写入"};

  // Pi reads trailing commas in models.json (not in settings.json), so the writer does too.
  Result<Json> modelsDoc = parseJSONObject(withoutTrailingCommas(readText(modelsPath)), "Pi models.json");
  if (!modelsDoc) return modelsDoc.error();
  Json& providers = ensureObject(*modelsDoc, {"providers"});
  // Keys the user added to our provider stay, but not a header carrying a key: Pi
  // sends it with every request, over the key written here. The model list is ours.
  Json& provider = ensureObject(providers, {kProviderID});
  if (auto h = provider.find("headers"); h != provider.end()) {
    if (h->is_object())
      for (auto it = h->begin(); it != h->end();) it = keyHeader(it.key()) ? h->erase(it) : std::next(it);
    if (!h->is_object() || h->empty()) provider.erase(h);
  }
  // So does a model's own header under modelOverrides.
  if (auto o = provider.find("modelOverrides"); o != provider.end() && o->is_object())
    for (auto& [id, entry] : o->items())
      if (auto h = entry.find("headers"); entry.is_object() && h != entry.end() && h->is_object())
        for (auto it = h->begin(); it != h->end();) it = keyHeader(it.key()) ? h->erase(it) : std::next(it);
  provider["name"] = "Orvel 中转站";
  provider["baseUrl"] = p.openaiBase();
  provider["api"] = "openai-completions";
  provider["apiKey"] = p.Key;
  const auto [models, model] = agentModels(p);
  Json entries = Json::array();
  for (const std::string& id : models) entries.push_back(piModel(id, p));
  provider["models"] = std::move(entries);

  Result<Json> settings = parseJSONObject(readText(settingsPath), "Pi settings.json");
  if (!settings) return settings.error();
  (*settings)["defaultProvider"] = kProviderID;
  (*settings)["defaultModel"] = model;
  // With a scoped model list Pi starts on its first model unless the default is in
  // it: ours joins the list the user keeps.
  if (auto it = settings->find("enabledModels"); it != settings->end() && it->is_array() && !it->empty() &&
      !inScope(*it, model))
    it->push_back(std::string(kProviderID) + "/" + model);

  return FileMap{{modelsPath, renderJSON(*modelsDoc)}, {settingsPath, renderJSON(*settings)}};
}

// What Pi will use, from its published package (@mariozechner/pi-coding-agent 0.73.1:
// docs/settings.md, docs/models.md, dist/main.js, core/model-registry.js,
// core/auth-storage.js):
// - settings.json in piHome: defaultProvider and defaultModel. A non-empty
//   enabledModels scopes the models: when the default is not among them Pi starts on
//   the first of them. A project's .pi/settings.json is per folder and not read here.
// - models.json in piHome: the provider's baseUrl; its key is auth.json's entry for the
//   provider first (an "api_key" credential), then the provider's apiKey. A header
//   Authorization (or x-api-key) among the provider's headers replaces the key sent.
Effective piUses(const std::string& home) {
  const std::string dir = piHome(home);
  const std::string modelsPath = platform::join(dir, "models.json");
  const std::string settingsPath = platform::join(dir, "settings.json");
  const std::string authPath = platform::join(dir, "auth.json");
  const SharedJson settingsDoc = readJSON(settingsPath);
  const Json& settings = jsonObjectOrEmpty(settingsDoc);
  const SharedJson modelsDoc = readModelsJSON(modelsPath);
  const Json& models = jsonObjectOrEmpty(modelsDoc);
  auto text = [](const Json& o, const char* k) {
    const auto it = o.find(k);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
  };

  Effective e;
  const std::string provider = text(settings, "defaultProvider");
  const std::string model = text(settings, "defaultModel");
  e.Model = {model, settingsPath + " 里的 defaultModel"};
  if (provider != kProviderID) {
    e.Base = {provider, settingsPath + " 里的 defaultProvider"};
    return e;
  }
  if (const auto it = settings.find("enabledModels");
      it != settings.end() && it->is_array() && !it->empty() && !inScope(*it, model))
    e.Model = {"-", settingsPath + " 里的 enabledModels"};
  const bool scoped = e.Model.Value == "-";

  const Json* prov = nullptr;
  if (const auto ps = models.find("providers"); ps != models.end() && ps->is_object())
    if (const auto it = ps->find(kProviderID); it != ps->end() && it->is_object()) prov = &*it;
  if (!prov) return e;
  e.Base = {text(*prov, "baseUrl"), modelsPath + " 里的 providers.orvel.baseUrl"};
  std::string key = text(*prov, "apiKey");
  // A value naming a variable that is set stands for that variable's value.
  if (!key.empty())
    if (auto v = platform::getEnv(key); v && !v->empty()) key = *v;
  e.Key = {key, modelsPath + " 里的 providers.orvel.apiKey"};
  bool ours = !scoped;
  if (const SharedJson auth = readJSON(authPath)) {
    if (const auto it = auth->find(kProviderID); it != auth->end() && it->is_object()) {
      const std::string type = text(*it, "type");
      if (type == "api_key" || type == "oauth") {
        e.Key = {type == "api_key" ? text(*it, "key") : "oauth", authPath + " 里的 orvel"};
        ours = false;
      }
    }
  }
  if (const auto h = prov->find("headers"); h != prov->end() && h->is_object())
    for (const auto& [name, value] : h->items())
      if (keyHeader(name)) {
        std::string v = value.is_string() ? value.get<std::string>() : "";
        if (lowered(v).rfind("bearer ", 0) == 0) v = v.substr(7);
        e.Key = {v, modelsPath + " 里的 providers.orvel.headers." + name};
        ours = false;
      }
  // A model's own headers go over the provider's.
  if (const auto o = prov->find("modelOverrides"); o != prov->end() && o->is_object())
    if (const auto m = o->find(model); m != o->end() && m->is_object())
      if (const auto h = m->find("headers"); h != m->end() && h->is_object())
        for (const auto& [name, value] : h->items())
          if (keyHeader(name)) {
            std::string v = value.is_string() ? value.get<std::string>() : "";
            if (lowered(v).rfind("bearer ", 0) == 0) v = v.substr(7);
            e.Key = {v, modelsPath + " 里的 providers.orvel.modelOverrides." + model + ".headers." + name};
            ours = false;
          }
  e.Ours = ours;
  return e;
}

}  // namespace orvel
