// Machine-wide files that clients read: managed policies and system settings.
#pragma once

#include <string>

namespace orvel {

// A machine-wide file given as the platform spells it ("/etc/codex/managed_config.toml",
// "C:\\ProgramData\\qwen-code\\settings.json"). As it is, unless a test has put the
// machine beside the home (placeMachineBesideHomeForTesting): then the same path below
// the folder "machine" next to homeDir(), so that a test never reads this computer's own.
std::string machinePath(const std::string& path);
void placeMachineBesideHomeForTesting(bool on);

// Puts the machine beside the home while it lives.
struct MachineBesideHome {
  MachineBesideHome() { placeMachineBesideHomeForTesting(true); }
  ~MachineBesideHome() { placeMachineBesideHomeForTesting(false); }
  MachineBesideHome(const MachineBesideHome&) = delete;
  MachineBesideHome& operator=(const MachineBesideHome&) = delete;
};

}  // namespace orvel
