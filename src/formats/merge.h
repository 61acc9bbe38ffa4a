// A three-way look at one file: what our last write put there, what is there now, and
// what a new write would put there.
#pragma once

#include <string>

namespace orvel {

struct keptEdits {
  std::string text;  // the new write with the user's edits kept
  int kept = 0;      // changes of the new write left out because the user edited there
};

// `planned` is a writer's new text made from `current`; `written` is what our last write
// put into the file. Every change of `planned` over `current` that falls on lines the
// user changed since `written` (changed, added next to, or removed) is left out, so
// the user's version of those lines stays; every other change goes in.
keptEdits keepUserEdits(const std::string& written, const std::string& current, const std::string& planned);

}  // namespace orvel
