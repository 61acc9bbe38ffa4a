// The program's one JSON output convention and the request/record decoding helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace orvel {

// Objects are std::map, so keys come out in byte order.
using Json = nlohmann::json;

// Client files: two-space indentation, keys in byte order, <, >, & and U+2028/U+2029
// escaped, shortest round-trip numbers, one final line feed.
std::string renderJSON(const Json& value);
// The program's own records (state.json, meta.json, settings.json): as renderJSON
// but without the final line feed.
std::string renderJSONRecord(const Json& value);
// API replies: compact, one final line feed.
std::string renderJSONCompact(const Json& value);
// A JSON string literal with the same escapes (quotes included).
std::string quoteJSON(std::string_view text);

// Deepest nesting of arrays and objects any JSON input may have, far below what
// the smallest thread stack of the program can walk.
inline constexpr std::size_t kMaxJSONDepth = 256;

// Parses the first JSON value of `text` and ignores what follows it.
// Error: the parser's message (line and column, never the text itself), or the
// nesting past kMaxJSONDepth.
Result<Json> parseFirstJSON(std::string_view text);
// Parses the whole text as one JSON value (trailing text is an error).
Result<Json> parseJSON(std::string_view text);

// Field access with keys matched without regard to ASCII letter case (an exact
// match wins). Returns nullptr when absent.
const Json* fieldOf(const Json& object, std::string_view key);

// Typed readers: an absent or null value leaves `out` unchanged and succeeds; a value
// of the wrong type fails with a short Chinese text naming the key.
Status readStringField(const Json& object, std::string_view key, std::string& out);
Status readBoolField(const Json& object, std::string_view key, std::optional<bool>& out);
Status readBoolField(const Json& object, std::string_view key, bool& out);
Status readIntField(const Json& object, std::string_view key, std::optional<std::int64_t>& out);
Status readStringListField(const Json& object, std::string_view key, std::vector<std::string>& out);
Status readStringMapField(const Json& object, std::string_view key,
                          std::map<std::string, std::string>& out);

}  // namespace orvel
