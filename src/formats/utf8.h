// UTF-8 bytes of a code point, for the escapes of YAML and JSON texts; a strict
// decoder; and text from outside made fit to show.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvel {

void appendUTF8(std::string& out, char32_t cp);

// Decodes one UTF-8 sequence at the front of `s`. Returns its length, or 0 when the
// bytes there are not a valid sequence (overlong forms and surrogates included).
std::size_t decodeUTF8(std::string_view s, char32_t& out);

// A text from another party (a station's error message) as one line fit to show:
// controls, format characters (bidirectional overrides among them) and other
// unprintable code points become a space, invalid bytes U+FFFD, runs of space one
// space, both ends trimmed; past `maxRunes` code points it is cut and ends in "…".
std::string shownText(std::string_view text, std::size_t maxRunes);

}  // namespace orvel
