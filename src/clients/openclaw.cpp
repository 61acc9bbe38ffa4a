// OpenClaw: the station is a provider under `models` › `providers`; the agents'
// defaults make its default model primary and register every station model. OpenClaw
// reads comments in its file, so the user's comments move to the top of the new text.
#include "clients/openclaw.h"

#include <iterator>
#include <optional>

#include "formats/jsonc.h"
#include "platform/platform.h"
#include "writers/orvel.h"
#include "writers/writers.h"

namespace orvel {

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
  Result<Json> parsed = parseJSONObject(old, "OpenClaw openclaw.json");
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

}  // namespace

// What OpenClaw will use, from its published package (openclaw 2026.9.6: docs
// help/environment.md, concepts/models.md, gateway/config-agents/*.md). Not run here
// (its gateway needs more than this machine offers); these rules follow its documents.
// - The config file: OPENCLAW_CONFIG_PATH, else openclaw.json in OPENCLAW_STATE_DIR,
//   else in .openclaw under OPENCLAW_HOME or the home folder.
// - The default agent: agents.entries (keyed) or the older agents.list roster. The
//   agent named by agents.defaults.systemAgent.agentId, else the only agent, else the
//   one marked default (older rosters), else "main". Its own model (a text or
//   {primary}) overrides agents.defaults.model (a text or {primary}).
// - The model's provider under models.providers: baseUrl and apiKey; a header
//   Authorization (or x-api-key) among its headers replaces the key sent.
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
  const SharedJson rootDoc = readJSON(path);
  const Json& root = jsonObjectOrEmpty(rootDoc);
  const Json agents = root.contains("agents") && root["agents"].is_object() ? root["agents"] : Json::object();
  const Json defaults = agents.contains("defaults") && agents["defaults"].is_object() ? agents["defaults"] : Json::object();

  // The default agent's own entry, and how the user finds it.
  const Json* agent = nullptr;
  std::string where;
  const std::string owner = defaults.contains("systemAgent") ? textAt(defaults["systemAgent"], "agentId") : "";
  if (const auto it = agents.find("entries"); it != agents.end() && it->is_object() && !it->empty()) {
    std::string id;
    if (!owner.empty() && it->contains(owner)) id = owner;
    else if (it->size() == 1) id = it->begin().key();
    else if (it->contains("main")) id = "main";
    if (!id.empty()) {
      agent = &(*it)[id];
      where = "agents.entries." + id + ".model";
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
    }
  }
  std::string ref;
  std::string from;
  if (agent && agent->is_object() && agent->contains("model") && !modelRef((*agent)["model"]).empty()) {
    ref = modelRef((*agent)["model"]);
    from = file + " 里的 " + where;
  } else {
    ref = defaults.contains("model") ? modelRef(defaults["model"]) : "";
    from = file + " 里的 agents.defaults.model";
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
  const std::string at = file + " 里的 models.providers.orvel.";
  e.Base = {textAt(*prov, "baseUrl"), at + "baseUrl"};
  e.Key = {textAt(*prov, "apiKey"), at + "apiKey"};
  e.Ours = true;
  if (const auto h = prov->find("headers"); h != prov->end() && h->is_object())
    for (const auto& [name, value] : h->items())
      if (openclawKeyHeader(name)) {
        std::string v = value.is_string() ? value.get<std::string>() : "";
        if (v.size() > 7 && (v.rfind("Bearer ", 0) == 0 || v.rfind("bearer ", 0) == 0)) v = v.substr(7);
        e.Key = {v, at + "headers." + name};
        e.Ours = false;
      }
  return e;
}

}  // namespace orvel
