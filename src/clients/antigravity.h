// Antigravity CLI: what it will really use.
#pragma once

#include <string>

#include "clients/client.h"

namespace orvel {

Effective antigravityUses(const std::string& home);

}  // namespace orvel
