// Backups of a client's configuration files: the copies taken before a write, the
// copies of what the write produced, and the two ways back.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "formats/json.h"
#include "platform/result.h"
#include "writers/writers.h"

namespace orvel {

struct backupFile {
  std::string Path;   // the configuration file, exactly as the client's path list has it
  bool Existed = false;
  std::string Name;   // before copy ("file0.toml"); named even when the file was missing
  std::string After;  // after copy, "" until the write's snapshot holds this file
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

  bool HasAfter() const;
};

// A plain directory name: not empty, not "." or "..", without "/", "\\" or ":", not
// ending in a dot or a space, and no Windows device name (platform::isDeviceName).
// Identifiers from outside are used only when they pass.
bool isPlainName(const std::string& name);

// "file%d%s": the position and the extension of the path's last element.
std::string copyName(size_t index, const std::string& path);
std::string afterCopyName(size_t index, const std::string& path);

// Copies every existing file of `paths` into a new backup and returns its identifier.
// A path that exists but cannot be read fails the backup before anything is written.
Result<std::string> createBackup(const std::string& client, const std::vector<std::string>& paths,
                                 const std::string& base, const std::string& model,
                                 const std::vector<std::string>& models = {});
// Newest first; unreadable backups are left out.
std::vector<backupMeta> listBackups(const std::string& client);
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
// after = true puts back what the write produced; false puts back what was there
// before and forgets the write in the applied state. A backup whose record names a
// file outside `clientPaths` (the client's configuration paths) is refused whole, as
// is one that would write a read-only file.
Status restoreBackup(const std::string& client, const std::string& backupID, bool after,
                     const std::vector<std::string>& clientPaths);

Json backupMetaToJSON(const backupMeta& meta);
Result<backupMeta> backupMetaFromJSON(const Json& object);

}  // namespace orvel
