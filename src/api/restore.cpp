// /api/restore and /api/backups.
#include <optional>

#include "api/handlers.h"
#include "api/operations.h"
#include "api/work_queue.h"
#include "clients/clients.h"
#include "locations/locations.h"
#include "platform/platform.h"
#include "store/backup.h"
#include "store/drift.h"
#include "store/state.h"

namespace orvel {

namespace {

// What one drift request may make the program hold: a station's list is hundreds of
// models, rarely thousands, each identifier a few dozen bytes.
constexpr std::size_t kMaxDriftModels = 10000;
constexpr std::size_t kMaxModelIDBytes = 256;

// Looks over a body before it becomes a tree: too many values, a long text or deep
// nesting stops it at once, so a 16 MiB body of tiny texts never grows into a tree of
// hundreds of megabytes.
struct DriftBodyBounds : nlohmann::json_sax<Json> {
  std::size_t values = 0, texts = 0, depth = 0;
  bool tooLarge = false;
  bool count() { return ++values <= kMaxDriftModels + 16 || stop(); }
  bool stop() { return (tooLarge = true), false; }
  bool null() override { return count(); }
  bool boolean(bool) override { return count(); }
  bool number_integer(number_integer_t) override { return count(); }
  bool number_unsigned(number_unsigned_t) override { return count(); }
  bool number_float(number_float_t, const string_t&) override { return count(); }
  // The models and the address: one text more than the list may hold.
  bool string(string_t& s) override {
    return (s.size() <= kMaxModelIDBytes && ++texts <= kMaxDriftModels + 1 || stop()) && count();
  }
  bool binary(binary_t&) override { return stop(); }
  bool start_object(std::size_t) override { return (++depth <= 4 || stop()) && count(); }
  bool key(string_t& k) override { return k.size() <= kMaxModelIDBytes || stop(); }
  bool end_object() override { return --depth, true; }
  bool start_array(std::size_t) override { return (++depth <= 4 || stop()) && count(); }
  bool end_array() override { return --depth, true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

// Only an identifier of the client table, compared exactly: Windows would map "codex."
// or "CODEX" onto Codex's backup folder.
std::optional<Client> tableClient(const std::string& id) {
  for (auto& c : allClients())
    if (c.ID == id) return std::move(c);
  return std::nullopt;
}

}  // namespace

restoreOutcome restoreClientState(const std::string& id, bool after, const std::string& backup) {
  restoreOutcome out;
  out.mode = after ? "after" : "before";
  auto client = tableClient(id);
  if (!client) return out.refused = Refusal{400, "未知客户端"}, out;
  std::optional<backupMeta> chosen;
  if (backup.empty()) {
    chosen = after ? latestWrittenBackup(id) : latestBackup(id);
    if (!chosen) return out.refused = Refusal{404, after ? "该客户端还没有写入记录" : "该客户端没有备份"}, out;
  } else {
    // Only a backup the listing shows: the name comes from outside.
    for (auto& meta : listBackups(id))
      if (meta.ID == backup) chosen = std::move(meta);
    if (!chosen) return out.refused = Refusal{404, "找不到备份 " + backup}, out;
  }
  auto copy = restoreBackup(id, chosen->ID, after, client->Paths(homeDir()));
  if (!copy) return out.refused = Refusal{500, copy.errorText()}, out;
  out.copy = *copy;
  out.restored = chosen->ID;
  return out;
}

Json driftRows(const std::string& base, const std::vector<std::string>& offered) {
  Json out = Json::object();
  StateMap state = loadState();
  for (const Client& c : allClients()) {
    auto it = state.find(c.ID);
    if (it == state.end() || !sameStation(it->second.Base, base)) continue;
    for (const auto& meta : listBackups(c.ID)) {
      if (meta.ID != it->second.Backup) continue;
      if (meta.Models.empty()) break;
      const modelDrift d = driftOf(meta.Models, offered);
      out[c.ID] = Json{{"added", d.Added}, {"retired", d.Retired}};
      break;
    }
  }
  return out;
}

void handleRestore(const Request& req, Response& res) {
  auto body = decodeBody(req);
  if (!body) return writeError(res, 400, kBadJSONBody);
  std::string id, mode, backup;
  if (!readStringField(*body, "id", id) || !readStringField(*body, "mode", mode) ||
      !readStringField(*body, "backup", backup))
    return writeError(res, 400, kBadJSONBody);
  auto turn = jobQueue().enter();
  if (!turn) return writeError(res, 503, kQueueFull);
  // Only the exact word selects undo; anything else restores what was written.
  restoreOutcome out = restoreClientState(id, mode != "before", backup);
  if (out.refused) return writeError(res, out.refused->status, out.refused->message);
  Json reply{{"mode", out.mode}, {"ok", true}, {"restored", out.restored}};
  // The backup that holds the files as they were just before: undoing it undoes this.
  if (!out.copy.empty()) reply["copy"] = out.copy;
  writeJSON(res, reply);
}

// POST {"base", "models"}: what the station added and retired since each client's
// last write.
void handleDrift(const Request& req, Response& res) {
  DriftBodyBounds bounds;
  (void)Json::sax_parse(req.body, &bounds, nlohmann::json::input_format_t::json, false);
  if (bounds.tooLarge)
    return writeError(res, 413,
                      "模型清单太大：最多 " + std::to_string(kMaxDriftModels) + " 个模型，每个标识最长 " +
                          std::to_string(kMaxModelIDBytes) + " 字节");
  auto body = decodeBody(req);
  if (!body) return writeError(res, 400, kBadJSONBody);
  std::string base;
  std::vector<std::string> models;
  if (!readStringField(*body, "base", base) || !readStringListField(*body, "models", models))
    return writeError(res, 400, kBadJSONBody);
  writeJSON(res, driftRows(trimBase(base), models));
}

void handleBackups(const Request& req, Response& res) {
  const std::string id = req.queryParam("client");
  if (!tableClient(id)) return writeJSON(res, nullptr);
  std::vector<backupMeta> list = listBackups(id);
  if (list.empty()) return writeJSON(res, nullptr);
  Json out = Json::array();
  for (const auto& meta : list) out.push_back(backupMetaToJSON(meta));
  writeJSON(res, out);
}

}  // namespace orvel
