// OpenCode: the station is a provider of the OpenAI-compatible package under
// `provider`, and the top-level `model` selects its default. OpenCode reads comments
// in its file, so the user's comments move to the top of the new text.
#include "clients/opencode.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "formats/parse_once.h"
#include "formats/jsonc.h"
#include "platform/platform.h"
#include "locations/locations.h"
#include "writers/orvel.h"
#include "writers/writers.h"

namespace orvel {

Json opencodeModalities(const catalogItem& item) {
  Json input = Json::array({"text"});
  if (item.SupportsImages.value_or(false)) input.push_back("image");
  if (item.SupportsVideo.value_or(false)) input.push_back("video");
  return {{"input", std::move(input)}, {"output", Json::array({"text"})}};
}

Json opencodeModelEntry(const std::string& model, const Params& p) {
  Json entry = {{"name", model}};
  const std::optional<catalogItem> item = p.itemOf(model);
  if (!item) return entry;
  // OpenCode needs both numbers of a limit; half a limit is left out.
  const std::int64_t context = intOf(item->ContextLength);
  const std::int64_t output = item->OutCap();
  if (context > 0 && output > 0) {
    Json limit = {{"context", context}, {"output", output}};
    if (intOf(item->MaxAllowedSize) > 0) limit["input"] = *item->MaxAllowedSize;
    entry["limit"] = std::move(limit);
  }
  entry["modalities"] = opencodeModalities(*item);
  if (item->SupportsReasoning) entry["reasoning"] = *item->SupportsReasoning;
  if (item->SupportsImages.value_or(false)) entry["attachment"] = true;
  if (item->SupportsToolCall) entry["tool_call"] = *item->SupportsToolCall;
  return entry;
}

Result<FileMap> buildOpenCode(const std::string& home, const Params& p) {
  const std::string path = opencodeConfigPath(home);
  const std::string old = readText(path);
  Result<Json> parsed = parseJSONObject(old, "OpenCode opencode.json");
  if (!parsed) return parsed.error();
  Json root = std::move(parsed).value();

  if (!root.contains("$schema")) root["$schema"] = kOpenCodeSchema;
  // An option left from an older hand-made "orvel" that changes where the requests go
  // or what they carry would win over what is written here: a key header, a model
  // whitelist or blacklist, a key variable, another API address. Those go; options of
  // other kinds (a timeout, say) stay.
  Json& prov = ensureObject(root, {"provider", kProviderID});
  for (const char* stale : {"whitelist", "blacklist", "env", "api"}) prov.erase(stale);
  prov["npm"] = "@ai-sdk/openai-compatible";
  prov["name"] = kProviderName;
  Json& options = ensureObject(prov, {"options"});
  options["baseURL"] = p.openaiBase();
  options["apiKey"] = p.Key;
  if (auto h = options.find("headers"); h != options.end()) {
    if (h->is_object()) {
      for (auto it = h->begin(); it != h->end();) {
        std::string lower = it.key();
        for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        it = lower == "authorization" || lower == "api-key" || lower == "x-api-key" ? h->erase(it) : std::next(it);
      }
    }
    if (!h->is_object() || h->empty()) options.erase(h);
  }
  // A provider list of this file that leaves ours out would hide it: the user asked
  // for the station, so ours joins an allow list and leaves a deny list.
  if (auto it = root.find("enabled_providers"); it != root.end() && it->is_array() &&
      std::find(it->begin(), it->end(), Json(kProviderID)) == it->end())
    it->push_back(kProviderID);
  if (auto it = root.find("disabled_providers"); it != root.end() && it->is_array())
    it->erase(std::remove(it->begin(), it->end(), Json(kProviderID)), it->end());

  const auto [models, model] = agentModels(p);
  Json entries = Json::object();
  for (const std::string& id : models) entries[id] = opencodeModelEntry(id, p);
  prov["models"] = std::move(entries);
  root["model"] = std::string(kProviderID) + "/" + model;

  return FileMap{{path, withLeadingComments(old, renderJSON(root))}};
}

namespace {

// One configuration file OpenCode reads, in its order (later wins).
struct Layer {
  std::string source;  // the file, or the variable that holds the text
  SharedJson doc;      // never null
};

const Json* at(const Json& doc, std::initializer_list<const char*> keys) {
  const Json* v = &doc;
  for (const char* k : keys) {
    if (!v->is_object()) return nullptr;
    const auto it = v->find(k);
    if (it == v->end() || it->is_null()) return nullptr;
    v = &*it;
  }
  return v;
}

std::string textOf(const Json* v) { return v && v->is_string() ? v->get<std::string>() : std::string(); }

// OpenCode's parser takes comments and trailing commas, so a file the writer would
// refuse still counts when it is another of the files OpenCode reads.
SharedJson readLenient(std::string_view text) {
  // Most files are plain JSON, read once for every reader of the write's check.
  if (Result<SharedJson> plain = parseJSONShared(text); plain)
    return (*plain)->is_object() ? *plain : nullptr;
  const std::string plain = stripJSONC(text);
  std::string out;
  out.reserve(plain.size());
  bool inString = false;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const char c = plain[i];
    if (inString) {
      out += c;
      if (c == '\\' && i + 1 < plain.size()) out += plain[++i];
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    if (c == ',') {
      std::size_t j = i + 1;
      while (j < plain.size() && (plain[j] == ' ' || plain[j] == '\t' || plain[j] == '\r' || plain[j] == '\n')) ++j;
      if (j < plain.size() && (plain[j] == '}' || plain[j] == ']')) continue;
    }
    out += c;
  }
  Result<SharedJson> doc = parseJSONShared(out);
  if (!doc || !(*doc)->is_object()) return nullptr;
  return *doc;
}

}  // namespace

// What OpenCode will use, from its published package (opencode-ai 1.18.33, the
// config loader and provider state in its bundled source) and its documentation:
// - Files, each merged deeply over the ones before (later wins): the global folder's
//   config.json, opencode.json, opencode.jsonc (XDG_CONFIG_HOME/opencode, else
//   ~/.config/opencode); the file OPENCODE_CONFIG names; OPENCODE_CONFIG_DIR's
//   opencode.json and opencode.jsonc; the text of OPENCODE_CONFIG_CONTENT; the managed
//   folder's opencode.json and opencode.jsonc (C:\ProgramData\opencode or /etc/opencode).
//   A project's own files are per folder and not read here.
// - The model is the top-level "provider/model", unless the default agent (`build`, or
//   the one default_agent names) has a model of its own under agent (or mode). A provider is dropped when
//   enabled_providers leaves it out or disabled_providers names it; a model is dropped
//   by its provider's blacklist or a whitelist that leaves it out.
// - The request goes to options.baseURL with options.apiKey; a header Authorization
//   among options.headers replaces the key the SDK sends.
Effective opencodeUses(const std::string& home) {
  std::vector<Layer> layers;
  auto add = [&](const std::string& path) {
    if (SharedJson doc = readLenient(readText(path))) layers.push_back({path, std::move(doc)});
  };
  const std::string global = platform::join(xdgConfig(home), "opencode");
  for (const char* name : {"config.json", "opencode.json", "opencode.jsonc"}) add(platform::join(global, name));
  if (auto v = platform::getEnv("OPENCODE_CONFIG"); v && !v->empty()) add(*v);
  if (auto v = platform::getEnv("OPENCODE_CONFIG_DIR"); v && !v->empty())
    for (const char* name : {"opencode.json", "opencode.jsonc"}) add(platform::join(*v, name));
  if (auto v = platform::getEnv("OPENCODE_CONFIG_CONTENT"); v && !v->empty())
    if (SharedJson doc = readLenient(*v)) layers.push_back({"环境变量 OPENCODE_CONFIG_CONTENT", std::move(doc)});
#ifdef _WIN32
  std::string managed = platform::getEnv("ProgramData").value_or("C:\\ProgramData");
  managed = platform::join(managed, "opencode");
#else
  const std::string managed = "/etc/opencode";
#endif
  for (const char* name : {"opencode.json", "opencode.jsonc"}) add(platform::join(managed, name));

  // The last file that sets the value, with the setting as the user finds it.
  struct Found {
    const Json* value = nullptr;
    std::string from;
  };
  auto last = [&](std::initializer_list<const char*> keys, const std::string& setting) {
    Found f;
    for (const Layer& l : layers)
      if (const Json* v = at(*l.doc, keys)) f = {v, l.source + " 里的 " + setting};
    return f;
  };

  Effective e;
  Found model = last({"model"}, "model");
  // The default agent's own model wins over the top-level one: `build` unless
  // default_agent names another; `mode` is the older name of `agent`.
  const Found agentName = last({"default_agent"}, "default_agent");
  const std::string agent = textOf(agentName.value).empty() ? "build" : textOf(agentName.value);
  for (const char* section : {"mode", "agent"}) {
    const Found own = last({section, agent.c_str(), "model"}, std::string(section) + "." + agent + ".model");
    if (!textOf(own.value).empty()) model = own;
  }
  const std::string chosen = textOf(model.value);
  const std::size_t slash = chosen.find('/');
  const std::string provider = slash == std::string::npos ? "" : chosen.substr(0, slash);
  const std::string modelID = slash == std::string::npos ? "" : chosen.substr(slash + 1);
  e.Model = {modelID, model.from};
  if (provider != kProviderID) {
    // Another provider's model (or none): the requests go there, not to the station.
    e.Base = {chosen.empty() ? "" : chosen, model.from};
    return e;
  }
  const Found enabled = last({"enabled_providers"}, "enabled_providers");
  if (enabled.value && enabled.value->is_array() &&
      std::find(enabled.value->begin(), enabled.value->end(), Json(kProviderID)) == enabled.value->end()) {
    e.Base = {"-", enabled.from};
    return e;
  }
  const Found disabled = last({"disabled_providers"}, "disabled_providers");
  if (disabled.value && disabled.value->is_array() &&
      std::find(disabled.value->begin(), disabled.value->end(), Json(kProviderID)) != disabled.value->end()) {
    e.Base = {"-", disabled.from};
    return e;
  }
  const Found white = last({"provider", kProviderID, "whitelist"}, "provider.orvel.whitelist");
  const Found black = last({"provider", kProviderID, "blacklist"}, "provider.orvel.blacklist");
  if (white.value && white.value->is_array() &&
      std::find(white.value->begin(), white.value->end(), Json(modelID)) == white.value->end())
    e.Model = {"-", white.from};
  else if (black.value && black.value->is_array() &&
           std::find(black.value->begin(), black.value->end(), Json(modelID)) != black.value->end())
    e.Model = {"-", black.from};

  const Found base = last({"provider", kProviderID, "options", "baseURL"}, "provider.orvel.options.baseURL");
  e.Base = {textOf(base.value), base.from};
  const Found key = last({"provider", kProviderID, "options", "apiKey"}, "provider.orvel.options.apiKey");
  e.Key = {textOf(key.value), key.from};
  // A header of that name, in any letter case, replaces the SDK's own.
  bool header = false;
  for (const Layer& l : layers)
    if (const Json* h = at(*l.doc, {"provider", kProviderID, "options", "headers"}); h && h->is_object())
      for (const auto& [name, value] : h->items()) {
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (lower != "authorization") continue;
        std::string v = textOf(&value);
        if (v.rfind("Bearer ", 0) == 0) v = v.substr(7);
        e.Key = {v, l.source + " 里的 provider.orvel.options.headers." + name};
        header = true;
      }
  e.Ours = !header && e.Model.Value != "-";
  return e;
}

}  // namespace orvel
