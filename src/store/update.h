// Bringing a client we wrote up to date: a new write that keeps what the user changed
// in our entries since our last write, unless the user lets the update overwrite it.
#pragma once

#include <map>
#include <set>
#include <string>

#include "catalog/catalog.h"
#include "clients/clients.h"
#include "platform/result.h"
#include "store/drift.h"

namespace orvel {

struct updateFile {
  int Kept = 0;             // changes of the new write that fall where the user edited
  bool Keep = false;        // whether this plan keeps the user's version there
  std::string Overwriting;  // the text that would overwrite the user's edits
};

struct updatePlan {
  FileMap Files;                                // what the update writes
  std::map<std::string, updateFile> Edited;     // files where the user edited our entries
  std::map<std::string, sinceWrite> Since;      // each file of our last write, as it stands
  // Set when the texts that keep the user's edits do not pass the write's checks; the
  // plan then writes the new texts as they are, and says so.
  std::string KeepError;
  // The default model the update writes: the one asked for, or the one the user put
  // into the client's files by hand since our write while the station still offers it.
  std::string Model;
};

// planClient's texts and checks, then a three-way look per file at what our last write
// put there (its after copy), what is there now and the new text. Files in `overwrite`
// take the new text whole. Asked for the model of our last write, the update keeps a
// default model the user chose by hand since, while the station still offers it. Reads only.
Result<updatePlan> planUpdate(const Client& client, const Params& params, const std::set<std::string>& overwrite);

// The refusal an update gives when keeping the user's edits fails the checks and the
// user has not chosen to overwrite them.
std::string keepRefusal(const updatePlan& plan, const std::set<std::string>& overwrite);

}  // namespace orvel
