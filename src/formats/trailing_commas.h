// JSON as the clients whose parsers allow trailing commas read it (OpenCode's files,
// Pi's models.json).
#pragma once

#include <string>
#include <string_view>

namespace orvel {

// The text with every comma that only whitespace and comments separate from a closing
// "}" or "]" turned into a space (lines and columns stay where they were). Strings and
// comments are left alone.
std::string withoutTrailingCommas(std::string_view text);

}  // namespace orvel
