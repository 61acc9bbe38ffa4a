// The values of a TOML text, for reading what a client will use.
#pragma once

#include <string_view>

#include "formats/json.h"
#include "platform/result.h"

namespace orvel {

// The values of a TOML text as a JSON tree (tables as objects; dates and times as
// their TOML text); on failure the error of tomlParses.
Result<Json> tomlToJSON(std::string_view text);

}  // namespace orvel
