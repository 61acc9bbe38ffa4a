// The command line: -serve, -port, -no-browser.
#pragma once

#include <string>
#include <vector>

namespace orvel {

struct Switches {
  bool serve = false;
  int port = 0;
  bool noBrowser = false;
};

struct SwitchParse {
  Switches switches;
  int exitCode = -1;   // -1: go on; otherwise end the process with this status
  std::string stderrText;  // what to print on standard error before ending
};

// Single or double dash; a value joined by "=" or in the next argument.
SwitchParse parseSwitches(const std::vector<std::string>& args);
std::string switchUsage();

}  // namespace orvel
