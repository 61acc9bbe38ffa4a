// Line edits of dotenv files.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace orvel {

// The text with `key` set to `value`: every assignment written "key=..." (after
// trimming) is dropped, with all the lines of its value when that is quoted over
// several lines; trailing empty lines go, and "key=value" becomes the last line,
// followed by one line feed. The value is written verbatim. A line inside another
// name's quoted value is that value's text and stays, whatever it starts with.
std::string envWithKV(std::string_view text, std::string_view key, std::string_view value);

// Whether every line of `text` reads as a dotenv line: blank, a comment ("#"), or an
// assignment "NAME=value" (an "export " before it and blanks around "=" allowed) whose
// quoted value (', " or `) is closed, on a later line at the latest. The error names
// the first line that is none of these.
Status dotenvParses(std::string_view text);

// The variables a dotenv file assigns, as the dotenv package of Node reads them: a
// later assignment of a name wins; "export " and "NAME: value" are accepted; a quoted
// value may span lines and loses its quotes (a backslash before n or r in double
// quotes makes a line break); an unquoted value ends at "#" and is trimmed.
std::map<std::string, std::string> dotenvValues(std::string_view text);

}  // namespace orvel
