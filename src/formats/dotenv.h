// Line edits of dotenv files.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace orvel {

// The text with `key` set to `value`: every line "key=..." (after trimming) is dropped,
// trailing empty lines go, and "key=value" becomes the last line, followed by one line
// feed. The value is written verbatim.
std::string envWithKV(std::string_view text, std::string_view key, std::string_view value);

// Whether every line of `text` reads as a dotenv line: blank, a comment ("#"), or an
// assignment "NAME=value" (an "export " before it and blanks around "=" allowed) whose
// quoted value (', " or `) is closed, on a later line at the latest. The error names
// the first line that is none of these.
Status dotenvParses(std::string_view text);

}  // namespace orvel
