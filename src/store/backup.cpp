#include "store/backup.h"

#include <algorithm>
#include <mutex>

#include "platform/plain_file.h"
#include "platform/platform.h"
#include "store/change.h"
#include "store/digest.h"
#include "store/state.h"

namespace orvel {

namespace {

using platform::join;

constexpr const char* kMetaName = "meta.json";
constexpr std::size_t kMaxMetaBytes = 1u << 20;

// The copy-name extension: from the last dot of the last path element, where both
// "/" and "\\" end an element whatever the platform.
std::string copyExtension(const std::string& path) {
  size_t start = path.find_last_of("/\\");
  start = start == std::string::npos ? 0 : start + 1;
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < start) return "";
  return path.substr(dot);
}

// A credentials file keeps owner-only bits wherever a copy of it goes.
unsigned modeFor(const std::string& path) {
  return platform::baseName(path) == ".credentials.yaml" ? 0600 : 0644;
}

// A copy is never readable by more accounts than the file it copies (a 0600 auth.json
// holds the key); the owner can always read and write it.
unsigned copyModeOf(const std::string& path) {
  auto bits = platform::fileMode(path);
  if (!bits || platform::baseName(path) == ".credentials.yaml") return modeFor(path);
  return 0600u | (*bits & 044u);
}

// "2026-12-16T10:15:12+08:00" → "20261216-101512": the identifier and CreatedAt come
// from one reading of the clock, so they always agree.
std::string idFromTimestamp(const std::string& t) {
  if (t.size() < 19) return "";
  return t.substr(0, 4) + t.substr(5, 2) + t.substr(8, 2) + "-" + t.substr(11, 2) +
         t.substr(14, 2) + t.substr(17, 2);
}

// Newest first: CreatedAt as text, then, for backups of the same second, the later
// claimed name ("-2", "-3", ... are longer, then larger).
bool newerFirst(const backupMeta& a, const backupMeta& b) {
  if (a.CreatedAt != b.CreatedAt) return a.CreatedAt > b.CreatedAt;
  if (a.ID.size() != b.ID.size()) return a.ID.size() > b.ID.size();
  return a.ID > b.ID;
}

Result<backupMeta> readMeta(const std::string& dir) {
  auto text = platform::readPlainFile(join(dir, kMetaName), kMaxMetaBytes);
  if (!text) return text.error();
  auto doc = parseJSON(*text);
  if (!doc) return doc.error();
  return backupMetaFromJSON(*doc);
}

platform::AtomicFile metaFile(const std::string& dir, const backupMeta& meta) {
  return {join(dir, kMetaName), renderJSONRecord(backupMetaToJSON(meta)), 0644};
}

// The backups folder, the client's folder in it and (given) one backup's folder are the
// program's own: one that is a link could lead a restore to any file on the machine.
Status noLinkOnTheWay(const std::string& clientRoot, const std::string& backup = "") {
  for (const std::string& dir : {platform::dirName(clientRoot), clientRoot,
                                 backup.empty() ? std::string() : join(clientRoot, backup)}) {
    if (!dir.empty() && platform::isLink(dir))
      return Error{"本程序的备份文件夹 " + dir + " 是一个链接，本程序不跟随它，没有改动任何文件"};
  }
  return okStatus();
}

// Claims a fresh directory for a backup taken at `createdAt`. Two backups of one
// client within the same second get "-2", "-3", ... after the time.
Result<std::string> claimBackupDir(const std::string& root, const std::string& createdAt) {
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  std::string stem = idFromTimestamp(createdAt);
  if (stem.empty()) return Error{"无法从时间生成备份标识：" + createdAt};
  for (int n = 1; n <= 10000; ++n) {
    std::string id = n == 1 ? stem : stem + "-" + std::to_string(n);
    std::string dir = join(root, id);
    if (platform::fileExists(dir)) continue;
    if (auto st = platform::makeDirs(dir, 0755); !st) return st.error();
    return id;
  }
  return Error{"同一秒内的备份太多：" + stem};
}

}  // namespace

