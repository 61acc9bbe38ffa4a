// The command line: web mode (-serve, -port, -no-browser) and the scripted commands
// (-list, -apply, -undo, -restore, -try and their options).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace orvel {

struct Switches {
  bool serve = false;
  int port = 0;
  bool noBrowser = false;

  // The scripted commands; at most one of them per run.
  bool list = false;
  bool json = false;
  bool applyGiven = false;
  std::string apply;  // "codex,claude-code", "all" or "managed"
  std::string base;
  std::string model;
  std::vector<std::pair<std::string, std::string>> modelFor;  // client, model; in order
  bool preview = false;
  bool yes = false;
  bool keyStdin = false;
  bool undoGiven = false;
  std::string undo;
  bool restoreGiven = false;
  std::string restore;
  bool tryGiven = false;
  std::string tryList;  // as apply: ids, "all" or "managed"

  // Whether the run is one of the scripted commands (no window, no server).
  bool commandLine() const { return list || applyGiven || undoGiven || restoreGiven || tryGiven; }
};

struct SwitchParse {
  Switches switches;
  int exitCode = -1;   // -1: go on; otherwise end the process with this status
  std::string stderrText;  // what to print on standard error before ending
};

// Single or double dash; a value joined by "=" or in the next argument. Besides the
// syntax it checks that the switches make one sensible command.
SwitchParse parseSwitches(const std::vector<std::string>& args);
std::string switchUsage();

// An argument as an error message may show it: a word that could be a key is named
// by its length only.
std::string shownArgument(const std::string& word);

}  // namespace orvel
