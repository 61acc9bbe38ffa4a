// A fresh folder per test, removed afterwards.
#pragma once

#include <atomic>
#include <optional>
#include <chrono>
#include <string>

#include "platform/platform.h"

namespace orvel::testing {

class TempDir {
 public:
  explicit TempDir(const std::string& tag = "t") {
    static std::atomic<int> counter{0};
    std::string base = platform::getEnv("TMP").value_or(platform::getEnv("TMPDIR").value_or(""));
    if (base.empty()) base = platform::separator() == '\\' ? platform::envOr("TEMP") : "/tmp";
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = platform::join(base, "orvel-test-" + tag + "-" + std::to_string(stamp) + "-" +
                                     std::to_string(counter.fetch_add(1)));
    (void)platform::makeDirs(path_);
  }
  ~TempDir() { (void)platform::removeTree(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return platform::join(path_, rel); }

 private:
  std::string path_;
};

// Sets an environment variable for the life of the object, then puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value)
      : name_(std::move(name)), old_(platform::getEnv(name_)) {
    if (value) platform::setEnv(name_, *value);
    else platform::unsetEnv(name_);
  }
  ~ScopedEnv() {
    if (old_) platform::setEnv(name_, *old_);
    else platform::unsetEnv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace orvel::testing