bool backupMeta::HasAfter() const {
  return std::any_of(Files.begin(), Files.end(), [](const backupFile& f) { return !f.After.empty(); });
}

bool isPlainName(const std::string& name) {
  // Windows drops a trailing dot or space from a name, so "codex." would open "codex".
  // A device name ("NUL", "aux.toml", "COM1") would read as empty or never answer.
  return !name.empty() && name != "." && name != ".." && name.back() != '.' && name.back() != ' ' &&
         name.find_first_of("/\\:") == std::string::npos && !platform::isDeviceName(name);
}

std::string copyName(size_t index, const std::string& path) {
  return "file" + std::to_string(index) + copyExtension(path);
}

std::string afterCopyName(size_t index, const std::string& path) {
  return "file" + std::to_string(index) + ".after" + copyExtension(path);
}

Json backupMetaToJSON(const backupMeta& meta) {
  Json files = nullptr;
  for (const auto& f : meta.Files) {
    Json entry{{"path", f.Path}, {"existed", f.Existed}, {"name", f.Name}};
    if (!f.After.empty()) entry["after"] = f.After;
    if (!f.Hash.empty()) entry["hash"] = f.Hash;
    if (!f.AfterHash.empty()) entry["afterHash"] = f.AfterHash;
    files.push_back(std::move(entry));
  }
  Json out{{"id", meta.ID},     {"client", meta.Client}, {"createdAt", meta.CreatedAt},
           {"base", meta.Base}, {"model", meta.Model},   {"files", std::move(files)}};
  if (!meta.Models.empty()) out["models"] = meta.Models;
  if (!meta.RestoreOf.empty()) {
    out["restoreOf"] = meta.RestoreOf;
    out["prior"] = meta.Prior ? appliedStateToJSON(*meta.Prior) : Json(nullptr);
  }
  return out;
}

Result<backupMeta> backupMetaFromJSON(const Json& object) {
  if (!object.is_object()) return Error{"备份记录不是 JSON 对象"};
  backupMeta m;
  for (auto [key, field] : {std::pair{"id", &m.ID}, std::pair{"client", &m.Client},
                            std::pair{"createdAt", &m.CreatedAt}, std::pair{"base", &m.Base},
                            std::pair{"model", &m.Model}}) {
    if (auto st = readStringField(object, key, *field); !st) return st.error();
  }
  // Only a convenience: a list that does not read leaves the backup usable without it.
  if (!readStringListField(object, "models", m.Models)) m.Models.clear();
  if (auto st = readStringField(object, "restoreOf", m.RestoreOf); !st) return st.error();
  if (const Json* prior = fieldOf(object, "prior"); prior && !prior->is_null()) {
    auto s = appliedStateFromJSON(*prior);
    if (!s) return s.error();
    m.Prior = std::move(*s);
  }
  const Json* files = fieldOf(object, "files");
  if (files == nullptr || files->is_null()) return m;
  if (!files->is_array()) return Error{"备份记录的 files 不是数组"};
  for (const auto& entry : *files) {
    if (!entry.is_object()) return Error{"备份记录的 files 含有非对象的项"};
    backupFile f;
    for (auto [key, field] : {std::pair{"path", &f.Path}, std::pair{"name", &f.Name},
                              std::pair{"after", &f.After}, std::pair{"hash", &f.Hash},
                              std::pair{"afterHash", &f.AfterHash}}) {
      if (auto st = readStringField(entry, key, *field); !st) return st.error();
    }
    if (auto st = readBoolField(entry, "existed", f.Existed); !st) return st.error();
    m.Files.push_back(std::move(f));
  }
  return m;
}

