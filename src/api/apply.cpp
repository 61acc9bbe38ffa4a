// /api/apply and /api/preview: check the request against the station's current model
// list, then write each chosen client in turn, or show what each write would change.
#include <map>
#include <set>

#include "api/handlers.h"
#include "api/operations.h"
#include "api/work_queue.h"
#include "catalog/catalog.h"
#include "clients/clients.h"
#include "formats/diff.h"
#include "locations/locations.h"
#include "platform/platform.h"
#include "store/apply.h"
#include "store/state.h"
#include "store/update.h"

namespace orvel {

namespace {

Result<applyRequest> decodeApplyRequest(const Json& body) {
  applyRequest r;
  if (auto st = readStringField(body, "base", r.Base); !st) return st.error();
  if (auto st = readStringField(body, "key", r.Key); !st) return st.error();
  if (auto st = readStringListField(body, "models", r.Models); !st) return st.error();
  if (auto st = readStringMapField(body, "rates", r.Rates); !st) return st.error();
  if (auto st = readBoolField(body, "update", r.Update); !st) return st.error();
  if (const Json* catalog = fieldOf(body, "catalog"); catalog && !catalog->is_null()) {
    if (!catalog->is_array()) return Error{"catalog 不是数组"};
    for (const auto& entry : *catalog) {
      auto item = catalogItemFromJSON(entry);
      if (!item) return item.error();
      r.Catalog.push_back(std::move(*item));
    }
  }
  if (const Json* items = fieldOf(body, "items"); items && !items->is_null()) {
    if (!items->is_array()) return Error{"items 不是数组"};
    for (const auto& entry : *items) {
      applyItem item;
      if (!entry.is_null()) {
        if (!entry.is_object()) return Error{"items 含有非对象的项"};
        if (auto st = readStringField(entry, "id", item.ID); !st) return st.error();
        if (auto st = readStringField(entry, "model", item.Model); !st) return st.error();
        if (auto st = readStringListField(entry, "overwrite", item.Overwrite); !st) return st.error();
        if (auto st = readBoolField(entry, "move", item.Move); !st) return st.error();
      }
      r.Items.push_back(std::move(item));
    }
  }
  return r;
}

// Decodes the body and runs the shared checks; on failure the error reply is written
// and false returned.
bool checkApplyRequest(const Request& req, Response& res, applyRequest& r) {
  auto body = decodeBody(req);
  if (!body) return writeError(res, 400, kBadJSONBody), false;
  auto decoded = decodeApplyRequest(*body);
  if (!decoded) return writeError(res, 400, kBadJSONBody), false;
  r = std::move(*decoded);
  if (auto refused = checkApply(r)) return writeError(res, refused->status, refused->message), false;
  return true;
}

Params paramsFor(const applyRequest& r, const applyItem& item) {
  Params p;
  p.Base = r.Base;
  p.Key = r.Key;
  p.Model = item.Model;
  p.Models = r.Models;
  p.Catalog = r.Catalog;
  p.Rates = r.Rates;
  return p;
}

// Runs `each` for every item whose identifier is in the client table and replies with
// one entry per distinct identifier (the last one wins, keys in byte order).
template <typename Each>
Json forEachItem(const applyRequest& r, Each each) {
  std::map<std::string, Client> table;
  for (auto& c : allClients()) table.emplace(c.ID, std::move(c));

  Json results = Json::object();
  for (const auto& item : r.Items) {
    auto it = table.find(item.ID);
    if (it == table.end()) {
      results[item.ID] = Json{{"ok", false}, {"error", "未知客户端"}};
      continue;
    }
    if (std::string absent = notOnThisSystem(item.ID); !absent.empty()) {
      results[item.ID] = Json{{"ok", false}, {"error", it->second.Name + " " + absent}};
      continue;
    }
    results[item.ID] = each(it->second, paramsFor(r, item), item);
  }
  return results;
}

// One file of a preview: where, whether it is there now, and what changes. The key
// never appears in the diff, old lines included.
// A file that is there but cannot be read is an error: shown as new, its write would
// look possible when it is not.
Result<Json> previewFile(const std::string& path, const std::string& text, const std::string& key) {
  bool exists = platform::fileExists(path);
  std::string old;
  if (exists) {
    auto read = platform::readFile(path);
    if (!read) return wrapError("读不了现有文件", read.error());
    old = std::move(*read);
  }
  std::string diff = unifiedDiff(old, text, exists ? path : "/dev/null", path);
  return Json{{"path", path}, {"exists", exists}, {"diff", maskDiffSecrets(diff, key)}};
}

// The credentials of the user's that the client sends beside ours now, by name and
// file (never by value). A write passes its checks only when none would go along
// afterwards, so a write or preview that did takes out every one of them.
Json takenOut(const Effective& now) {
  Json list = Json::array();
  for (const Credential& c : now.AlsoSends) list.push_back(Json{{"name", c.Name}, {"file", c.File}});
  return list;
}

Json takenOut(const Client& client) { return client.Uses ? takenOut(client.Uses(homeDir())) : Json::array(); }

// An update touches only clients last written for the station being verified; any other
// is answered apart (with the station it was written for), unless the user chose to
// move it here. Empty when the update may go ahead.
std::optional<Json> notThisStation(const Client& client, const std::string& base, const applyItem& item) {
  const StateMap state = loadState();
  auto it = state.find(client.ID);
  if (it == state.end())
    return Json{{"ok", false}, {"notWritten", true},
                {"error", client.Name + " 没有本工具的写入记录，更新只处理本工具为这个中转站写入的客户端（要接入它，请勾选后写入）"}};
  if (sameStation(it->second.Base, base) || item.Move) return std::nullopt;
  return Json{{"ok", false}, {"otherStation", it->second.Base}, {"error", "写入的是另一个中转站：" + it->second.Base}};
}

// A key as the preview names it: the first and the last four characters of a long one,
// so that two keys masked alike in the diff still tell apart; less of a short one.
std::string keyHint(const std::string& key) {
  if (key.size() >= 16) return key.substr(0, 4) + "…" + key.substr(key.size() - 4);
  return key.size() > 8 ? key.substr(0, 4) + "…" : "…";
}

// An update's preview: the files as the update writes them, each with how it stands
// against our last write, and where the user edited our entries both ways to go.
Json previewUpdate(const Client& client, const Params& p, const applyItem& item, const std::string& key) {
  if (auto apart = notThisStation(client, p.Base, item)) return *apart;
  const std::set<std::string> overwrite(item.Overwrite.begin(), item.Overwrite.end());
  auto plan = planUpdate(client, p, overwrite);
  if (!plan) return Json{{"ok", false}, {"error", plan.errorText()}};
  Json list = Json::array();
  for (const auto& [path, text] : plan->Files) {
    auto shown = previewFile(path, text, key);
    if (!shown) return Json{{"ok", false}, {"error", shown.errorText()}};
    Json f = std::move(*shown);
    if (auto s = plan->Since.find(path); s != plan->Since.end()) f["since"] = sinceWriteName(s->second);
    if (auto e = plan->Edited.find(path); e != plan->Edited.end()) {
      f["kept"] = e->second.Kept;
      f["keep"] = e->second.Keep;
      auto overwriting = previewFile(path, e->second.Overwriting, key);
      if (!overwriting) return Json{{"ok", false}, {"error", overwriting.errorText()}};
      f["overwriteDiff"] = (*overwriting)["diff"];
    }
    list.push_back(std::move(f));
  }
  Json out{{"ok", true}, {"files", std::move(list)}, {"model", plan->Model}};
  if (!plan->KeepError.empty()) out["keepError"] = plan->KeepError;
  if (item.Move) out["move"] = true;
  if (client.Uses) {
    const Effective now = client.Uses(homeDir());
    if (Json removed = takenOut(now); !removed.empty()) out["removed"] = std::move(removed);
    // The key the client sends now against the one the update writes.
    const std::string& sent = now.Key.Value;
    if (!sent.empty() && sent != key)
      out["key"] = Json{{"changed", true}, {"from", keyHint(sent)}, {"to", keyHint(key)}};
  }
  return out;
}

}  // namespace

std::string trimBase(const std::string& base) {
  std::string b = trimSpace(base);
  while (!b.empty() && b.back() == '/') b.pop_back();
  // Stations show their address with the API's "/v1"; the program adds it where a
  // client wants it, so taken as given it would be asked for twice.
  if (b.size() > 3 && (b.compare(b.size() - 3, 3, "/v1") == 0 || b.compare(b.size() - 3, 3, "/V1") == 0)) {
    b.resize(b.size() - 3);
    while (!b.empty() && b.back() == '/') b.pop_back();
  }
  return b;
}

namespace {

// Address, key and clients present; nothing fetched yet.
std::optional<Refusal> checkRequestFields(applyRequest& r) {
  if (hasControlChars(r.Base) || hasControlChars(r.Key)) return Refusal{400, kControlCharsInStation};
  r.Base = trimBase(r.Base);
  if (r.Base.empty() || r.Key.empty() || r.Items.empty()) return Refusal{400, "缺地址、密钥或客户端"};
  return std::nullopt;
}

std::optional<Refusal> checkOffered(applyRequest& r, std::vector<catalogItem> fetched) {
  std::set<std::string> offered;
  for (const auto& item : fetched) offered.insert(item.ID);
  for (const auto& m : r.Models)
    if (!offered.count(m)) return Refusal{400, "所选模型不在当前站点清单中"};
  for (const auto& item : r.Items)
    if (!offered.count(item.Model)) return Refusal{400, "所选模型不在当前站点清单中"};
  r.Catalog = std::move(fetched);
  return std::nullopt;
}

}  // namespace

std::optional<Refusal> checkApply(applyRequest& r) {
  if (auto refused = checkRequestFields(r)) return refused;
  auto catalog = fetchModels(r.Base, r.Key);
  if (!catalog) return Refusal{502, "落盘前核验模型清单失败"};
  return checkOffered(r, std::move(*catalog));
}

std::optional<Refusal> checkApplyWith(applyRequest& r, std::vector<catalogItem> fetched) {
  if (auto refused = checkRequestFields(r)) return refused;
  return checkOffered(r, std::move(fetched));
}

Json applyItems(const applyRequest& r) {
  // The rows are gathered first and written together, so that their applied-state
  // records reach state.json in one write.
  std::vector<ApplyRow> rows;
  std::vector<Json> removed;  // per row, read before any row is written
  Json results = forEachItem(r, [&](const Client& client, const Params& p, const applyItem& item) {
    if (r.Update) {
      if (auto apart = notThisStation(client, p.Base, item)) return *apart;
      const std::set<std::string> overwrite(item.Overwrite.begin(), item.Overwrite.end());
      auto plan = planUpdate(client, p, overwrite);
      if (!plan) return Json{{"ok", false}, {"error", plan.errorText()}};
      if (std::string refused = keepRefusal(*plan, overwrite); !refused.empty())
        return Json{{"ok", false}, {"error", refused}};
      Params kept = p;
      kept.Model = plan->Model;
      rows.push_back({client, kept, std::move(plan->Files), true});
    } else {
      rows.push_back({client, p, std::nullopt});
    }
    removed.push_back(takenOut(client));
    return Json(nullptr);
  });
  const StateMap before = loadState();
  std::vector<Result<std::string>> written = applyClients(rows);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Json& out = results[rows[i].client.ID];
    out = written[i] ? Json{{"ok", true}, {"backup", *written[i]}}
                     : Json{{"ok", false}, {"error", written[i].errorText()}};
    // The files already held the update: nothing written, no new backup.
    auto was = before.find(rows[i].client.ID);
    if (written[i] && rows[i].unchangedOK && was != before.end() && was->second.Backup == *written[i])
      out["unchanged"] = true;
    if (written[i] && !removed[i].empty()) out["removed"] = std::move(removed[i]);
  }
  return results;
}

