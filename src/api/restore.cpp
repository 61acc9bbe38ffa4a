// /api/restore and /api/backups.
#include <optional>

#include "api/handlers.h"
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

void handleRestore(const Request& req, Response& res) {
  auto body = decodeBody(req);
  if (!body) return writeError(res, 400, kBadJSONBody);
  std::string id, mode;
  if (!readStringField(*body, "id", id) || !readStringField(*body, "mode", mode))
    return writeError(res, 400, kBadJSONBody);
  auto client = tableClient(id);
  if (!client) return writeError(res, 400, "未知客户端");

  auto turn = jobQueue().enter();
  if (!turn) return writeError(res, 503, kQueueFull);
  // Only the exact word selects undo; anything else restores what was written.
  bool after = mode != "before";
  auto chosen = after ? latestWrittenBackup(id) : latestBackup(id);
  if (!chosen) return writeError(res, 404, after ? "该客户端还没有写入记录" : "该客户端没有备份");
  if (auto st = restoreBackup(id, chosen->ID, after, client->Paths(homeDir())); !st)
    return writeError(res, 500, st.errorText());
  writeJSON(res, Json{{"mode", after ? "after" : "before"}, {"ok", true}, {"restored", chosen->ID}});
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
