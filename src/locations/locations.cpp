#include "locations/locations.h"
#include "locations/machine.h"

#include <algorithm>

#include "catalog/catalog.h"
#include "platform/platform.h"
#include "platform/registry.h"

namespace orvel {

namespace plat = platform;

namespace {

// ORVEL_ONBOARD_HOME, when set, confines the program to that folder.
std::string homeOverride() { return plat::envOr("ORVEL_ONBOARD_HOME"); }

std::string asciiLower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The client variable when set, else the default folder.
std::string envOrDefault(const char* name, const std::string& fallback) {
  std::string v = envPath(name);
  return v.empty() ? fallback : v;
}

bool& machineBesideHome() {
  static bool on = false;
  return on;
}

}  // namespace

std::string machinePath(const std::string& path) {
  if (!machineBesideHome()) return path;
  std::string rest = path;
  if (rest.size() >= 2 && rest[1] == ':') rest = rest.substr(2);  // a drive letter
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.erase(0, 1);
  return plat::join(plat::dirName(homeDir()), "machine", rest);
}

void placeMachineBesideHomeForTesting(bool on) { machineBesideHome() = on; }

std::vector<std::string> machineRegistryValueNames(const std::string& key) {
  if (!machineBesideHome()) return plat::registryValueNames(key);
  std::string folder = plat::join(plat::dirName(homeDir()), "machine", "registry");
  for (std::size_t at = 0; at <= key.size();) {
    std::size_t end = key.find('\\', at);
    if (end == std::string::npos) end = key.size();
    folder = plat::join(folder, key.substr(at, end - at));
    at = end + 1;
  }
  std::vector<std::string> names;
  if (auto entries = plat::listDir(folder))
    for (const auto& entry : *entries)
      if (!entry.isDir) names.push_back(entry.name);
  return names;
}

std::string homeDir() {
  std::string h = homeOverride();
  if (!h.empty()) return h;
  // "" when the account has none: never the current folder, where clients would be
  // looked for and written by accident.
  return plat::userProfileDir();
}

std::string envPath(const std::string& name) {
  if (!homeOverride().empty()) return "";
  return trimSpace(plat::envOr(name));
}

#ifdef _WIN32
std::string appSupportDir(const std::string& home) {
  if (homeOverride().empty()) {
    std::string v = plat::envOr("LOCALAPPDATA");
    if (!v.empty()) return v;
  }
  return plat::join(home, "AppData", "Local");
}

std::string configDir(const std::string& home) {
  if (homeOverride().empty()) {
    std::string v = plat::envOr("APPDATA");
    if (!v.empty()) return v;
  }
  return plat::join(home, "AppData", "Roaming");
}
#else
// The XDG base directories stand where Windows has its two AppData folders: the data
// folder for the local one, the configuration folder for the roaming one (where
// Electron apps keep their userData on Linux). Like XDG_CONFIG_HOME, XDG_DATA_HOME
// counts only when absolute.
std::string appSupportDir(const std::string& home) {
  std::string v = envPath("XDG_DATA_HOME");
  if (!v.empty() && plat::isAbsolutePath(v)) return v;
  return plat::join(home, ".local", "share");
}

std::string configDir(const std::string& home) { return xdgConfig(home); }
#endif

// Also a client that cannot be pointed at a station anywhere: the scan shows its row as
// not applicable and a write answers with the reason.
std::string notOnThisSystem(const std::string& clientID) {
  // Antigravity CLI documents no setting that sends its requests to another address, so
  // no write could make it use the station: the row is not offered on any system.
  if (clientID == "antigravity") return "不能指向中转站（它没有改用其他服务地址的设置）";
#ifndef _WIN32
  // Claude Desktop is published for Windows and macOS only.
  if (clientID == "claude-desktop") return "没有 Linux 版";
  // Trae CLI documents no Linux location for its trae_cli.yaml: a write to a guessed
  // place could be reported ok and never read, so the row is not offered there.
  if (clientID == "trae") return "暂不支持 Linux";
#endif
  return "";
}

std::string xdgConfig(const std::string& home) {
  std::string v = envPath("XDG_CONFIG_HOME");
  if (!v.empty() && plat::isAbsolutePath(v)) return v;
  return plat::join(home, ".config");
}

bool pathExists(const std::string& path) {
  return !path.empty() && (plat::isDirectory(path) || plat::isRegularFile(path));
}

std::vector<std::string> exists(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths)
    if (pathExists(p)) out.push_back(p);
  return out;
}