Result<std::string> createBackup(const std::string& client, const std::vector<std::string>& paths,
                                 const std::string& base, const std::string& model,
                                 const std::vector<std::string>& models, const std::string& restoreOf,
                                 const std::optional<appliedState>& prior) {
  if (!isPlainName(client)) return Error{"无效的客户端标识：" + client};
  backupMeta meta;
  meta.Client = client;
  meta.Base = base;
  meta.Model = model;
  meta.Models = models;
  meta.RestoreOf = restoreOf;
  if (!restoreOf.empty()) meta.Prior = prior;
  // Everything is read before anything is written: a file that is there but cannot be
  // read (locked, no permission, a broken link) stops the write, because a file
  // without a copy must never be overwritten.
  std::vector<std::string> contents;
  for (size_t i = 0; i < paths.size(); ++i) {
    backupFile f{paths[i], false, copyName(i, paths[i]), "", "", ""};
    auto data = platform::readFile(paths[i]);
    if (data) {
      f.Existed = true;
      f.Hash = sha256Hex(*data);
      contents.push_back(std::move(*data));
    } else if (platform::fileExists(paths[i])) {
      return wrapError("无法读取 " + paths[i] + "，不能先备份它，所以没有写入任何文件", data.error());
    } else {
      contents.emplace_back();
    }
    meta.Files.push_back(std::move(f));
  }

  meta.CreatedAt = platform::nowRFC3339();
  std::string root = backupsRoot(client);
  if (auto st = noLinkOnTheWay(root); !st) return st.error();
  auto id = claimBackupDir(root, meta.CreatedAt);
  if (!id) return id.error();
  meta.ID = *id;
  std::string dir = join(root, meta.ID);
  // One barrier for the copies and the record, and meta.json renamed last: a backup
  // that stopped half-way is never listed.
  std::vector<platform::AtomicFile> batch;
  for (size_t i = 0; i < meta.Files.size(); ++i) {
    const backupFile& f = meta.Files[i];
    if (!f.Existed) continue;
    batch.push_back({join(dir, f.Name), std::move(contents[i]), copyModeOf(f.Path)});
  }
  batch.push_back(metaFile(dir, meta));
  if (auto st = platform::writeFilesAtomic(batch); !st) return st.error();
  return meta.ID;
}

std::vector<backupMeta> listBackups(const std::string& client) {
  if (!isPlainName(client)) return {};
  std::string root = backupsRoot(client);
  if (!noLinkOnTheWay(root)) return {};
  auto entries = platform::listDir(root);
  if (!entries) return {};
  std::vector<backupMeta> out;
  for (const auto& e : *entries) {
    if (!e.isDir || platform::isLink(join(root, e.name))) continue;
    if (auto meta = readMeta(join(root, e.name))) {
      // The folder is what a restore opens; an id edited inside the record must not list
      // a backup under a name that leads nowhere (or to another backup).
      meta->ID = e.name;
      out.push_back(std::move(*meta));
    }
  }
  std::stable_sort(out.begin(), out.end(), newerFirst);
  return out;
}

std::optional<backupMeta> latestBackup(const std::string& client) {
  for (auto& meta : listBackups(client))
    if (meta.RestoreOf.empty()) return std::move(meta);
  return std::nullopt;
}

std::optional<backupMeta> latestWrittenBackup(const std::string& client) {
  for (auto& meta : listBackups(client))
    if (meta.HasAfter()) return std::move(meta);
  return std::nullopt;
}

namespace {

// The after copies of one write and its record with them, the record last: it never
// names a copy that is not whole.
Result<std::vector<platform::AtomicFile>> afterBatch(const std::string& client, const std::string& backupID,
                                                     const FileMap& written) {
  auto where = backupFolder(client, backupID);
  if (!where) return where.error();
  const std::string& dir = *where;
  auto meta = readMeta(dir);
  if (!meta) return meta.error();
  std::vector<platform::AtomicFile> batch;
  for (size_t i = 0; i < meta->Files.size(); ++i) {
    backupFile& f = meta->Files[i];
    auto it = written.find(f.Path);
    if (it == written.end()) continue;
    std::string name = afterCopyName(i, f.Path);
    batch.push_back({join(dir, name), it->second, copyModeOf(f.Path)});
    f.After = name;
    f.AfterHash = sha256Hex(it->second);
  }
  batch.push_back(metaFile(dir, *meta));
  return batch;
}

}  // namespace