Json previewItems(const applyRequest& r) {
  return forEachItem(r, [&](const Client& client, const Params& p, const applyItem& item) {
    if (r.Update) return previewUpdate(client, p, item, r.Key);
    auto files = planClient(client, p);
    if (!files) return Json{{"ok", false}, {"error", files.errorText()}};
    Json list = Json::array();
    for (const auto& [path, text] : *files) {
      auto shown = previewFile(path, text, r.Key);
      if (!shown) return Json{{"ok", false}, {"error", shown.errorText()}};
      list.push_back(std::move(*shown));
    }
    Json out{{"ok", true}, {"files", std::move(list)}};
    if (Json removed = takenOut(client); !removed.empty()) out["removed"] = std::move(removed);
    return out;
  });
}

void handleApply(const Request& req, Response& res) {
  applyRequest r;
  if (!checkApplyRequest(req, res, r)) return;
  // One write or preview at a time: memory stays bounded and each finishes quickly.
  auto turn = jobQueue().enter();
  if (!turn) return writeError(res, 503, kQueueFull);
  writeJSON(res, applyItems(r));
}

void handlePreview(const Request& req, Response& res) {
  applyRequest r;
  if (!checkApplyRequest(req, res, r)) return;
  auto turn = jobQueue().enter();
  if (!turn) return writeError(res, 503, kQueueFull);
  writeJSON(res, previewItems(r));
}

void handleQueue(const Request&, Response& res) {
  const WorkQueue::Load load = jobQueue().load();
  writeJSON(res, Json{{"running", load.running}, {"waiting", load.waiting}});
}

}  // namespace orvel
