// /api/restore and /api/backups.
#include <optional>

#include "api/handlers.h"
#include "api/operations.h"
#include "api/work_queue.h"
#include "clients/clients.h"
#include "locations/locations.h"
#include "store/backup.h"

namespace orvel {

namespace {

// Only an identifier of the client table, compared exactly: Windows would map "codex."
// or "CODEX" onto Codex's backup folder.
std::optional<Client> tableClient(const std::string& id) {
  for (auto& c : allClients())
    if (c.ID == id) return std::move(c);
  return std::nullopt;
}

}  // namespace

restoreOutcome restoreClientState(const std::string& id, bool after) {
  restoreOutcome out;
  out.mode = after ? "after" : "before";
  auto client = tableClient(id);
  if (!client) return out.refused = Refusal{400, "未知客户端"}, out;
  auto chosen = after ? latestWrittenBackup(id) : latestBackup(id);
  if (!chosen) return out.refused = Refusal{404, after ? "该客户端还没有写入记录" : "该客户端没有备份"}, out;
  if (auto st = restoreBackup(id, chosen->ID, after, client->Paths(homeDir())); !st)
    return out.refused = Refusal{500, st.errorText()}, out;
  out.restored = chosen->ID;
  return out;
}

void handleRestore(const Request& req, Response& res) {
  auto body = decodeBody(req);
  if (!body) return writeError(res, 400, kBadJSONBody);
  std::string id, mode;
  if (!readStringField(*body, "id", id) || !readStringField(*body, "mode", mode))
    return writeError(res, 400, kBadJSONBody);
  auto turn = jobQueue().enter();
  if (!turn) return writeError(res, 503, kQueueFull);
  // Only the exact word selects undo; anything else restores what was written.
  restoreOutcome out = restoreClientState(id, mode != "before");
  if (out.refused) return writeError(res, out.refused->status, out.refused->message);
  writeJSON(res, Json{{"mode", out.mode}, {"ok", true}, {"restored", out.restored}});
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