Status saveAfterSnapshot(const std::string& client, const std::string& backupID, const FileMap& written) {
  auto batch = afterBatch(client, backupID, written);
  if (!batch) return batch.error();
  return platform::writeFilesAtomic(*batch);
}

std::vector<Status> saveAfterSnapshots(const std::vector<AfterSnapshot>& snapshots) {
  std::vector<Status> results(snapshots.size(), okStatus());
  std::vector<std::vector<platform::AtomicFile>> batches(snapshots.size());
  std::vector<platform::AtomicFile> all;
  for (size_t i = 0; i < snapshots.size(); ++i) {
    auto batch = afterBatch(snapshots[i].client, snapshots[i].backupID, *snapshots[i].written);
    if (!batch) {
      results[i] = batch.error();
      continue;
    }
    batches[i] = std::move(*batch);
    all.insert(all.end(), batches[i].begin(), batches[i].end());
  }
  if (all.empty() || platform::writeFilesAtomic(all)) return results;
  // The shared batch failed somewhere: each snapshot on its own, so that every one
  // that can be kept is, and each answer is its own.
  for (size_t i = 0; i < snapshots.size(); ++i)
    if (results[i]) results[i] = platform::writeFilesAtomic(batches[i]);
  return results;
}

Result<std::string> backupFolder(const std::string& client, const std::string& backupID) {
  if (!isPlainName(client) || !isPlainName(backupID)) return Error{"找不到备份 " + backupID + "：备份标识无效"};
  const std::string root = backupsRoot(client);
  if (auto st = noLinkOnTheWay(root, backupID); !st) return st.error();
  return join(root, backupID);
}

Result<std::string> readCopy(const std::string& dir, const std::string& name, const std::string& hash) {
  if (!isPlainName(name)) return Error{"备份的记录已损坏（副本名称无效）"};
  auto bytes = platform::readPlainFile(join(dir, name), kMaxCopyBytes);
  if (!bytes) {
    if (!platform::fileExists(join(dir, name))) return wrapError("备份文件缺失 " + name, bytes.error());
    return wrapError("备份副本 " + name + " 不能用", bytes.error());
  }
  if (!hash.empty() && sha256Hex(*bytes) != hash)
    return Error{"备份副本 " + name + " 与备份记录不符（在本程序之外被改动过）"};
  return bytes;
}

