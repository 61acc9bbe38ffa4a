// /api/scan: every client of the table with its evidence, paths and history.
#include "api/handlers.h"
#include "api/operations.h"
#include "clients/clients.h"
#include "clients/note.h"
#include "locations/locations.h"
#include "store/backup.h"
#include "store/change.h"
#include "store/drift.h"
#include "store/state.h"

namespace orvel {

namespace {

Json listOrNull(const std::vector<std::string>& items) {
  if (items.empty()) return nullptr;
  return Json(items);
}

}  // namespace

Json scanRows() {
  // A write or restore cut off by the end of an earlier program goes back first, so the
  // rows show every client in a state it had.
  recoverChanges();
  StateMap state = loadState();
  Json rows = Json::array();
  for (const Client& c : allClients()) {
    // A client with no version for this system is not looked for; the row says why.
    if (std::string absent = notOnThisSystem(c.ID); !absent.empty()) {
      Json row{{"id", c.ID},          {"name", c.Name},     {"kind", c.Kind},
               {"installed", false},  {"evidence", nullptr}, {"managed", false},
               {"paths", listOrNull(c.Paths(homeDir()))}, {"backupAt", ""},
               {"writtenAt", ""},     {"unsupported", absent}};
      if (auto it = state.find(c.ID); it != state.end()) row["applied"] = appliedStateToJSON(it->second);
      rows.push_back(std::move(row));
      continue;
    }
    std::vector<std::string> evidence = c.Detect(homeDir());
    std::vector<std::string> paths = c.Paths(homeDir());
    bool installed = !evidence.empty();
    Json row{{"id", c.ID},
             {"name", c.Name},
             {"kind", c.Kind},
             {"installed", installed},
             {"evidence", listOrNull(evidence)},
             {"managed", installed && c.Managed(homeDir())},
             {"paths", listOrNull(paths)},
             {"backupAt", ""},
             {"writtenAt", ""}};
    // One listing serves both: the newest backup of a write (what undo goes back to; a
    // restore's own copy is not one), and the newest with after copies.
    std::vector<backupMeta> backups = listBackups(c.ID);
    for (const auto& b : backups) {
      if (!b.RestoreOf.empty()) continue;
      row["backupAt"] = b.CreatedAt;
      break;
    }
    for (const auto& b : backups) {
      if (!b.HasAfter()) continue;
      row["writtenAt"] = b.CreatedAt;
      break;
    }
    if (std::string note = scanNote(c.ID, homeDir()); !note.empty()) row["note"] = std::move(note);
    if (auto it = state.find(c.ID); it != state.end()) {
      row["applied"] = appliedStateToJSON(it->second);
      // Each file of that write against its after copy; no key when the backup is gone.
      for (const auto& b : backups) {
        if (b.ID != it->second.Backup) continue;
        Json files = Json::array();
        for (const fileSince& f : changedSinceWrite(b))
          files.push_back(Json{{"path", f.Path}, {"state", sinceWriteName(f.State)}});
        row["sinceWrite"] = std::move(files);
        break;
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void handleScan(const Request&, Response& res) { writeJSON(res, scanRows()); }

}  // namespace orvel
