/*
 * Keeps a journal, pending.json in the data folder, of file changes that have started but not
 * finished, and undoes them from their before-backups. A change runs under changeLock:
 * recoverChangesLocked first, then beginChange, which records the change in the journal and the
 * client's new applied state through one updateStateWith call. The files are written next, and
 * then endChanges. If a write fails, rollBack puts the backup's copies back and resets the state
 * record, and the caller then calls endChanges. A journal left by a stopped run is undone at the
 * next recovery.
 */
#include "store/change.h"

#include <algorithm>

#include "formats/json.h"
#include "platform/plain_file.h"
#include "platform/platform.h"
#include "store/backup.h"

namespace orvel {

namespace {

constexpr std::size_t kMaxJournalBytes = 1u << 20;

std::string journalPath() { return platform::join(dataDir(), "pending.json"); }

// A missing, oversized or unparseable journal reads as empty. Entries without client or backup are
// skipped, and a prior that does not parse is left absent.
std::vector<pendingChange> readJournal() {
  std::vector<pendingChange> out;
  auto text = platform::readPlainFile(journalPath(), kMaxJournalBytes);
  if (!text) return out;
  auto doc = parseJSON(*text);
  if (!doc || !doc->is_array()) return out;
  for (const auto& entry : *doc) {
    pendingChange c;
    if (!entry.is_object() || !readStringField(entry, "client", c.Client) ||
        !readStringField(entry, "backup", c.Backup))
      continue;
    if (const Json* prior = fieldOf(entry, "prior"); prior && !prior->is_null())
      if (auto s = appliedStateFromJSON(*prior)) c.Prior = std::move(*s);
    out.push_back(std::move(c));
  }
  return out;
}

std::string journalText(const std::vector<pendingChange>& changes) {
  Json doc = Json::array();
  for (const auto& c : changes) {
    Json entry{{"client", c.Client}, {"backup", c.Backup}};
    entry["prior"] = c.Prior ? appliedStateToJSON(*c.Prior) : Json(nullptr);
    doc.push_back(std::move(entry));
  }
  return renderJSONRecord(doc);
}

}  // namespace

std::mutex& changeLock() {
  static std::mutex lock;
  return lock;
}

// Appends to the entries already in the journal, so any unfinished earlier change stays listed.
// With no `next`, the client's record is erased.
Status beginChange(const pendingChange& change, const std::optional<appliedState>& next) {
  std::vector<pendingChange> journal = readJournal();
  journal.push_back(change);
  Status st = updateStateWith(
      [&](StateMap& state) {
        if (next)
          state[change.Client] = *next;
        else
          state.erase(change.Client);
      },
      journalPath(), journalText(journal));
  if (!st) return wrapError("无法更新本程序的记录 state.json，没有改动任何文件", st.error());
  return st;
}

// Drops the whole journal and ignores failure.
void endChanges() { (void)platform::removeFile(journalPath()); }

// Empty `paths` means every file in the backup; paths {"a"} put back only "a". Files already
// holding their copy are skipped, and files absent before the change are removed.
Status rollBack(const pendingChange& change, const std::vector<std::string>& paths) {
  auto dir = backupFolder(change.Client, change.Backup);
  std::optional<backupMeta> meta;
  if (dir)
    for (auto& m : listBackups(change.Client))
      if (m.ID == change.Backup) meta = std::move(m);
  if (!meta) return Error{"找不到改动前的副本（备份 " + change.Backup + "），文件没有换回"};
  std::vector<platform::AtomicFile> puts;
  std::vector<std::string> removes, failed;
  for (const backupFile& f : meta->Files) {
    if (!paths.empty() && std::find(paths.begin(), paths.end(), f.Path) == paths.end()) continue;
    if (!f.Existed) {
      if (platform::fileExists(f.Path)) removes.push_back(f.Path);
      continue;
    }
    auto bytes = readCopy(*dir, f.Name, f.Hash);
    if (!bytes) {
      failed.push_back(f.Path);
      continue;
    }
    auto now = platform::readFile(f.Path);
    if (now && *now == *bytes) continue;
    // Falls back to owner-only bits when the copy's mode cannot be read.
    unsigned mode = platform::fileMode(platform::join(*dir, f.Name)).value_or(0600);
    puts.push_back({f.Path, std::move(*bytes), mode});
  }
  if (!puts.empty()) {
    std::size_t at = 0;
    // Entries from `at` onward did not land.
    if (!platform::writeFilesAtomic(puts, &at))
      for (std::size_t i = at; i < puts.size(); ++i) failed.push_back(puts[i].path);
  }
  for (const auto& path : removes)
    if (!platform::removeFile(path)) failed.push_back(path);
  // The state record is reset even when some files failed; a file failure is reported ahead of a
  // state failure.
  Status st = updateState([&](StateMap& state) {
    if (change.Prior)
      state[change.Client] = *change.Prior;
    else
      state.erase(change.Client);
  });
  if (!failed.empty()) {
    std::string names;
    for (const auto& f : failed) names += (names.empty() ? "" : "、") + f;
    return Error{"这些文件没能换回：" + names + "（改动前的副本在备份 " + change.Backup + " 里）"};
  }
  if (!st) return wrapError("文件已换回，但本程序的记录 state.json 没能改回", st.error());
  return okStatus();
}

// The caller must hold changeLock.
void recoverChangesLocked() {
  std::vector<pendingChange> journal = readJournal();
  if (journal.empty()) {
    // A journal that exists but reads as empty is removed.
    if (platform::fileExists(journalPath())) endChanges();
    return;
  }
  bool whole = true;
  // Newest first, so that for one client the oldest entry's prior is applied last. rollBack comes
  // before `&&` so it runs for every entry even after one fails.
  for (auto it = journal.rbegin(); it != journal.rend(); ++it) whole = rollBack(*it).ok() && whole;
  // Kept when a file could not be put back: the next start tries again.
  if (whole) endChanges();
}

void recoverChanges() {
  std::lock_guard<std::mutex> guard(changeLock());
  recoverChangesLocked();
}

}  // namespace orvel
