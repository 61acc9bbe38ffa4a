// Backups of a client's configuration files: the copies taken before a write, the
// copies of what the write produced, and the two ways back.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "formats/json.h"
#include "platform/result.h"
#include "store/state.h"
#include "writers/writers.h"

namespace orvel {

struct backupFile {
  std::string Path;   // the configuration file, exactly as the client's path list has it
  bool Existed = false;
  std::string Name;   // before copy ("file0.toml"); named even when the file was missing
  std::string After;  // after copy, "" until the write's snapshot holds this file
  // SHA-256 of each copy as it was made; a copy whose bytes no longer match is never
  // put back. Empty in a backup taken before this was recorded.
  std::string Hash;
  std::string AfterHash;
};

struct backupMeta {
  std::string ID;  // directory name
  std::string Client;
  std::string CreatedAt;
  std::string Base;
  std::string Model;
  std::vector<backupFile> Files;
  // The model identifiers the write gave the client (the chosen one first); empty in
  // a backup taken before this was recorded.
  std::vector<std::string> Models;
  // Set on the copy a restore takes of the files as they were just before it: the
  // backup it put back, and the client's applied record at that moment (absent when it
  // had none), which an undo of this copy brings back with the files.
  std::string RestoreOf;
  std::optional<appliedState> Prior;

  bool HasAfter() const;
};

// The largest copy the program puts back: far above any client's configuration file,
// and small enough that nothing in the data folder can make a restore grow without end.
inline constexpr std::size_t kMaxCopyBytes = 32u << 20;

// A plain directory name: not empty, not "." or "..", without "/", "\\" or ":", not
// ending in a dot or a space, and no Windows device name (platform::isDeviceName).
// Identifiers from outside are used only when they pass.
bool isPlainName(const std::string& name);

// "file%d%s": the position and the extension of the path's last element.
std::string copyName(size_t index, const std::string& path);
std::string afterCopyName(size_t index, const std::string& path);

// Copies every existing file of `paths` into a new backup and returns its identifier.
// A path that exists but cannot be read fails the backup before anything is written.
// `restoreOf` and `prior` mark the copy a restore takes first (backupMeta::RestoreOf).
Result<std::string> createBackup(const std::string& client, const std::vector<std::string>& paths,
                                 const std::string& base, const std::string& model,
                                 const std::vector<std::string>& models = {}, const std::string& restoreOf = "",
                                 const std::optional<appliedState>& prior = std::nullopt);
// Newest first; unreadable backups are left out.
std::vector<backupMeta> listBackups(const std::string& client);
// The newest backup taken by a write (a restore's own copies are not one): what undo
// goes back to.
std::optional<backupMeta> latestBackup(const std::string& client);
std::optional<backupMeta> latestWrittenBackup(const std::string& client);
// Stores the after copy of every backed-up path that the file map wrote.
Status saveAfterSnapshot(const std::string& client, const std::string& backupID, const FileMap& written);
// The same for several writes behind one barrier (each record still renamed after its
// own copies); one answer per snapshot, in order.
struct AfterSnapshot {
  std::string client;
  std::string backupID;
  const FileMap* written = nullptr;
};
std::vector<Status> saveAfterSnapshots(const std::vector<AfterSnapshot>& snapshots);
// The folder of one backup, once the data folder's path to it holds no link.
Result<std::string> backupFolder(const std::string& client, const std::string& backupID);
// One copy of a backup, read only when it is a plain file (no link, pipe or device) no
// larger than kMaxCopyBytes whose bytes match the hash the record keeps of it.
Result<std::string> readCopy(const std::string& dir, const std::string& name, const std::string& hash);

// after = true puts back what the write produced and makes that write the client's
// applied record; false puts back what was there before and forgets the write (or, for
// a restore's own copy, brings back the record of that moment). The files as they are
// now are copied first into a backup of their own, whose identifier is returned (empty
// when every file already held what the restore puts there). All files land or none
// does: when one cannot be replaced, those already replaced go back from that copy. A
// backup whose record names a file outside `clientPaths` (the client's configuration
// paths) is refused whole, as is one that would write a read-only file.
Result<std::string> restoreBackup(const std::string& client, const std::string& backupID, bool after,
                                  const std::vector<std::string>& clientPaths);

Json backupMetaToJSON(const backupMeta& meta);
Result<backupMeta> backupMetaFromJSON(const Json& object);

}  // namespace orvel