std::vector<std::string> lookPath(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& n : names) {
    std::string found = plat::lookPath(n);
    if (!found.empty()) out.push_back(found);
  }
  return out;
}

std::string codexHome(const std::string& home) {
  return envOrDefault("CODEX_HOME", plat::join(home, ".codex"));
}

std::string opencodeConfigPath(const std::string& home) {
  std::string v = envPath("OPENCODE_CONFIG");
  if (!v.empty()) return v;
  std::string dir = plat::join(xdgConfig(home), "opencode");
  std::string json = plat::join(dir, "opencode.json");
  if (pathExists(json)) return json;
  std::string jsonc = plat::join(dir, "opencode.jsonc");
  if (pathExists(jsonc)) return jsonc;
  return json;
}

std::string kimiHome(const std::string& home) {
  return envOrDefault("KIMI_CODE_HOME", plat::join(home, ".kimi-code"));
}

std::string grokHome(const std::string& home) {
  return envOrDefault("GROK_HOME", plat::join(home, ".grok"));
}

std::string hermesConfigPath(const std::string& home) {
  std::string root = envPath("HERMES_HOME");
  // HERMES_HOME that already names a profile (a folder under "profiles") is used as it is.
  if (!root.empty() && plat::baseName(plat::dirName(root)) == "profiles") return plat::join(root, "config.yaml");
  if (root.empty()) {
#ifdef _WIN32
    root = plat::join(appSupportDir(home), "hermes");
#else
    // Hermes Agent's own default outside Windows.
    root = plat::join(home, ".hermes");
#endif
  }
  // The profile `hermes profile use` made the default: its name in active_profile of
  // the root. Only a name Hermes itself accepts becomes part of the path.
  Result<std::string> active = plat::readFile(plat::join(root, "active_profile"));
  if (active) {
    const std::string& text = *active;
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    std::string name = first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    bool valid = !name.empty() && name.size() <= 64 && name != "default";
    for (std::size_t i = 0; valid && i < name.size(); ++i) {
      const char c = name[i];
      valid = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (i > 0 && (c == '_' || c == '-'));
    }
    if (valid) return plat::join(root, "profiles", name, "config.yaml");
  }
  return plat::join(root, "config.yaml");
}

std::string workbuddyHome(const std::string& home) {
  for (const char* name : {"WORKBUDDY_CONFIG_DIR", "CODEBUDDY_CONFIG_DIR"}) {
    std::string v = envPath(name);
    if (!v.empty()) return v;
  }
  std::string folder = envPath("WORKBUDDY_DATA_FOLDER_NAME");
  if (!folder.empty()) return plat::join(home, folder);
  std::string main = plat::join(home, ".workbuddy");
  if (!pathExists(main)) {
    std::string ai = plat::join(home, ".workbuddy-ai");
    if (pathExists(ai)) return ai;
  }
  return main;
}

std::string dshHome(const std::string& home) {
  return envOrDefault("DSH_HOME", plat::join(home, ".dsh"));
}

std::string dshCredentialsPath(const std::string& home) {
  return plat::join(dshHome(home), ".credentials.yaml");
}

std::vector<std::string> dshProfilePatches(const std::string& home) {
  std::string profiles = plat::join(dshHome(home), "profiles");
  std::vector<std::string> out;
  if (auto entries = plat::listDir(profiles)) {
    for (const auto& e : *entries) {
      if (!e.isDir || e.name == "node_modules" || e.name.starts_with(".")) continue;
      out.push_back(plat::join(profiles, e.name, "cordis.patch.yml"));
    }
  }
  std::sort(out.begin(), out.end());
  if (out.empty()) out.push_back(plat::join(profiles, "desktop", "cordis.patch.yml"));
  return out;
}

