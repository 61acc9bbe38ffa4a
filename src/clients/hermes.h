// Hermes Agent: what it will really use.
#pragma once

#include <string>

#include "clients/client.h"

namespace orvel {

// The address, key and default model Hermes Agent will use, from config.yaml and the
// environment, by its own rules of precedence and first match.
Effective hermesUses(const std::string& home);

}  // namespace orvel
