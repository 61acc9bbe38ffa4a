// Line-by-line edits of TOML files that users also edit by hand. Files are never
// parsed and re-serialised: every line an edit does not touch is kept byte for byte,
// comments, blank lines and carriage returns included. Only as much TOML is
// understood as these edits need.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvel {

// `text` as a TOML basic string, quotes included. Always valid TOML: escapes are
// \b \t \n \f \r \" \\ and \uXXXX / \UXXXXXXXX (other controls, non-printable
// characters); a byte that is not valid UTF-8 becomes \ufffd.
std::string tomlQuote(std::string_view text);

// The table name when `line` is a header line ("[name]" or "[[name]]"), else nullopt.
std::optional<std::string> headerOf(std::string_view line);

struct TomlKeyValue {
  std::string key;    // the text before the first "=" outside quotes, trimmed
  std::string value;  // the raw text after it, trimmed (quotes and trailing comment kept)
};
// Splits a key line at its first "=" outside quotes; nullopt when there is none.
std::optional<TomlKeyValue> splitKV(std::string_view line);

// The raw value of the first top-level line for `key`, or "" when there is none.
std::string tomlTopValue(std::string_view text, std::string_view key);

// Sets the top-level `key` to `value` (TOML source text, written as given).
std::string tomlSetTop(std::string_view text, std::string_view key, std::string_view value);

using TomlPairs = std::vector<std::pair<std::string, std::string>>;
// Makes table `name` hold exactly the lines "key = value" of `pairs`, in order,
// replacing its whole body, or appends the table when the text has none.
std::string tomlSetSection(std::string_view text, std::string_view name, const TomlPairs& pairs);

// Drops every table whose header name `drop` accepts, with all lines of its body.
std::string tomlRemoveSections(std::string_view text,
                               const std::function<bool(std::string_view name)>& drop);

// Whether a line names the table `name` as "[name]" (a loose test: no blanks inside
// the brackets, no "[[...]]", and a missing closing bracket still matches).
bool tomlHasSection(std::string_view text, std::string_view name);

}  // namespace orvel
