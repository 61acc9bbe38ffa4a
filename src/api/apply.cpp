// /api/apply and /api/preview: check the request against the station's current model
// list, then write each chosen client in turn, or show what each write would change.
#include <map>
#include <set>

#include "api/handlers.h"
#include "api/work_queue.h"
#include "catalog/catalog.h"
#include "clients/clients.h"
#include "formats/diff.h"
#include "platform/platform.h"
#include "store/apply.h"

namespace orvel {

namespace {

struct applyItem {
  std::string ID;
  std::string Model;
};

struct applyRequest {
  std::string Base;
  std::string Key;
  std::vector<std::string> Models;
  std::vector<catalogItem> Catalog;
  std::map<std::string, std::string> Rates;
  std::vector<applyItem> Items;
};

Result<applyRequest> decodeApplyRequest(const Json& body) {
  applyRequest r;
  if (auto st = readStringField(body, "base", r.Base); !st) return st.error();
  if (auto st = readStringField(body, "key", r.Key); !st) return st.error();
  if (auto st = readStringListField(body, "models", r.Models); !st) return st.error();
  if (auto st = readStringMapField(body, "rates", r.Rates); !st) return st.error();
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
      }
      r.Items.push_back(std::move(item));
    }
  }
  return r;
}

std::string trimBase(const std::string& base) {
  std::string b = trimSpace(base);
  while (!b.empty() && b.back() == '/') b.pop_back();
  return b;
}

// The request-level checks that a write and its preview share (nothing is touched
// before they pass). On failure the error reply is written and false returned.
bool checkApplyRequest(const Request& req, Response& res, applyRequest& r) {
  auto body = decodeBody(req);
  if (!body) return writeError(res, 400, kBadJSONBody), false;
  auto decoded = decodeApplyRequest(*body);
  if (!decoded) return writeError(res, 400, kBadJSONBody), false;
  r = std::move(*decoded);
  if (hasControlChars(r.Base) || hasControlChars(r.Key))
    return writeError(res, 400, kControlCharsInStation), false;

  r.Base = trimBase(r.Base);
  if (r.Base.empty() || r.Key.empty() || r.Items.empty())
    return writeError(res, 400, "缺地址、密钥或客户端"), false;

  auto catalog = fetchModels(r.Base, r.Key);
  if (!catalog) return writeError(res, 502, "落盘前核验模型清单失败"), false;

  std::set<std::string> offered;
  for (const auto& item : *catalog) offered.insert(item.ID);
  for (const auto& m : r.Models)
    if (!offered.count(m)) return writeError(res, 400, "所选模型不在当前站点清单中"), false;
  for (const auto& item : r.Items)
    if (!offered.count(item.Model)) return writeError(res, 400, "所选模型不在当前站点清单中"), false;
  r.Catalog = std::move(*catalog);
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
void forEachItem(const applyRequest& r, Response& res, Each each) {
  std::map<std::string, Client> table;
  for (auto& c : allClients()) table.emplace(c.ID, std::move(c));

  Json results = Json::object();
  for (const auto& item : r.Items) {
    auto it = table.find(item.ID);
    if (it == table.end()) {
      results[item.ID] = Json{{"ok", false}, {"error", "未知客户端"}};
      continue;
    }
    results[item.ID] = each(it->second, paramsFor(r, item));
  }
  writeJSON(res, results);
}

// One file of a preview: where, whether it is there now, and what changes. The key
// never appears in the diff, old lines included.
Json previewFile(const std::string& path, const std::string& text, const std::string& key) {
  bool exists = platform::fileExists(path);
  std::string old;
  if (exists) {
    if (auto read = platform::readFile(path)) old = std::move(*read);
  }
  std::string diff = unifiedDiff(old, text, exists ? path : "/dev/null", path);
  return Json{{"path", path}, {"exists", exists}, {"diff", maskSecret(diff, key)}};
}

}  // namespace

void handleApply(const Request& req, Response& res) {
  applyRequest r;
  if (!checkApplyRequest(req, res, r)) return;
  auto turn = jobQueue().enter();
  if (!turn) return writeError(res, 503, kQueueFull);
  forEachItem(r, res, [](const Client& client, const Params& p) {
    auto backup = applyClient(client, p);
    if (backup) return Json{{"ok", true}, {"backup", *backup}};
    return Json{{"ok", false}, {"error", backup.errorText()}};
  });
}

void handlePreview(const Request& req, Response& res) {
  applyRequest r;
  if (!checkApplyRequest(req, res, r)) return;
  auto turn = jobQueue().enter();
  if (!turn) return writeError(res, 503, kQueueFull);
  forEachItem(r, res, [&](const Client& client, const Params& p) {
    auto files = planClient(client, p);
    if (!files) return Json{{"ok", false}, {"error", files.errorText()}};
    Json list = Json::array();
    for (const auto& [path, text] : *files) list.push_back(previewFile(path, text, r.Key));
    return Json{{"ok", true}, {"files", std::move(list)}};
  });
}

void handleQueue(const Request&, Response& res) {
  const WorkQueue::Load load = jobQueue().load();
  writeJSON(res, Json{{"running", load.running}, {"waiting", load.waiting}});
}

}  // namespace orvel