Result<std::string> restoreBackup(const std::string& client, const std::string& backupID, bool after,
                                  const std::vector<std::string>& clientPaths) {
  std::lock_guard<std::mutex> guard(changeLock());
  const platform::ChangeSteps steps;
  recoverChangesLocked();
  auto dir = backupFolder(client, backupID);
  if (!dir) return dir.error();
  auto text = platform::readPlainFile(join(*dir, kMetaName), kMaxMetaBytes);
  if (!text) return wrapError("找不到备份 " + backupID, text.error());
  auto doc = parseJSON(*text);
  if (!doc) return doc.error();
  auto meta = backupMetaFromJSON(*doc);
  if (!meta) return meta.error();
  meta->ID = backupID;
  if (after && !meta->HasAfter()) return Error{"这份备份里没有写入后的快照（工具没写过这个客户端）"};
  const std::string nothing = "，没有恢复任何文件";

  // The record is a file on disk that anything may have edited: it may only name this
  // client's own files, and copies inside this backup. Checked for every entry before
  // the first file is touched.
  for (const backupFile& f : meta->Files) {
    if (std::find(clientPaths.begin(), clientPaths.end(), f.Path) == clientPaths.end())
      return Error{"备份 " + backupID + " 记录的文件 " + f.Path + " 不是这个客户端的配置文件" + nothing};
    if (!isPlainName(f.Name) || (!f.After.empty() && !isPlainName(f.After)))
      return Error{"备份 " + backupID + " 的记录已损坏（副本名称无效）" + nothing};
  }
  // Every copy is read and checked before anything changes, and what already holds its
  // copy is left alone.
  std::vector<platform::AtomicFile> puts;
  std::vector<std::string> removes;
  for (const backupFile& f : meta->Files) {
    if (!after && !f.Existed) {
      if (platform::fileExists(f.Path)) removes.push_back(f.Path);
      continue;
    }
    if (after && f.After.empty()) continue;
    if (auto st = platform::checkWritable(f.Path); !st) return st.error();
    auto bytes = after ? readCopy(*dir, f.After, f.AfterHash) : readCopy(*dir, f.Name, f.Hash);
    if (!bytes) return Error{bytes.errorText() + nothing};
    auto now = platform::readFile(f.Path);
    if (now && *now == *bytes) continue;
    // A file that is still there keeps its own bits; one that is gone comes back with
    // the bits its copy carries.
    unsigned mode = platform::fileMode(join(*dir, after ? f.After : f.Name)).value_or(modeFor(f.Path));
    puts.push_back({f.Path, std::move(*bytes), mode});
  }

  // The files now hold that write, so later comparisons and updates go by its copies;
  // an undo forgets it, and the undo of a restore's own copy brings back its moment.
  std::optional<appliedState> next;
  if (after)
    next = appliedState{platform::nowRFC3339(), meta->Base, meta->Model, meta->ID};
  else if (!meta->RestoreOf.empty())
    next = meta->Prior;
  const StateMap state = loadState();
  std::optional<appliedState> prior;
  if (auto it = state.find(client); it != state.end()) prior = it->second;

  if (puts.empty() && removes.empty()) {
    Status st = updateState([&](StateMap& s) {
      if (next)
        s[client] = *next;
      else
        s.erase(client);
    });
    if (!st) return wrapError("文件已是要恢复的样子，但本程序的记录 state.json 没能更新", st.error());
    return std::string();
  }

  // The files as they are now (the user's own edits, maybe) go into a backup first, so
  // that the restore itself can be undone.
  std::vector<std::string> models;
  if (prior)
    for (const auto& m : listBackups(client))
      if (m.ID == prior->Backup) models = m.Models;
  auto copy = createBackup(client, clientPaths, prior ? prior->Base : meta->Base, prior ? prior->Model : meta->Model,
                           models, backupID, prior);
  if (!copy) return wrapError("没能先保存这些文件现在的样子" + nothing, copy.error());
  const pendingChange change{client, *copy, prior};
  if (auto st = beginChange(change, next); !st) return Error{st.errorText()};

  std::vector<std::string> touched;
  for (const auto& p : puts) touched.push_back(p.path);
  Status landed = okStatus();
  std::size_t at = 0;  // where a failed batch stopped; rollBack looks at every file anyway
  for (const auto& p : puts)
    if (landed) landed = platform::makeDirs(platform::dirName(p.path), 0755);
  if (landed && !puts.empty()) landed = platform::writeFilesAtomic(puts, &at);
  for (const auto& path : removes) {
    if (!landed) break;
    landed = platform::removeFile(path);
    touched.push_back(path);
  }
  if (!landed) {
    Status back = rollBack(change, touched);
    endChanges();
    if (!back)
      return Error{"恢复没有完成：" + landed.errorText() + "；" + back.errorText() + "（恢复前的副本在备份 " + *copy + " 里）"};
    // Every file is as it was: the copy of them has nothing to offer the history.
    (void)platform::removeTree(join(backupsRoot(client), *copy));
    return Error{"恢复没有完成，没有恢复任何文件：" + landed.errorText() + "；已换过的文件都已换回"};
  }
  endChanges();
  return *copy;
}

}  // namespace orvel
