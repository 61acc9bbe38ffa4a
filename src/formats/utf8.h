// UTF-8 bytes of a code point, for the escapes of YAML and JSON texts.
#pragma once

#include <string>

namespace orvel {

void appendUTF8(std::string& out, char32_t cp);

}  // namespace orvel
