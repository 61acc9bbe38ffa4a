// Machine-wide files that clients read: managed policies and system settings.
#pragma once

#include <string>
#include <vector>

namespace orvel {

// A machine-wide file given as the platform spells it ("/etc/codex/managed_config.toml",
// "C:\\ProgramData\\qwen-code\\settings.json"). As it is, unless a test has put the
// machine beside the home (placeMachineBesideHomeForTesting): then the same path below
// the folder "machine" next to homeDir(), so that a test never reads this computer's own.
std::string machinePath(const std::string& path);
void placeMachineBesideHomeForTesting(bool on);

// The names of the values of a machine's registry key ("HKLM\\SOFTWARE\\Policies\\Claude").
// With the machine beside the home, the files of the folder "registry" below it that
// the key's parts name, one file a value.
std::vector<std::string> machineRegistryValueNames(const std::string& key);

// Puts the machine beside the home while it lives.
struct MachineBesideHome {
  MachineBesideHome() { placeMachineBesideHomeForTesting(true); }
  ~MachineBesideHome() { placeMachineBesideHomeForTesting(false); }
  MachineBesideHome(const MachineBesideHome&) = delete;
  MachineBesideHome& operator=(const MachineBesideHome&) = delete;
};

}  // namespace orvel
