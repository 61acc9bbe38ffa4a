// Qwen Code: what it will really use.
#pragma once

#include <string>

#include "clients/client.h"

namespace orvel {

Effective qwenUses(const std::string& home);

}  // namespace orvel
