// The SHA-256 digest the backup records keep of each copy, so that a copy changed
// behind the program's back is never put into a client's file.
#pragma once

#include <string>

namespace orvel {

// Lower-case hexadecimal SHA-256 of the bytes.
std::string sha256Hex(const std::string& bytes);

}  // namespace orvel
