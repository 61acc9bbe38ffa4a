// ZCode: the model rules of its provider_config.json.
#pragma once

#include <string>
#include <vector>

#include "clients/client.h"
#include "catalog/catalog.h"
#include "formats/json.h"

namespace orvel {

// The reasoning levels ZCode offers for a station model: the station's efforts (with
// "none"/"disabled" left out when reasoning cannot be switched off), else one level
// read from the reasoning flags; empty when nothing says anything.
std::vector<std::string> zcodeReasoningLevels(const catalogItem& item);

// Creates or updates, in `config`, one model rule of ours per selected model that the
// station's catalogue lists; other rules stay as they are, in their places.
void applyZCodeModelRules(Json& config, const Params& p);

// The address, key and default model ZCode will use (see the rules beside it).
Effective zcodeUses(const std::string& home);

}  // namespace orvel
