#include "store/state.h"

#include <mutex>

#include "locations/locations.h"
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
  auto text = platform::readFile(statePath());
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
  std::string dir = dataDir();
  if (auto st = platform::makeDirs(dir, 0755); !st) return st;
  Json doc = Json::object();
  for (const auto& [id, record] : state) doc[id] = appliedStateToJSON(record);
  return platform::writeFileAtomic(platform::join(dir, "state.json"), renderJSONRecord(doc), 0644);
}

Status updateState(const std::function<void(StateMap&)>& change) {
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  StateMap state = loadState();
  change(state);
  return saveState(state);
}

}  // namespace orvel
