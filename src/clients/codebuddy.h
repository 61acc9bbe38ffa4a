// CodeBuddy: what it will really use.
#pragma once

#include <string>

#include "clients/client.h"

namespace orvel {

// The address, key and default model CodeBuddy Code will use (see the rules beside it).
Effective codebuddyUses(const std::string& home);

}  // namespace orvel
