// Policies that Windows programs read from the registry.
#pragma once

#include <string>
#include <vector>

namespace orvel::platform {

// The names of the values a registry key holds, the key written with its root as
// "HKLM\\SOFTWARE\\Policies\\Claude" or "HKCU\\…". Only the names: a policy's values
// may hold secrets. None for a key that is not there, and none where the system has
// no registry.
std::vector<std::string> registryValueNames(const std::string& key);

}  // namespace orvel::platform
