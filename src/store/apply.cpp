#include "store/apply.h"

#include <algorithm>

#include "locations/locations.h"
#include "platform/platform.h"
#include "store/backup.h"
#include "store/state.h"

namespace orvel {

Status writeDirFor(const std::string& path) {
  return platform::makeDirs(platform::dirName(path), 0755);
}

Result<FileMap> planClient(const Client& client, const Params& params) {
  const std::string home = homeDir();
  auto files = client.Build(home, params);
  if (!files) return files.error();

  std::vector<std::string> paths = client.Paths(home);
  // Only the client's own paths are backed up, so a file outside them could be
  // overwritten without a copy: refuse the whole write instead.
  for (const auto& entry : *files) {
    if (std::find(paths.begin(), paths.end(), entry.first) == paths.end())
      return Error{client.Name + " 的写入结果含有不在其配置路径中的文件 " + entry.first +
                   "，为免覆盖未备份的文件，没有写入任何文件"};
  }
  return files;
}

Result<std::string> applyClient(const Client& client, const Params& params) {
  auto files = planClient(client, params);
  if (!files) return files.error();
  std::vector<std::string> paths = client.Paths(homeDir());
  auto backupID = createBackup(client.ID, paths, params.Base, params.Model);
  if (!backupID) return backupID.error();

  for (const auto& [path, text] : *files) {
    if (auto st = writeDirFor(path); !st) return st.error();
    bool credentials = platform::baseName(path) == ".credentials.yaml";
    if (auto st = platform::writeFileAtomic(path, text, credentials ? 0600 : 0644); !st)
      return wrapError("写入 " + path + " 失败", st.error());
    // An existing file may keep its old bits through a direct write; insist.
    if (credentials) (void)platform::setMode(path, 0600);
  }

  // A missing after copy only costs the "restore" choice; the write itself stands.
  (void)saveAfterSnapshot(client.ID, *backupID, *files);

  appliedState record{platform::nowRFC3339(), params.Base, params.Model, *backupID};
  if (auto st = updateState([&](StateMap& state) { state[client.ID] = record; }); !st)
    return st.error();
  return *backupID;
}

}  // namespace orvel
