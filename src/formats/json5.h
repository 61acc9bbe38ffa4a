// Reading JSON5, the format OpenClaw's own documents write its configuration in:
// comments, trailing commas, keys without quotes, single-quoted strings, hexadecimal
// and signed numbers, Infinity and NaN. Plain JSON reads the same as parseJSON reads it.
#pragma once

#include <string_view>

#include "formats/json.h"
#include "platform/result.h"

namespace orvel {

// The one JSON5 value of `text` (whitespace and comments around it allowed).
// Error: "第 L 行第 C 列：<what>" in Chinese, never the text itself; nesting past
// kMaxJSONDepth is an error too.
Result<Json> parseJSON5(std::string_view text);

}  // namespace orvel
