// The program's data directory and the applied-state record of each client's last
// completed write.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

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

// Never fails: a missing, unreadable or malformed file reads as empty, and so does one
// that is not a plain file (a link, a pipe) or is far too large to be ours.
StateMap loadState();
// Writes the whole map over state.json, creating the data directory. A link there is
// replaced by the file, never written through.
Status saveState(const StateMap& state);
// One load-change-save cycle, serialised against every other cycle of this process
// so that a restore running beside a write cannot drop the write's record.
Status updateState(const std::function<void(StateMap&)>& change);
// The same cycle, with the file `firstPath` (our own, in the data folder) written behind
// the same barrier and renamed before state.json: the record of a change in progress
// goes with the state it leads to.
Status updateStateWith(const std::function<void(StateMap&)>& change, const std::string& firstPath,
                       const std::string& firstText);
// A link where the program keeps a file of its own is taken away, so that the write
// that follows makes a file there instead of writing through the link.
void dropLink(const std::string& path);

Json appliedStateToJSON(const appliedState& s);
Result<appliedState> appliedStateFromJSON(const Json& object);

}  // namespace orvel
