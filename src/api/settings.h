// The remembered station address and key (settings.json in the data directory).
#pragma once

#include <string>

#include "api/http.h"

namespace orvel {

struct localSettings {
  std::string Base;
  std::string Key;
};

std::string settingsPath();
// Never fails: whatever cannot be read or unprotected comes back empty.
localSettings loadSettings();

// Standard Base64 (RFC 4648 alphabet, "=" padding).
std::string base64Encode(const std::string& bytes);
// Fails on any character outside the alphabet or a wrong length.
Result<std::string> base64Decode(const std::string& text);

}  // namespace orvel
