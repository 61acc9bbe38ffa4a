// Trae CLI: what it will really use.
#pragma once

#include <string>

#include "clients/client.h"

namespace orvel {

// The address, key and default model Trae CLI will use, from trae_cli.yaml.
Effective traeUses(const std::string& home);

}  // namespace orvel