std::string piHome(const std::string& home) {
  return envOrDefault("PI_CODING_AGENT_DIR", plat::join(home, ".pi", "agent"));
}

std::string minimaxCodeHome(const std::string& home) {
  std::string v = envPath("MINIMAX_DATA_DIR");
  if (!v.empty()) return v;
  return envOrDefault("MAVIS_DATA_DIR", plat::join(home, ".minimax"));
}

std::string antigravityDir(const std::string& home) {
  return plat::join(home, ".gemini", "antigravity-cli");
}

std::string qwenHome(const std::string& home) {
  // Qwen Code moves its whole folder with QWEN_HOME; a relative value would depend on
  // the folder Qwen Code starts in, so only an absolute one is followed.
  std::string v = envPath("QWEN_HOME");
  if (!v.empty() && plat::isAbsolutePath(v)) return v;
  return plat::join(home, ".qwen");
}

std::string codebuddyHome(const std::string& home) {
  // CodeBuddy moves its whole folder with this variable; a relative value would depend
  // on the folder CodeBuddy happens to start in, so only an absolute one is followed.
  std::string v = envPath("CODEBUDDY_CONFIG_DIR");
  if (!v.empty() && plat::isAbsolutePath(v)) return v;
  return plat::join(home, ".codebuddy");
}

std::vector<std::string> chatboxDataDirs(const std::string& home) {
  std::string roaming = configDir(home);
  return {plat::join(roaming, "xyz.chatboxapp.app"), plat::join(roaming, "xyz.chatboxapp.ce")};
}

std::string chatboxDataDir(const std::string& home) {
  std::vector<std::string> dirs = chatboxDataDirs(home);
  for (const auto& d : dirs)
    if (pathExists(plat::join(d, "config.json"))) return d;
  for (const auto& d : dirs)
    if (plat::isDirectory(d)) return d;
  return dirs.front();
}

std::string traeConfigPath(const std::string& home) {
  return plat::join(configDir(home), "trae_cli", "trae_cli.yaml");
}

std::string claudeDataDir(const std::string& base, bool want3p) {
  // Only the app's own folder names count: other programs keep folders that merely
  // begin with "claude" here too (Claude Code's "claude-cli-nodejs" cache, for one),
  // and writing there would report a desktop app that is not installed as managed.
  // Letter case is ignored, as Windows does; a case-sensitive disk may hold "claude".
  const char* name = want3p ? "Claude-3p" : "Claude";
  std::string preferred = plat::join(base, name);
  if (plat::isDirectory(preferred)) return preferred;
  auto entries = plat::listDir(base);
  if (!entries) return preferred;
  std::vector<std::string> found;
  for (const auto& e : *entries)
    if (e.isDir && asciiLower(e.name) == asciiLower(name)) found.push_back(plat::join(base, e.name));
  if (found.empty()) return preferred;
  return *std::min_element(found.begin(), found.end());
}

std::string claudeCodeSettingsPath(const std::string& home) {
  // Claude Code reads its settings from settings.json only; a claude.json beside it is
  // not read, so the station must never go there.
  return plat::join(home, ".claude", "settings.json");
}

std::vector<std::string> claudeDesktopPaths(const std::string& home) {
  std::string base = appSupportDir(home);
  std::string claude = claudeDataDir(base, false);
  std::string thirdParty = claudeDataDir(base, true);
  return {
      plat::join(claude, "claude_desktop_config.json"),
      plat::join(thirdParty, "claude_desktop_config.json"),
      plat::join(thirdParty, "configLibrary", "00000000-0000-4000-8000-000000006f2d.json"),
      plat::join(thirdParty, "configLibrary", "_meta.json"),
  };
}

}  // namespace orvel
