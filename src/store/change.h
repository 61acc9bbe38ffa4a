// A change of clients' files in progress (a write or a restore), recorded before the
// first file is replaced, so that a change cut off half-way (the program killed, the
// machine off) is rolled back by the next program: every client ends in a state it
// had, never some files new and the others old.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "store/state.h"

namespace orvel {

struct pendingChange {
  std::string Client;
  std::string Backup;                 // the copies of the files as they were just before
  std::optional<appliedState> Prior;  // the client's record before the change
};

// Held by every change from its first copy to its end, and by the recovery: no change
// of this program is rolled back while it runs.
std::mutex& changeLock();

// Adds `change` to the journal (pending.json in the data folder) and puts `next` as the
// client's record (absent: none) into state.json, both behind one barrier. Nothing of
// the client's files has been touched yet; a failure leaves both as they were.
Status beginChange(const pendingChange& change, const std::optional<appliedState>& next);

// The change is over (landed or rolled back): the journal goes.
void endChanges();

// Puts back, from the change's copies, every file of `paths` (all files of the backup
// when empty) that no longer holds its copy, and the client's record as it was. The
// error names the files it could not put back.
Status rollBack(const pendingChange& change, const std::vector<std::string>& paths = {});

// Rolls back whatever the journal still names (a change cut off), newest first. Call
// with changeLock held; recoverChanges takes it.
void recoverChangesLocked();
void recoverChanges();

}  // namespace orvel
