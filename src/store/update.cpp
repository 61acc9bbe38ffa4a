#include "store/update.h"

#include <algorithm>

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

// The checks' own opening ("X 的新配置没有通过写入前的检查，没有写入任何文件：") said
// of merged texts would read as if the user's file were at fault.
std::string withoutRefusal(const Client& client, const std::string& why) {
  const std::string opening = client.Name + " 的新配置没有通过写入前的检查，没有写入任何文件\xEF\xBC\x9A";
  return why.rfind(opening, 0) == 0 ? why.substr(opening.size()) : why;
}

// The default model the client uses now, read from its files, when it comes from our
// own entry for this station: "" otherwise.
std::string modelInFiles(const Client& client, const Params& params) {
  if (!client.Uses) return "";
  const Effective e = client.Uses(homeDir());
  if (!e.Ours || !sameStation(e.Base.Value, params.Base)) return "";
  return e.Model.Value;
}

bool offered(const Params& params, const std::string& model) {
  for (const auto& item : params.Catalog)
    if (item.ID == model) return true;
  return std::find(params.Models.begin(), params.Models.end(), model) != params.Models.end();
}

}  // namespace

Result<updatePlan> planUpdate(const Client& client, const Params& asked, const std::set<std::string>& overwrite) {
  auto meta = lastWrite(client.ID);
  Params params = asked;
  // A model changed by hand in the files since our write, while the page asks for the
  // model of that write: the user's choice stands if the station still offers it.
  std::string retired;
  if (meta && asked.Model == meta->Model) {
    const std::string mine = modelInFiles(client, asked);
    if (!mine.empty() && mine != asked.Model) {
      if (offered(asked, mine))
        params.Model = mine;
      else
        retired = mine;
    }
  }
  auto planned = planClient(client, params);
  if (!planned) return planned.error();
  updatePlan plan;
  plan.Model = params.Model;
  plan.Files = *planned;
  if (!meta) return plan;

  const std::string dir = platform::join(backupsRoot(client.ID), meta->ID);
  for (const fileSince& f : changedSinceWrite(*meta)) plan.Since[f.Path] = f.State;
  FileMap kept = *planned;
  bool keeping = false;
  for (const backupFile& f : meta->Files) {
    auto next = planned->find(f.Path);
    if (f.After.empty() || !isPlainName(f.After) || next == planned->end()) continue;
    if (plan.Since[f.Path] != sinceWrite::edited) continue;
    // Only a whole copy of ours: not a link, a pipe, or bytes its record does not name.
    auto written = readCopy(dir, f.After, f.AfterHash);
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
  // The fault is the merge's (the user's file itself was a working one), and a model the
  // station no longer offers is called what it is.
  const std::string home = homeDir();
  Status st = okStatus();
  if (!retired.empty())
    st = Error{"你在上次写入后改用的默认模型 " + retired + " 已被中转站下架"};
  if (st) st = checkFileMap(client, home, kept);
  if (st) st = checkEffective(client, home, kept, params);
  if (!st) {
    plan.KeepError = retired.empty() ? wrapError("把你的改动并入这次更新后的配置没有通过写入前的检查（你现在的文件本身没有问题）",
                                                 Error{withoutRefusal(client, st.errorText())})
                                           .text
                                     : st.errorText();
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
                           " 的改动就无法更新，没有写入任何文件（在预览里取消勾选该文件的「保留我的改动」即改用本工具的值）",
                       Error{plan.KeepError})
          .text;
  return "";
}

}  // namespace orvel
