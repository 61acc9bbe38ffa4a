#include "store/update.h"

#include "formats/merge.h"
#include "locations/locations.h"
#include "platform/platform.h"
#include "store/apply.h"
#include "store/backup.h"
#include "store/state.h"

namespace orvel {

namespace {

// The backup that holds the after copies of the client's last write, if it still has them.
std::optional<backupMeta> lastWrite(const std::string& client) {
  StateMap state = loadState();
  auto it = state.find(client);
  if (it == state.end()) return std::nullopt;
  for (auto& meta : listBackups(client))
    if (meta.ID == it->second.Backup && meta.HasAfter()) return std::move(meta);
  return std::nullopt;
}

}  // namespace

Result<updatePlan> planUpdate(const Client& client, const Params& params, const std::set<std::string>& overwrite) {
  auto planned = planClient(client, params);
  if (!planned) return planned.error();
  updatePlan plan;
  plan.Files = *planned;
  auto meta = lastWrite(client.ID);
  if (!meta) return plan;

  const std::string dir = platform::join(backupsRoot(client.ID), meta->ID);
  for (const fileSince& f : changedSinceWrite(*meta)) plan.Since[f.Path] = f.State;
  FileMap kept = *planned;
  bool keeping = false;
  for (const backupFile& f : meta->Files) {
    auto next = planned->find(f.Path);
    if (f.After.empty() || !isPlainName(f.After) || next == planned->end()) continue;
    if (plan.Since[f.Path] != sinceWrite::edited) continue;
    auto written = platform::readFile(platform::join(dir, f.After));
    auto current = platform::readFile(f.Path);
    if (!written || !current) continue;
    keptEdits merged = keepUserEdits(*written, *current, next->second);
    if (merged.kept == 0) continue;
    updateFile& e = plan.Edited[f.Path];
    e.Kept = merged.kept;
    e.Overwriting = next->second;
    if (overwrite.count(f.Path)) continue;
    kept[f.Path] = std::move(merged.text);
    e.Keep = keeping = true;
  }
  if (!keeping) return plan;

  // The user's version of our lines must still be a configuration the client reads and
  // that sends it to the station; otherwise nothing of it is kept, and the plan says why.
  const std::string home = homeDir();
  Status st = checkFileMap(client, home, kept);
  if (st) st = checkEffective(client, home, kept, params);
  if (!st) {
    plan.KeepError = st.errorText();
    for (auto& [path, e] : plan.Edited) e.Keep = false;
    return plan;
  }
  plan.Files = std::move(kept);
  return plan;
}

std::string keepRefusal(const updatePlan& plan, const std::set<std::string>& overwrite) {
  if (plan.KeepError.empty()) return "";
  for (const auto& [path, e] : plan.Edited)
    if (!overwrite.count(path))
      return wrapError("保留你在上次写入后对 " + path +
                           " 的改动就无法更新（在预览里取消勾选该文件的「保留我的改动」即改用本工具的值）",
                       Error{plan.KeepError})
          .text;
  return "";
}

}  // namespace orvel
