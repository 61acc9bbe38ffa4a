// OpenClaw: the station is a provider under `models` › `providers`; the agents'
// defaults make its default model primary and register every station model. OpenClaw
// reads comments in its file, so the user's comments move to the top of the new text.
#include "clients/openclaw.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "formats/json5.h"
#include "formats/jsonc.h"
#include "platform/platform.h"
#include "writers/orvel.h"
#include "writers/writers.h"

namespace orvel {

Result<Json> openclawConfig(std::string_view text) {
  const std::string message = "OpenClaw openclaw.json 不是合法 JSON5";
  if (trimSpace(text).empty()) return Json::object();
  Result<Json> parsed = parseJSON5(text);
  if (!parsed) return wrapError(message, parsed.error());
  if (parsed->is_null()) return Json::object();
  if (!parsed->is_object()) return wrapError(message, Error{"顶层不是对象"});
  return parsed;
}

bool openclawKeyHeader(const std::string& name) {
  std::string n = name;
  for (char& c : n) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return n == "authorization" || n == "x-api-key" || n == "api-key";
}

Json openclawModelEntry(const std::string& model, const Params& p) {
  Json entry = {{"id", model}, {"name", model}};
  const std::optional<catalogItem> item = p.itemOf(model);
  if (!item) return entry;
  if (intOf(item->ContextLength) > 0) entry["contextWindow"] = *item->ContextLength;
  if (item->OutCap() > 0) entry["maxTokens"] = item->OutCap();
  Json input = Json::array({"text"});
  if (item->SupportsImages.value_or(false)) input.push_back("image");
  entry["input"] = std::move(input);
  if (item->SupportsReasoning) entry["reasoning"] = *item->SupportsReasoning;
  return entry;
}

Result<FileMap> buildOpenClaw(const std::string& home, const Params& p) {
  const std::string path = platform::join(home, ".openclaw", "openclaw.json");
  const std::string old = readText(path);
  // OpenClaw's file is JSON5, as its own documents write it; the new text is plain JSON
  // (which is JSON5 too) with the user's comments at the top. An `$include` stays as it
  // is: the keys written beside it are merged over what it brings in.
  Result<Json> parsed = openclawConfig(old);
  if (!parsed) return parsed.error();
  Json root = std::move(parsed).value();

  Json& models = ensureObject(root, {"models"});
  // "merge" keeps OpenClaw's built-in providers beside ours; a mode the user chose stays.
  if (!models.contains("mode")) models["mode"] = "merge";
  Json& prov = ensureObject(models, {"providers", kProviderID});
  // A header carrying a key, left on a hand-made "orvel", would go with every request
  // over the key written here.
  if (auto h = prov.find("headers"); h != prov.end()) {
    if (h->is_object())
      for (auto it = h->begin(); it != h->end();) it = openclawKeyHeader(it.key()) ? h->erase(it) : std::next(it);
    if (!h->is_object() || h->empty()) prov.erase(h);
  }
  prov["baseUrl"] = p.openaiBase();
  prov["apiKey"] = p.Key;
  prov["api"] = "openai-completions";

  const auto [list, model] = agentModels(p);
  Json entries = Json::array();
  for (const std::string& id : list) entries.push_back(openclawModelEntry(id, p));
  prov["models"] = std::move(entries);

  const std::string prefix = std::string(kProviderID) + "/";
  Json& defaults = ensureObject(root, {"agents", "defaults"});
  ensureObject(defaults, {"model"})["primary"] = prefix + model;
  Json& registered = ensureObject(defaults, {"models"});
  for (auto it = registered.begin(); it != registered.end();) {
    if (it.key().starts_with(prefix))
      it = registered.erase(it);
    else
      ++it;
  }
  for (const std::string& id : list) registered[prefix + id] = Json::object();

  return FileMap{{path, withLeadingComments(old, renderJSON(root))}};
}

namespace {

std::string textAt(const Json& o, const char* k) {
  if (!o.is_object()) return "";
  const auto it = o.find(k);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A model setting: "provider/model", or an object whose primary is one.
std::string modelRef(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  return textAt(v, "primary");
}

// The configuration with every `$include` read in, and beside it a tree of the same
// shape whose leaves name the file each value comes from.
struct Resolved {
  Json value;
  Json origin;
};

Json originOf(const Json& v, const std::string& file) {
  if (!v.is_object()) return file;
  Json out = Json::object();
  for (const auto& [k, child] : v.items()) out[k] = originOf(child, file);
  return out;
}

// Objects merge key by key; anything else replaces.
void mergeOver(Json& value, Json& origin, Json over, Json overOrigin) {
  if (!value.is_object() || !over.is_object()) {
    value = std::move(over);
    origin = std::move(overOrigin);
    return;
  }
  if (!origin.is_object()) origin = Json::object();
  for (auto& [k, child] : over.items()) {
    Json& childOrigin = overOrigin[k];
    if (value.contains(k)) mergeOver(value[k], origin[k], std::move(child), std::move(childOrigin));
    else {
      value[k] = std::move(child);
      origin[k] = std::move(childOrigin);
    }
  }
}

struct IncludeContext {
  std::vector<std::string> roots;  // folders an included file must lie in
  std::vector<std::string> open;   // the files being read, for cycles
  std::string fault;               // the place of the first fault, as the user finds it
};

bool under(const std::string& path, const std::string& root) {
  const std::string r = platform::cleanPath(root);
  return path.size() > r.size() && path.compare(0, r.size(), r) == 0 &&
         (path[r.size()] == '/' || path[r.size()] == '\\');
}

Resolved resolve(const Json& v, const std::string& file, IncludeContext& ctx);

// The file an `$include` names, read and resolved; null value on a fault (ctx.fault).
Resolved include(const Json& name, const std::string& from, IncludeContext& ctx) {
  const std::string place = from + " 里的 $include";
  if (!name.is_string() || name.get<std::string>().empty() || name.get<std::string>().find('\0') != std::string::npos ||
      name.get<std::string>().size() >= 4096) {
    ctx.fault = place;
    return {};
  }
  const std::string rel = name.get<std::string>();
  const std::string path = platform::cleanPath(platform::isAbsolutePath(rel) ? rel : platform::join(platform::dirName(from), rel));
  bool allowed = false;
  for (const std::string& root : ctx.roots) allowed = allowed || under(path, root);
  if (!allowed || ctx.open.size() > 10 || std::find(ctx.open.begin(), ctx.open.end(), path) != ctx.open.end() ||
      !platform::fileExists(path)) {
    ctx.fault = place;
    return {};
  }
  Result<Json> doc = parseJSON5(readText(path));
  if (!doc) {
    ctx.fault = path;
    return {};
  }
  ctx.open.push_back(path);
  Resolved r = resolve(*doc, path, ctx);
  ctx.open.pop_back();
  return r;
}

Resolved resolve(const Json& v, const std::string& file, IncludeContext& ctx) {
  if (v.is_array()) {
    Json out = Json::array();
    for (const Json& e : v) out.push_back(resolve(e, file, ctx).value);
    return {std::move(out), file};
  }
  if (!v.is_object()) return {v, file};
  Resolved out{Json::object(), Json::object()};
  if (const auto inc = v.find("$include"); inc != v.end()) {
    // One file replaces the object; a list of files is merged in order.
    const Json list = inc->is_array() ? *inc : Json::array({*inc});
    for (const Json& name : list) {
      Resolved r = include(name, file, ctx);
      if (!ctx.fault.empty()) return {};
      mergeOver(out.value, out.origin, std::move(r.value), std::move(r.origin));
    }
  }
  // Keys beside an `$include` are merged after it, over what it brought in.
  for (const auto& [k, child] : v.items()) {
    if (k == "$include") continue;
    Resolved r = resolve(child, file, ctx);
    if (!ctx.fault.empty()) return {};
    Json value = Json::object(), origin = Json::object();
    value[k] = std::move(r.value);
    origin[k] = std::move(r.origin);
    mergeOver(out.value, out.origin, std::move(value), std::move(origin));
  }
  return out;
}

// The file a value at `keys` comes from: the deepest file named on the way.
std::string fileAt(const Json& origin, std::initializer_list<std::string> keys, const std::string& fallback) {
  const Json* o = &origin;
  for (const std::string& k : keys) {
    if (o->is_string()) return o->get<std::string>();
    if (!o->is_object() || !o->contains(k)) return fallback;
    o = &(*o)[k];
  }
  return o->is_string() ? o->get<std::string>() : fallback;
}

}  // namespace

// What OpenClaw will use, from its published package (openclaw 2026.9.6: docs
// help/environment.md, concepts/models.md, gateway/configuration.md,
// gateway/configuration/common-tasks.md "Split config into multiple files ($include)",
// gateway/config-agents/*.md). Its run here needs its gateway; the rules follow its
// documents and the cases of tests/clients/openclaw.test.mjs.
// - The config file: OPENCLAW_CONFIG_PATH, else openclaw.json in OPENCLAW_STATE_DIR,
//   else in .openclaw under OPENCLAW_HOME or the home folder. It is JSON5 (comments,
//   trailing commas, keys without quotes, single quotes).
// - `$include` in any object: one file replaces the object, a list of files is merged
//   in order, keys beside it are merged after; paths are relative to the including
//   file and must lie under the config's folder or OPENCLAW_INCLUDE_ROOTS; at most 10
//   levels. A missing, broken, circular or escaping include stops OpenClaw.
// - The default agent: agents.entries (keyed) or the older agents.list roster. The
//   agent named by agents.defaults.systemAgent.agentId, else the only agent, else the
//   one marked default (older rosters), else "main". Its own model (a text or
//   {primary}) overrides agents.defaults.model (a text or {primary}).
// - The model's provider under models.providers: baseUrl and apiKey; a header
//   Authorization (or x-api-key) among its headers replaces the key sent.
// - Its own state (agents/<id>/agent/auth-profiles.json, sessions) holds sign-ins for
//   providers by name: none is made for ours, and the apiKey written wins for it.
Effective openclawUses(const std::string& home) {
  const std::string ours = platform::join(home, ".openclaw", "openclaw.json");
  Effective e;
  std::string path = ours;
  for (const char* var : {"OPENCLAW_CONFIG_PATH", "OPENCLAW_STATE_DIR", "OPENCLAW_HOME"}) {
    const auto v = platform::getEnv(var);
    if (!v || v->empty()) continue;
    const std::string named = var == std::string("OPENCLAW_CONFIG_PATH") ? *v
                            : var == std::string("OPENCLAW_STATE_DIR") ? platform::join(*v, "openclaw.json")
                                                                       : platform::join(*v, ".openclaw", "openclaw.json");
    if (named != ours) {
      // OpenClaw reads another file than the one written.
      e.Base = {named, std::string("环境变量 ") + var};
      return e;
    }
    path = named;
    break;
  }
  const std::string file = path;
  Result<Json> raw = openclawConfig(readText(path));
  if (!raw) {
    e.Base = {"", file};
    return e;
  }
  IncludeContext ctx;
  ctx.roots.push_back(platform::dirName(file));
  if (const auto extra = platform::getEnv("OPENCLAW_INCLUDE_ROOTS"); extra && !extra->empty()) {
#ifdef _WIN32
    const char sep = ';';
#else
    const char sep = ':';
#endif
    std::size_t from = 0;
    for (std::size_t to; from <= extra->size(); from = to + 1) {
      to = extra->find(sep, from);
      if (to == std::string::npos) to = extra->size();
      if (to > from) ctx.roots.push_back(extra->substr(from, to - from));
    }
  }
  ctx.open.push_back(platform::cleanPath(file));
  const Resolved resolved = resolve(*raw, file, ctx);
  if (!ctx.fault.empty()) {
    // OpenClaw stops at an include it cannot read: it uses nothing at all.
    e.Base = {"", ctx.fault};
    return e;
  }
  const Json& root = resolved.value;
  const Json& origin = resolved.origin;
  const Json agents = root.contains("agents") && root["agents"].is_object() ? root["agents"] : Json::object();
  const Json defaults = agents.contains("defaults") && agents["defaults"].is_object() ? agents["defaults"] : Json::object();

  // The default agent's own entry, and how the user finds it.
  const Json* agent = nullptr;
  std::string where;
  std::string agentFile = file;
  const std::string owner = defaults.contains("systemAgent") ? textAt(defaults["systemAgent"], "agentId") : "";
  if (const auto it = agents.find("entries"); it != agents.end() && it->is_object() && !it->empty()) {
    std::string id;
    if (!owner.empty() && it->contains(owner)) id = owner;
    else if (it->size() == 1) id = it->begin().key();
    else if (it->contains("main")) id = "main";
    if (!id.empty()) {
      agent = &(*it)[id];
      where = "agents.entries." + id + ".model";
      agentFile = fileAt(origin, {"agents", "entries", id, "model"}, file);
    }
  } else if (const auto list = agents.find("list"); list != agents.end() && list->is_array() && !list->empty()) {
    std::size_t found = list->size();
    for (std::size_t i = 0; i < list->size() && found == list->size(); ++i)
      if (!owner.empty() && textAt((*list)[i], "id") == owner) found = i;
    for (std::size_t i = 0; i < list->size() && found == list->size(); ++i)
      if ((*list)[i].is_object() && (*list)[i].value("default", false) == true) found = i;
    if (found == list->size() && list->size() == 1) found = 0;
    for (std::size_t i = 0; i < list->size() && found == list->size(); ++i)
      if (textAt((*list)[i], "id") == "main") found = i;
    if (found < list->size()) {
      agent = &(*list)[found];
      const std::string id = textAt(*agent, "id");
      where = "agents.list 里 " + (id.empty() ? std::to_string(found + 1) : id) + " 的 model";
      agentFile = fileAt(origin, {"agents", "list"}, file);
    }
  }
  std::string ref;
  std::string from;
  if (agent && agent->is_object() && agent->contains("model") && !modelRef((*agent)["model"]).empty()) {
    ref = modelRef((*agent)["model"]);
    from = agentFile + " 里的 " + where;
  } else {
    ref = defaults.contains("model") ? modelRef(defaults["model"]) : "";
    from = fileAt(origin, {"agents", "defaults", "model", "primary"}, file) + " 里的 agents.defaults.model";
  }
  const std::size_t slash = ref.find('/');
  const std::string provider = slash == std::string::npos ? "" : ref.substr(0, slash);
  e.Model = {slash == std::string::npos ? "" : ref.substr(slash + 1), from};
  if (provider != kProviderID) {
    e.Base = {ref, from};
    return e;
  }
  const Json* prov = nullptr;
  if (root.contains("models") && root["models"].is_object() && root["models"].contains("providers") &&
      root["models"]["providers"].is_object() && root["models"]["providers"].contains(kProviderID) &&
      root["models"]["providers"][kProviderID].is_object())
    prov = &root["models"]["providers"][kProviderID];
  if (!prov) return e;
  const auto at = [&](const char* key) {
    return fileAt(origin, {"models", "providers", kProviderID, key}, file) + " 里的 models.providers.orvel." + key;
  };
  e.Base = {textAt(*prov, "baseUrl"), at("baseUrl")};
  e.Key = {textAt(*prov, "apiKey"), at("apiKey")};
  // Written by us only when both come from the file written.
  e.Ours = fileAt(origin, {"models", "providers", kProviderID, "baseUrl"}, file) == file &&
           fileAt(origin, {"models", "providers", kProviderID, "apiKey"}, file) == file;
  if (const auto h = prov->find("headers"); h != prov->end() && h->is_object())
    for (const auto& [name, value] : h->items())
      if (openclawKeyHeader(name)) {
        std::string v = value.is_string() ? value.get<std::string>() : "";
        if (v.size() > 7 && (v.rfind("Bearer ", 0) == 0 || v.rfind("bearer ", 0) == 0)) v = v.substr(7);
        e.Key = {v, fileAt(origin, {"models", "providers", kProviderID, "headers", name}, file) +
                        " 里的 models.providers.orvel.headers." + name};
        e.Ours = false;
      }
  return e;
}

}  // namespace orvel
