// Claude Desktop's configuration library: the family tiers of its model list.
#pragma once

#include <string>
#include <vector>

#include "clients/client.h"
#include "formats/json.h"

namespace orvel {

// The library entry of this program; the same text names its file and marks it in
// the index (and the managed test looks for it).
inline constexpr char kClaudeDesktopEntryID[] = "00000000-0000-4000-8000-000000006f2d";

// "opus", "sonnet" or "haiku" when the identifier (any letter case) holds that name
// between hyphens, tested in that order; "" otherwise.
std::string claudeFamilyTier(const std::string& model);

// The entry's `inferenceModels`: one {name, anthropicFamilyTier?, isFamilyDefault?}
// per model, in order; the first model of each tier is that tier's default.
Json claudeDesktopInferenceModels(const std::vector<std::string>& models);

// The address, key and default model Claude Desktop will use (see the rules beside it).
Effective claudeDesktopUses(const std::string& home);

}  // namespace orvel
