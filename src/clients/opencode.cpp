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
#include "formats/trailing_commas.h"
#include "formats/yaml.h"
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
  // OpenCode reads its files with trailing commas allowed, so the writer does too, and
  // names the file it found (opencode.json, opencode.jsonc or OPENCODE_CONFIG's).
  Result<Json> parsed = parseJSONObject(withoutTrailingCommas(old), "OpenCode " + platform::baseName(path));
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

  // A small model of another provider (titles, summaries) would send those requests, with
  // that provider's key, elsewhere: it goes, and OpenCode takes its small model from the
  // station's list.
  if (auto it = root.find("small_model");
      it != root.end() && !(it->is_string() && it->get<std::string>().starts_with(std::string(kProviderID) + "/")))
    root.erase(it);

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
  Result<SharedJson> doc = parseJSONShared(stripJSONC(withoutTrailingCommas(text)));
  if (!doc || !(*doc)->is_object()) return nullptr;
  return *doc;
}

// The model an agent or mode written as markdown names in its front matter, as a
// layer {agent: {<name>: {model}}}; null without one. OpenCode skips a file whose
// front matter does not parse.
SharedJson markdownAgent(const std::string& name, std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (!text.starts_with("---")) return nullptr;
  std::size_t start = text.find('\n');
  if (start == std::string_view::npos) return nullptr;
  ++start;
  std::size_t end = start;
  for (;;) {
    const std::size_t next = text.find('\n', end);
    std::string_view line = text.substr(end, next == std::string_view::npos ? std::string_view::npos : next - end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == "---") break;
    if (next == std::string_view::npos) return nullptr;
    end = next + 1;
  }
  Result<YamlNodePtr> doc = parseYAML(text.substr(start, end - start));
  if (!doc) return nullptr;
  const std::string model = yamlMapGet(rootOf(*doc), "model");
  if (model.empty()) return nullptr;
  return std::make_shared<const Json>(Json{{"agent", {{name, {{"model", model}}}}}});
}

}  // namespace

