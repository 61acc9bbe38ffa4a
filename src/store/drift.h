// What happened since our last write of a client: the files the user or the client
// changed, and the models the station added or retired.
#pragma once

#include <string>
#include <vector>

#include "store/backup.h"

namespace orvel {

enum class sinceWrite { unchanged, edited, deleted, unknown };
// "unchanged", "edited", "deleted", "unknown": the words the scan reply uses.
const char* sinceWriteName(sinceWrite s);

// Whether the file at `path` still holds the bytes of `afterCopy`, the copy of what our
// write put there. Sizes and times first; the bytes are read only when the file was
// written after its copy (a client that rewrites the same bytes has not changed it).
// A copy that is gone or unreadable gives unknown, never an error.
sinceWrite fileSinceWrite(const std::string& path, const std::string& afterCopy);

struct fileSince {
  std::string Path;
  sinceWrite State = sinceWrite::unknown;
};
// Every file the write of `meta` produced (those with an after copy), in its order.
std::vector<fileSince> changedSinceWrite(const backupMeta& meta);

struct modelDrift {
  int Added = 0;    // offered now, not written
  int Retired = 0;  // written, no longer offered
};
// Each identifier counts once, however often a list repeats it.
modelDrift driftOf(const std::vector<std::string>& written, const std::vector<std::string>& offered);

}  // namespace orvel
