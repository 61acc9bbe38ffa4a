#include "store/apply.h"

#include <algorithm>

#include "formats/dotenv.h"
#include "formats/jsonc.h"
#include "formats/parse_once.h"
#include "formats/toml.h"
#include "formats/yaml.h"
#include "locations/locations.h"
#include "platform/platform.h"
#include "store/backup.h"
#include "store/change.h"
#include "store/state.h"

namespace orvel {

namespace {

std::string lowerASCII(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Whether `text` reads back in the format of `path`, as `client` reads that file.
Status checkFormat(const Client& client, const std::string& path, const std::string& text) {
  const std::string ext = lowerASCII(platform::extension(path));
  if (ext == ".json") {
    Result<SharedJson> parsed = parseJSONShared(client.JSONComments ? stripJSONC(text) : text);
    if (!parsed) return wrapError(path + " 不是合法 JSON", parsed.error());
  } else if (ext == ".toml") {
    if (auto parsed = tomlToJSONShared(text); !parsed) return wrapError(path + " 不是合法 TOML", parsed.error());
  } else if (ext == ".yaml" || ext == ".yml") {
    bool limit = false;
    if (auto docs = parseYAMLStreamShared(text, &limit); !docs)
      return wrapError(path + (limit ? " 超出本程序能读取的 YAML 范围" : " 不是合法 YAML"), docs.error());
  } else if (ext == ".env" || lowerASCII(platform::baseName(path)) == ".env") {
    if (Status st = dotenvParses(text); !st) return wrapError(path + " 不是合法的 .env 文件", st.error());
  }
  return okStatus();
}

// The new texts read back, but the row's managed test does not see our entry in them.
Error notRecognised(const Client& client, const FileMap& files) {
  std::string paths;
  for (const auto& entry : files) paths += (paths.empty() ? "" : "、") + entry.first;
  return Error{"按新内容（" + paths + "）本程序认不出 " + client.Name + " 已接入中转站，写入后它多半不会使用中转站"};
}

}  // namespace

Status writeDirFor(const std::string& path) {
  return platform::makeDirs(platform::dirName(path), 0755);
}

Status checkFileMap(const Client& client, const std::string& home, const FileMap& files) {
  const std::string refused = client.Name + " 的新配置没有通过写入前的检查，没有写入任何文件";
  for (const auto& [path, text] : files)
    if (Status st = checkFormat(client, path, text); !st) return wrapError(refused, st.error());

  // A row with a reader is judged by checkEffective, whose answer names the setting
  // that would win; its managed state builds on the same reader.
  if (client.Uses) return okStatus();
  bool managed = false;
  {
    ReadOverlay overlay(files);
    managed = client.Managed(home);
  }
  if (!managed) return wrapError(refused, notRecognised(client, files));
  return okStatus();
}

Status checkEffective(const Client& client, const std::string& home, const FileMap& files,
                      const Params& params) {
  if (!client.Uses) return okStatus();
  const std::string refused = client.Name + " 的新配置没有通过写入前的检查，没有写入任何文件";
  std::string why;
  bool managed = false;
  {
    ReadOverlay overlay(files);
    why = effectiveMismatch(client, home, params.Base, params.Key, params.Model);
    // A writer that gives its agents a chat model puts the first chat model in place
    // of a chosen image or video model; that is the model the client should use then.
    if (!why.empty()) {
      const std::string chat = agentModels(params).second;
      if (chat != params.Model && effectiveMismatch(client, home, params.Base, params.Key, chat).empty())
        why.clear();
    }
    if (why.empty()) managed = client.Managed(home);
  }
  if (!why.empty()) return wrapError(refused, Error{why});
  // The right values, but not from our own entry (a variable or an entry of the user's
  // that happens to hold them): the scan would not show the row as managed.
  if (!managed) return wrapError(refused, notRecognised(client, files));
  return okStatus();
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
    if (auto st = platform::checkWritable(entry.first); !st) return st.error();
  }
  // The checks below read each new text several times (its format, the managed test,
  // the reader of what the client will use): each is parsed once.
  ParseOnce once;
  // Nothing a client could not read reaches the disk, and nothing is backed up for it.
  if (Status st = checkFileMap(client, home, *files); !st) {
    // Texts that read back but leave the client elsewhere: the reader names the
    // setting that wins, which says more than "not recognised".
    bool formatsOK = true;
    for (const auto& [path, text] : *files) formatsOK = formatsOK && checkFormat(client, path, text).ok();
    if (client.Uses && formatsOK)
      if (Status eff = checkEffective(client, home, *files, params); !eff) return eff.error();
    return st.error();
  }
  // Nor a write the client would then ignore: another file, variable or entry that it
  // reads first would win over ours.
  if (Status st = checkEffective(client, home, *files, params); !st) return st.error();
  return files;
}

namespace {

// One row's write: the backup, the record of the change with the row's new applied
// state, then the files. Returns the backup identifier. The after copies are the
// caller's (saveAfterSnapshots), so that a request's rows share them.
Result<std::string> writePlanned(const Client& client, const Params& params, const FileMap& files) {
  std::vector<std::string> paths = client.Paths(homeDir());
  std::vector<platform::AtomicFile> batch;
  for (const auto& [path, text] : files) {
    bool credentials = platform::baseName(path) == ".credentials.yaml";
    // A new file that holds the key is the owner's alone; an existing file keeps its bits.
    bool secret = credentials || (!params.Key.empty() && text.find(params.Key) != std::string::npos);
    batch.push_back({path, text, secret ? 0600u : 0644u});
  }
  // Behind its own barrier: no file is replaced before every copy of it is on the disk.
  // The models go into the record so that a later verification can tell what the
  // station added or retired since.
  auto backupID = createBackup(client.ID, paths, params.Base, params.Model, orderedModels(params));
  if (!backupID) return backupID.error();

  std::optional<appliedState> prior;
  {
    StateMap state = loadState();
    if (auto it = state.find(client.ID); it != state.end()) prior = it->second;
  }
  const pendingChange change{client.ID, *backupID, prior};
  if (Status st = beginChange(change, appliedState{platform::nowRFC3339(), params.Base, params.Model, *backupID}); !st)
    return st.error();

  // The row's files behind one barrier, then renamed one by one; should one of them
  // not land, those already replaced go back from the copies just taken.
  Status landed = okStatus();
  std::size_t failed = 0;
  for (const auto& file : batch)
    if (landed) landed = writeDirFor(file.path);
  if (landed) {
    landed = platform::writeFilesAtomic(batch, &failed);
    if (!landed) landed = wrapError("写入 " + batch[failed].path + " 失败", landed.error());
  }
  if (!landed) {
    std::vector<std::string> touched;
    for (const auto& file : batch) touched.push_back(file.path);
    if (Status back = rollBack(change, touched); !back) return wrapError(landed.errorText(), back.error());
    return landed.error();
  }
  // An existing file keeps its own bits through the replace; insist.
  for (const auto& entry : files)
    if (platform::baseName(entry.first) == ".credentials.yaml") (void)platform::setMode(entry.first, 0600);
  return backupID;
}

// The files already hold every text of the plan.
bool alreadyWritten(const FileMap& files) {
  for (const auto& [path, text] : files) {
    auto now = platform::readFile(path);
    if (!now || *now != text) return false;
  }
  return true;
}

}  // namespace

Result<std::string> applyClient(const Client& client, const Params& params) {
  std::vector<Result<std::string>> results = applyClients({ApplyRow{client, params, std::nullopt}});
  return std::move(results.front());
}

Result<std::string> applyPlanned(const Client& client, const Params& params, const FileMap& files) {
  std::vector<Result<std::string>> results = applyClients({ApplyRow{client, params, files}});
  return std::move(results.front());
}

std::vector<Result<std::string>> applyClients(const std::vector<ApplyRow>& rows) {
  std::lock_guard<std::mutex> guard(changeLock());
  const platform::ChangeSteps steps;
  recoverChangesLocked();
  std::vector<Result<std::string>> results;
  std::vector<FileMap> plannedHere;  // texts the after copies are taken from
  plannedHere.reserve(rows.size());
  std::vector<AfterSnapshot> snapshots;
  // Rows one after another, each planned on what the rows before it left on the disk.
  for (const ApplyRow& row : rows) {
    const FileMap* files = row.files ? &*row.files : nullptr;
    if (!files) {
      auto planned = planClient(row.client, row.params);
      if (!planned) {
        results.push_back(planned.error());
        continue;
      }
      plannedHere.push_back(std::move(*planned));
      files = &plannedHere.back();
    }
    // An update that would change nothing writes nothing: no backup, no history entry.
    if (row.unchangedOK && alreadyWritten(*files)) {
      std::optional<std::string> backup;
      // The record still follows the files: a model the user set by hand and the update
      // kept is the row's model from now on.
      Status st = updateState([&](StateMap& state) {
        auto it = state.find(row.client.ID);
        if (it == state.end()) return;
        it->second.Model = row.params.Model;
        backup = it->second.Backup;
      });
      if (backup) {
        results.push_back(st ? Result<std::string>(*backup) : Result<std::string>(st.error()));
        continue;
      }
    }
    results.push_back(writePlanned(row.client, row.params, *files));
    if (!results.back()) continue;
    snapshots.push_back({row.client.ID, *results.back(), files});
  }
  // Every row's after copies behind one barrier. A missing after copy only costs the
  // "restore" choice; the writes themselves stand.
  if (!snapshots.empty()) (void)saveAfterSnapshots(snapshots);
  endChanges();
  return results;
}

}  // namespace orvel
