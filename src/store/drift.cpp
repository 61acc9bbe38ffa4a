#include "store/drift.h"

#include <set>

#include "platform/plain_file.h"
#include "platform/platform.h"
#include "platform/file_stat.h"
#include "store/state.h"

namespace orvel {

const char* sinceWriteName(sinceWrite s) {
  switch (s) {
    case sinceWrite::unchanged: return "unchanged";
    case sinceWrite::edited: return "edited";
    case sinceWrite::deleted: return "deleted";
    case sinceWrite::unknown: break;
  }
  return "unknown";
}

sinceWrite fileSinceWrite(const std::string& path, const std::string& afterCopy) {
  const auto file = platform::fileStat(path);
  if (!file) return platform::fileExists(path) ? sinceWrite::edited : sinceWrite::deleted;
  const auto copy = platform::fileStat(afterCopy);
  if (!copy) return sinceWrite::unknown;
  if (file->size != copy->size) return sinceWrite::edited;
  // The copy is stored right after the write: a file not written since is ours.
  if (file->modified <= copy->modified) return sinceWrite::unchanged;
  auto now = platform::readFile(path);
  // Our copy, never through a link or from a pipe that would keep the scan waiting.
  auto ours = platform::readPlainFile(afterCopy, kMaxCopyBytes);
  if (!now || !ours) return sinceWrite::unknown;
  return *now == *ours ? sinceWrite::unchanged : sinceWrite::edited;
}

std::vector<fileSince> changedSinceWrite(const backupMeta& meta) {
  std::vector<fileSince> out;
  if (!isPlainName(meta.Client) || !isPlainName(meta.ID)) return out;
  const std::string dir = platform::join(backupsRoot(meta.Client), meta.ID);
  for (const backupFile& f : meta.Files) {
    if (f.After.empty()) continue;
    fileSince s{f.Path, sinceWrite::unknown};
    if (isPlainName(f.After)) s.State = fileSinceWrite(f.Path, platform::join(dir, f.After));
    out.push_back(std::move(s));
  }
  return out;
}

modelDrift driftOf(const std::vector<std::string>& written, const std::vector<std::string>& offered) {
  const std::set<std::string> w(written.begin(), written.end()), o(offered.begin(), offered.end());
  modelDrift d;
  for (const auto& id : o) d.Added += !w.count(id);
  for (const auto& id : w) d.Retired += !o.count(id);
  return d;
}

}  // namespace orvel
