// Test scaffolding for the client, store and API tests: a scratch folder to fill, an
// environment that is put back as it was, and a home folder of the test's own.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "support/tempdir.h"

namespace orvel::testing {

// A scratch folder with helpers to fill it. `tag` may hold any UTF-8 text (Chinese
// names included) and becomes part of the folder's name.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& tag = "orvel") : dir_(tag) {}

  const std::string& path() const { return dir_.path(); }
  // Joins segments below the folder.
  template <class... S>
  std::string at(const S&... segments) const {
    return platform::join(dir_.path(), segments...);
  }
  // Creates a file (and its folders) with the given text; returns its path.
  std::string file(const std::string& relative, const std::string& text = "") const {
    std::string p = at(relative);
    (void)platform::makeDirs(platform::dirName(p));
    (void)platform::writeFileAtomic(p, text);
    return p;
  }
  std::string dir(const std::string& relative) const {
    std::string p = at(relative);
    (void)platform::makeDirs(p);
    return p;
  }

 private:
  TempDir dir_;
};

// A file's whole text, or "<missing>" when it cannot be read.
inline std::string readText(const std::string& path) {
  auto r = platform::readFile(path);
  return r ? *r : "<missing>";
}

// Sets or clears any number of variables, at once or later, and puts every one back
// as it was when the guard ends.
class EnvGuard {
 public:
  EnvGuard() = default;
  EnvGuard(std::initializer_list<std::pair<const char*, std::optional<std::string>>> values) {
    for (const auto& [name, value] : values) set(name, value);
  }
  ~EnvGuard() {
    // Newest first, so a variable set twice ends at its original value.
    while (!scopes_.empty()) scopes_.pop_back();
  }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

  // nullopt unsets.
  void set(const std::string& name, const std::optional<std::string>& value) {
    scopes_.push_back(std::make_unique<ScopedEnv>(name, value));
  }

 private:
  std::vector<std::unique_ptr<ScopedEnv>> scopes_;
};

// Every variable that changes where clients or the program's data live.
inline constexpr const char* kLocationVariables[] = {
    "ORVEL_ONBOARD_HOME", "ORVEL_ONBOARD_DATA",   "LOCALAPPDATA",       "APPDATA",     "XDG_DATA_HOME",
    "XDG_CONFIG_HOME",    "CODEX_HOME",           "OPENCODE_CONFIG",    "KIMI_CODE_HOME",
    "GROK_HOME",          "HERMES_HOME",          "WORKBUDDY_CONFIG_DIR", "CODEBUDDY_CONFIG_DIR",
    "WORKBUDDY_DATA_FOLDER_NAME", "DSH_HOME",     "PI_CODING_AGENT_DIR", "MINIMAX_DATA_DIR",
    "MAVIS_DATA_DIR"};

// The per-user application folders below a home folder, as this system names them:
// AppData/Local and AppData/Roaming on Windows, the XDG data and configuration folders
// elsewhere.
// The macros join string literals; Hermes Agent's own folder follows the same split.
#ifdef _WIN32
#define ORVEL_TEST_LOCAL "AppData/Local"
#define ORVEL_TEST_ROAMING "AppData/Roaming"
#define ORVEL_TEST_HERMES "AppData/Local/hermes"
#else
#define ORVEL_TEST_LOCAL ".local/share"
#define ORVEL_TEST_ROAMING ".config"
#define ORVEL_TEST_HERMES ".hermes"
#endif
inline constexpr const char kLocalAppData[] = ORVEL_TEST_LOCAL;
inline constexpr const char kRoamingAppData[] = ORVEL_TEST_ROAMING;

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
