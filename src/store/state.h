// The program's data directory and the applied-state record of each client's last
// completed write.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "formats/json.h"
#include "platform/result.h"

namespace orvel {

struct appliedState {
  std::string AppliedAt;  // when the write completed, RFC 3339 local time
  std::string Base;       // station address used
  std::string Model;      // default model chosen for the client
  std::string Backup;     // backup taken just before the write
};

using StateMap = std::map<std::string, appliedState>;

// ORVEL_ONBOARD_DATA when set, else appSupportDir(home)/orvel-onboard.
std::string dataDir();
std::string backupsRoot(const std::string& client);
std::string statePath();

// Never fails: a missing, unreadable or malformed file reads as empty.
StateMap loadState();
// Writes the whole map over state.json, creating the data directory.
Status saveState(const StateMap& state);
// One load-change-save cycle, serialised against every other cycle of this process
// so that a restore running beside a write cannot drop the write's record.
Status updateState(const std::function<void(StateMap&)>& change);

Json appliedStateToJSON(const appliedState& s);
Result<appliedState> appliedStateFromJSON(const Json& object);

}  // namespace orvel