// What OpenCode will use, from its published package (opencode-ai 1.19.5; the places
// below are strings of its bundled source, bin/opencode of opencode-linux-x64):
// - Files, each merged deeply over the ones before (later wins), in the order of
//   "Config.loadInstanceState":
//   1. the global folder (XDG_CONFIG_HOME/opencode, else ~/.config/opencode): config.json,
//      opencode.json, opencode.jsonc ("pe.join(de.config,\"opencode.jsonc\")"); a legacy
//      TOML `config` there is turned into config.json at start;
//   2. the file OPENCODE_CONFIG names ("loaded custom config");
//   3. a project's opencode.json(c) from the working folder up to its repository root
//      ("ConfigPaths.projectFiles"): per folder, not the home's, not read here;
//   4. the folders of "ConfigPaths.directories": the global folder, a project's own
//      .opencode, the home's own ~/.opencode, OPENCODE_CONFIG_DIR. Each .opencode folder
//      and OPENCODE_CONFIG_DIR gives opencode.json, then opencode.jsonc; each of them
//      also gives agents as markdown ("{agent,agents}/**/*.md") and modes
//      ("{mode,modes}/*.md"), whose front matter may name a model;
//   5. the text of OPENCODE_CONFIG_CONTENT;
//   6. an organisation's configuration fetched for a console sign-in (the account in
//      its database), not read here: a home signed in to a console is not one we write;
//   7. the managed folder's opencode.json and opencode.jsonc ("ai.opencode.managed":
//      C:\ProgramData\opencode, /etc/opencode).
//   Every file is read with comments and trailing commas allowed ("allowTrailingComma:!0").
// - small_model (titles, summaries; "Provider.getSmallModel") sends those requests to its
//   own provider; without one OpenCode picks a small model of the session's provider.
// - The model is the top-level "provider/model", unless the default agent (`build`, or
//   the one default_agent names) has a model of its own: under agent, or under mode,
//   which is merged over agent last ("s.mode??{}"). A provider is dropped when
//   enabled_providers leaves it out or disabled_providers names it; a model is dropped
//   by its provider's blacklist or a whitelist that leaves it out.
// - The request goes to options.baseURL with options.apiKey; a header Authorization
//   among options.headers replaces the key the SDK sends; x-api-key or api-key there goes
//   beside it (AlsoSends).
// - Keys of its own sign-in (auth.json in its data folder, or OPENCODE_AUTH_CONTENT) are
//   by provider: ours has none unless the user signed in to a provider named orvel, and
//   options.apiKey wins over one.
Effective opencodeUses(const std::string& home) {
  std::vector<Layer> layers;
  auto add = [&](const std::string& path) {
    if (SharedJson doc = readLenient(readText(path))) layers.push_back({path, std::move(doc)});
  };
  // The agents and modes a folder gives as markdown, named as OpenCode names them: the
  // path under agent/ (or agents/, mode/, modes/) without ".md". Only the default agent
  // matters here, so only its own file is looked for.
  auto addMarkdown = [&](const std::string& dir, const std::string& agent) {
    for (const char* sub : {"agent", "agents", "mode", "modes"}) {
      const std::string file = platform::join(dir, sub, agent + ".md");
      if (SharedJson doc = markdownAgent(agent, readText(file))) layers.push_back({file, std::move(doc)});
    }
  };
  auto addFolder = [&](const std::string& dir, bool files, const std::string& agent) {
    if (files)
      for (const char* name : {"opencode.json", "opencode.jsonc"}) add(platform::join(dir, name));
    addMarkdown(dir, agent);
  };
  const std::string global = platform::join(xdgConfig(home), "opencode");
  const auto configDir = platform::getEnv("OPENCODE_CONFIG_DIR");
  const auto configContent = platform::getEnv("OPENCODE_CONFIG_CONTENT");
#ifdef _WIN32
  std::string managed = platform::getEnv("ProgramData").value_or("C:\\ProgramData");
  managed = platform::join(managed, "opencode");
#else
  const std::string managed = "/etc/opencode";
#endif
  // Which agent is the default depends on every file; the markdown files are looked
  // for once it is known, so the layers are gathered twice.
  std::string agent = "build";
  for (int pass = 0; pass < 2; ++pass) {
    layers.clear();
    for (const char* name : {"config.json", "opencode.json", "opencode.jsonc"}) add(platform::join(global, name));
    if (auto v = platform::getEnv("OPENCODE_CONFIG"); v && !v->empty()) add(*v);
    addFolder(global, false, agent);
    addFolder(platform::join(home, ".opencode"), true, agent);
    if (configDir && !configDir->empty()) addFolder(*configDir, true, agent);
    if (configContent && !configContent->empty())
      if (SharedJson doc = readLenient(*configContent)) layers.push_back({"环境变量 OPENCODE_CONFIG_CONTENT", std::move(doc)});
    for (const char* name : {"opencode.json", "opencode.jsonc"}) add(platform::join(managed, name));
    std::string named;
    for (const Layer& l : layers)
      if (const Json* v = at(*l.doc, {"default_agent"}); v && v->is_string() && !v->get<std::string>().empty())
        named = v->get<std::string>();
    if (named.empty()) named = "build";
    if (named == agent) break;
    agent = named;
  }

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
  // The default agent's own model wins over the top-level one; `mode` is merged over
  // `agent` last, so a mode's model wins over an agent's.
  for (const char* section : {"agent", "mode"}) {
    Found own;
    for (const Layer& l : layers)
      if (const Json* v = at(*l.doc, {section, agent.c_str(), "model"}))
        own = {v, l.source + " 里的 " + (l.source.ends_with(".md") ? std::string("model") : std::string(section) + "." + agent + ".model")};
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
        if (lower == "x-api-key" || lower == "api-key") {
          // Sent as it is, beside the key.
          e.AlsoSends.push_back(credentialIn(l.source, "provider.orvel.options.headers." + name,
                                            l.source + " 里的 provider.orvel.options.headers." + name));
          continue;
        }
        if (lower != "authorization") continue;
        std::string v = textOf(&value);
        if (v.rfind("Bearer ", 0) == 0) v = v.substr(7);
        e.Key = {v, l.source + " 里的 provider.orvel.options.headers." + name};
        header = true;
      }
  // Titles and summaries go to the small model: one of another provider takes them there.
  const Found small = last({"small_model"}, "small_model");
  if (const std::string smallModel = textOf(small.value);
      !smallModel.empty() && !smallModel.starts_with(std::string(kProviderID) + "/")) {
    e.Base = {smallModel, small.from};
    e.Ours = false;
    return e;
  }
  e.Ours = !header && e.Model.Value != "-";
  return e;
}

}  // namespace orvel
