// WorkBuddy's user-defined models: the keys of one entry of this program.
#pragma once

#include <string>

#include "clients/client.h"
#include "catalog/catalog.h"
#include "formats/json.h"

namespace orvel {

// Sets the connection keys of `entry` (a reused entry or a new empty object) for
// `model`, then its capability keys.
void fillWorkBuddyModel(Json& entry, const std::string& model, const Params& p);
// Sets or removes the capability keys from the station's catalogue; a model the
// catalogue does not list keeps whatever the entry had.
void fillWorkBuddyCapabilities(Json& entry, const std::string& model, const Params& p);

// Why the WorkBuddy row must leave its models.json alone: the file is also CodeBuddy's
// (a variable such as CODEBUDDY_CONFIG_DIR points both clients at one folder), and
// the CodeBuddy row owns it. Empty when WorkBuddy has a file of its own.
std::string workbuddySharedFile(const std::string& home);

// The address, key and model WorkBuddy will use (see the rules beside it).
Effective workbuddyUses(const std::string& home);

}  // namespace orvel
