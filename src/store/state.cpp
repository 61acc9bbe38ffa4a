#include "store/state.h"

#include <mutex>

#include "locations/locations.h"
#include "platform/plain_file.h"
#include "platform/platform.h"

namespace orvel {

std::string dataDir() {
  std::string v = platform::envOr("ORVEL_ONBOARD_DATA");
  if (!v.empty()) return v;
  return platform::join(appSupportDir(homeDir()), "orvel-onboard");
}

std::string backupsRoot(const std::string& client) {
  return platform::join(dataDir(), "backups", client);
}

std::string statePath() { return platform::join(dataDir(), "state.json"); }

namespace {

// One record per client of the table: a state.json this large is not one we wrote.
constexpr std::size_t kMaxStateBytes = 4u << 20;

std::mutex& stateLock() {
  static std::mutex lock;
  return lock;
}

platform::AtomicFile stateFile(const StateMap& state) {
  Json doc = Json::object();
  for (const auto& [id, record] : state) doc[id] = appliedStateToJSON(record);
  dropLink(statePath());
  return {statePath(), renderJSONRecord(doc), 0644};
}

}  // namespace

Json appliedStateToJSON(const appliedState& s) {
  return Json{{"appliedAt", s.AppliedAt}, {"base", s.Base}, {"model", s.Model}, {"backup", s.Backup}};
}

Result<appliedState> appliedStateFromJSON(const Json& object) {
  if (!object.is_object()) return Error{"应用记录不是 JSON 对象"};
  appliedState s;
  for (auto [key, field] : {std::pair{"appliedAt", &s.AppliedAt}, std::pair{"base", &s.Base},
                            std::pair{"model", &s.Model}, std::pair{"backup", &s.Backup}}) {
    if (auto st = readStringField(object, key, *field); !st) return st.error();
  }
  return s;
}

StateMap loadState() {
  auto text = platform::readPlainFile(statePath(), kMaxStateBytes);
  if (!text) return {};
  auto doc = parseJSON(*text);
  if (!doc || !doc->is_object()) return {};
  StateMap state;
  for (const auto& [id, record] : doc->items()) {
    auto s = appliedStateFromJSON(record);
    if (!s) return {};  // half a file is no better than none
    state[id] = std::move(*s);
  }
  return state;
}

Status saveState(const StateMap& state) {
  if (auto st = platform::makeDirs(dataDir(), 0755); !st) return st;
  return platform::writeFilesAtomic({stateFile(state)});
}

void dropLink(const std::string& path) {
  if (platform::isLink(path)) (void)platform::removeFile(path);
}

Status updateState(const std::function<void(StateMap&)>& change) {
  return updateStateWith(change, "", "");
}

Status updateStateWith(const std::function<void(StateMap&)>& change, const std::string& firstPath,
                       const std::string& firstText) {
  std::lock_guard<std::mutex> guard(stateLock());
  StateMap state = loadState();
  change(state);
  if (auto st = platform::makeDirs(dataDir(), 0755); !st) return st;
  std::vector<platform::AtomicFile> batch;
  if (!firstPath.empty()) {
    dropLink(firstPath);
    batch.push_back({firstPath, firstText, 0644});
  }
  batch.push_back(stateFile(state));
  return platform::writeFilesAtomic(batch);
}

}  // namespace orvel
