// Where every client keeps its files. Scan, managed tests, writers and the data
// directory all ask here, so a writer always edits the file the scan showed.
// Nothing is cached: every call looks at the environment and the disk again.
#pragma once

#include <string>
#include <vector>

namespace orvel {

// ORVEL_ONBOARD_HOME when set (verbatim); else the user's profile folder; else ".".
std::string homeDir();
// A client's location variable, trimmed; "" when unset, blank, or when
// ORVEL_ONBOARD_HOME redirects everything.
std::string envPath(const std::string& name);
// The per-user application folders. Windows: LOCALAPPDATA or home/AppData/Local, and
// APPDATA or home/AppData/Roaming. Elsewhere: the absolute XDG_DATA_HOME or
// home/.local/share, and xdgConfig.
std::string appSupportDir(const std::string& home);
std::string configDir(const std::string& home);
std::string xdgConfig(const std::string& home);      // absolute XDG_CONFIG_HOME or home/.config

// Why a client cannot be on this system at all (it has no version for it), for the
// scan to say instead of looking for it; "" when it can.
std::string notOnThisSystem(const std::string& clientID);

// True when `path` is not empty and names a file or folder (links followed);
// anything that cannot be examined counts as absent.
bool pathExists(const std::string& path);
// The paths of the list that exist, in order.
std::vector<std::string> exists(const std::vector<std::string>& paths);
// For each name, in order, the full path the executable search finds; misses left out.
std::vector<std::string> lookPath(const std::vector<std::string>& names);

// The one file Claude Code's writer and managed test both look at: .claude/settings.json
// (created when missing; a claude.json there is not Claude Code's settings and is left alone).
std::string claudeCodeSettingsPath(const std::string& home);
std::string codexHome(const std::string& home);
std::string opencodeConfigPath(const std::string& home);
std::string kimiHome(const std::string& home);
std::string grokHome(const std::string& home);
std::string hermesConfigPath(const std::string& home);
std::string workbuddyHome(const std::string& home);
std::string dshHome(const std::string& home);
std::string dshCredentialsPath(const std::string& home);
std::vector<std::string> dshProfilePatches(const std::string& home);
std::string piHome(const std::string& home);
std::string minimaxCodeHome(const std::string& home);
std::string antigravityDir(const std::string& home);
std::string qwenHome(const std::string& home);
std::string codebuddyHome(const std::string& home);
std::vector<std::string> chatboxDataDirs(const std::string& home);
std::string chatboxDataDir(const std::string& home);
std::string traeConfigPath(const std::string& home);
// Claude Desktop's data folder inside `base` (appSupportDir); want3p picks the
// "-3p" variant.
std::string claudeDataDir(const std::string& base, bool want3p);
// The two config files and this program's configLibrary entry and its _meta.json.
std::vector<std::string> claudeDesktopPaths(const std::string& home);

}  // namespace orvel
