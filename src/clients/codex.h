// Codex's model catalogue file: one entry per station model, in the shape Codex reads.
#pragma once

#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "clients/client.h"
#include "formats/json.h"

namespace orvel {

// One catalogue entry per identifier of `models`, in order; a model the station's
// catalogue does not list gets the fixed keys only.
Json catalogEntries(const std::vector<std::string>& models, const Params& p);
// ["text"], plus "image" when the model takes images.
Json codexModalities(const catalogItem& item);
// One {effort, description} per accepted effort, in order; always an array.
Json codexReasoningLevels(const std::vector<std::string>& efforts);
// Whether Codex knows the effort name (blanks around it and letter case ignored).
bool codexLevelAllowed(const std::string& effort);

// What Codex will really use.
Effective codexUses(const std::string& home);

}  // namespace orvel
