// One program per data folder. Two would each rewrite state.json from their own reading
// of it and lose each other's records, and share one WebView2 profile; so a second start
// finds the first and hands over to it.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/result.h"

namespace orvel {

// The program that holds the data folder, as it published itself.
struct InstanceHolder {
  long pid = 0;
  std::string url;  // its page address, "http://127.0.0.1:PORT/"
};

// Takes the data folder's lock. nullopt: this process holds it now (a lock left by a
// program that ended is taken over). A holder: another program has it and answers at
// its address. An error: the lock is held by a process that did not answer within
// `wait` (still starting, or hung); the text names the process.
Result<std::optional<InstanceHolder>> claimInstance(std::chrono::milliseconds wait);

// After the server listens: leaves the page address where a later start finds it.
Status publishInstance(const std::string& url);

// For runs without a server (the command line): waits up to `wait` for the lock. An
// error names the process that holds it.
Status waitForInstanceLock(std::chrono::milliseconds wait);

}  // namespace orvel
