// Test scaffolding: a scratch folder that disappears afterwards, and an environment
// that is put back as it was.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace orvel::testing {

// A fresh, empty folder under the system's temporary folder. `tag` may hold any
// UTF-8 text (Chinese names included) and becomes part of the folder's name.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& tag = "orvel") {
    std::filesystem::path base = std::filesystem::temp_directory_path();
    std::u8string u8 = base.u8string();
    std::string root(u8.begin(), u8.end());
    static int counter = 0;
    for (int i = 0; i < 1000; ++i) {
      std::string candidate = platform::join(
          root, tag + "-" + std::to_string(stamp()) + "-" + std::to_string(++counter));
      if (platform::fileExists(candidate)) continue;
      if (platform::makeDirs(candidate)) {
        path_ = candidate;
        break;
      }
    }
  }
  ~ScratchDir() {
    if (!path_.empty()) (void)platform::removeTree(path_);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // Joins segments below the folder.
  template <class... S>
  std::string at(const S&... segments) const {
    return platform::join(path_, segments...);
  }
  // Creates a file (and its folders) with the given text; returns its path.
  std::string file(const std::string& relative, const std::string& text = "") const {
    std::string p = platform::join(path_, relative);
    (void)platform::makeDirs(platform::dirName(p));
    (void)platform::writeFileAtomic(p, text);
    return p;
  }
  std::string dir(const std::string& relative) const {
    std::string p = platform::join(path_, relative);
    (void)platform::makeDirs(p);
    return p;
  }

 private:
  static long long stamp() {
    return static_cast<long long>(
        std::filesystem::file_time_type::clock::now().time_since_epoch().count() % 1000000007);
  }
  std::string path_;
};

// Sets or clears variables for the test and restores the previous values afterwards.
class EnvGuard {
 public:
  EnvGuard() = default;
  EnvGuard(std::initializer_list<std::pair<const char*, std::optional<std::string>>> values) {
    for (const auto& [name, value] : values) set(name, value);
  }
  ~EnvGuard() {
    for (const auto& [name, old] : saved_) {
      if (old) platform::setEnv(name, *old);
      else platform::unsetEnv(name);
    }
  }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

  // nullopt unsets.
  void set(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_.count(name)) saved_[name] = platform::getEnv(name);
    if (value) platform::setEnv(name, *value);
    else platform::unsetEnv(name);
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Every variable that changes where clients or the program's data live.
inline constexpr const char* kLocationVariables[] = {
    "ORVEL_ONBOARD_HOME", "ORVEL_ONBOARD_DATA",   "LOCALAPPDATA",       "APPDATA",
    "XDG_CONFIG_HOME",    "CODEX_HOME",           "OPENCODE_CONFIG",    "KIMI_CODE_HOME",
    "GROK_HOME",          "HERMES_HOME",          "WORKBUDDY_CONFIG_DIR", "CODEBUDDY_CONFIG_DIR",
    "WORKBUDDY_DATA_FOLDER_NAME", "DSH_HOME",     "PI_CODING_AGENT_DIR", "MINIMAX_DATA_DIR",
    "MAVIS_DATA_DIR"};

// A home folder of its own: ORVEL_ONBOARD_HOME and ORVEL_ONBOARD_DATA point into a
// scratch folder and every other location variable is cleared.
class IsolatedHome {
 public:
  explicit IsolatedHome(const std::string& tag = "orvel-家目录") : scratch_(tag) {
    for (const char* name : kLocationVariables) env_.set(name, std::nullopt);
    env_.set("ORVEL_ONBOARD_HOME", scratch_.at("home"));
    env_.set("ORVEL_ONBOARD_DATA", scratch_.at("data"));
    (void)platform::makeDirs(scratch_.at("home"));
  }
  std::string home() const { return scratch_.at("home"); }
  std::string data() const { return scratch_.at("data"); }
  const ScratchDir& scratch() const { return scratch_; }
  EnvGuard& env() { return env_; }

 private:
  ScratchDir scratch_;
  EnvGuard env_;
};

}  // namespace orvel::testing
