// Line edits of dotenv files.
#pragma once

#include <string>
#include <string_view>

namespace orvel {

// The text with `key` set to `value`: every line "key=..." (after trimming) is dropped,
// trailing empty lines go, and "key=value" becomes the last line, followed by one line
// feed. The value is written verbatim.
std::string envWithKV(std::string_view text, std::string_view key, std::string_view value);

}  // namespace orvel
