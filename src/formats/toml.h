// Line-by-line edits of TOML files that users also edit by hand. Files are never
// parsed and re-serialised: every line an edit does not touch is kept byte for byte,
// comments, blank lines and carriage returns included. Only as much TOML is
// understood as these edits need; what they cannot change safely, tomlCheckEditable
// refuses, and the apply engine parses every result with a real TOML reader.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/json.h"
#include "platform/result.h"

namespace orvel {

// `text` as a TOML basic string, quotes included. Always valid TOML: escapes are
// \b \t \n \f \r \" \\ and \uXXXX / \UXXXXXXXX (other controls, non-printable
// characters); a byte that is not valid UTF-8 becomes \ufffd.
std::string tomlQuote(std::string_view text);

// How the edits read a file: a UTF-8 byte order mark before the first line is read
// past and not written back; a header line may end in a comment; table names and keys
// are compared by their value, so `"orvel"`, 'orvel' and orvel are the same name; the
// lines of a value spread over several lines (multi-line strings of both kinds, arrays)
// are never taken for headers or keys. An edited file that ended with a line feed still
// does. Names passed in are TOML keys too ("model_providers.orvel").

// The table name when `line` is a header line ("[name]" or "[[name]]", a comment after
// it allowed), spelled with bare parts as they are and other parts quoted; else nullopt.
std::optional<std::string> headerOf(std::string_view line);

struct TomlKeyValue {
  std::string key;    // the text before the first "=" outside quotes, trimmed
  std::string value;  // the raw text after it, trimmed (quotes and trailing comment kept)
};
// Splits a key line at its first "=" outside quotes; nullopt when there is none.
std::optional<TomlKeyValue> splitKV(std::string_view line);

// The raw value of the first top-level line for `key`, or "" when there is none.
std::string tomlTopValue(std::string_view text, std::string_view key);

// Sets the top-level `key` to `value` (TOML source text, written as given): replaces
// the key's first top-level assignment (all its lines), or inserts the line before the
// first header, or appends it.
std::string tomlSetTop(std::string_view text, std::string_view key, std::string_view value);

using TomlPairs = std::vector<std::pair<std::string, std::string>>;
// Makes table `name` hold exactly the lines "key = value" of `pairs`, in order,
// replacing its whole body, or appends the table when the text has none.
std::string tomlSetSection(std::string_view text, std::string_view name, const TomlPairs& pairs);

// Sets the one line "key = value" in table `name`, in place of that key's lines, or
// right after the header when the table does not have it; every other line of the
// table stays, and so does the comment of a one-line key replaced. Appends the table
// when the text has none.
std::string tomlSetInSection(std::string_view text, std::string_view name, std::string_view key,
                             std::string_view value);

// tomlSetSection for each table in turn, with the same result byte for byte. When
// none of the tables is in the text yet (a writer's own tables after
// tomlRemoveSections), they are appended in one pass instead of one scan of the
// growing text per table: a thousand tables would otherwise take seconds.
using TomlSections = std::vector<std::pair<std::string, TomlPairs>>;
std::string tomlSetSections(std::string_view text, const TomlSections& sections);

// Drops every table whose header name (spelled as headerOf spells it) `drop` accepts,
// with all lines of its body.
std::string tomlRemoveSections(std::string_view text,
                               const std::function<bool(std::string_view name)>& drop);

// Whether a "[name]" header line (blanks, quotes and a comment allowed) names `name`.
bool tomlHasSection(std::string_view text, std::string_view name);

// Whether the edits above can safely set `topKeys` and rewrite `tables` in `text`.
// Refused, with `label` (naming the file) and the line number: a table of `tables`
// defined without its own header line (dotted keys such as
// `model_providers.orvel.name = ...`, or an inline table for it or for a parent), a
// parent or the table written as an array of tables, and a top-level key of `topKeys`
// that the file uses as a table.
Status tomlCheckEditable(std::string_view text, std::string_view label,
                         const std::vector<std::string>& tables, const std::vector<std::string>& topKeys);

// Whether `text` is valid TOML, read by a real TOML parser (toml++); the error says
// where and why it is not.
Status tomlParses(std::string_view text);

}  // namespace orvel
