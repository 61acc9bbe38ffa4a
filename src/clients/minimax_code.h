// MiniMax Code: what it will really use.
#pragma once

#include <string>

#include "clients/client.h"

namespace orvel {

// The address, key and default model MiniMax Code will use, from config.yaml.
Effective minimaxCodeUses(const std::string& home);

}  // namespace orvel
