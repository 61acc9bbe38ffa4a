// One program per data folder. Two would each rewrite state.json from their own reading
// of it and lose each other's records, and share one WebView2 profile; so a second start
// finds the first and hands over to it.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/result.h"

namespace orvel {

// The program that holds the data folder, as it published itself in instance.json
// (readable by this account alone).
struct InstanceHolder {
  long pid = 0;
  std::string url;     // its page address, "http://127.0.0.1:PORT/"
  std::string secret;  // what its page must show; never printed but inside address()
  std::string nonce;   // what it shows at /api/instance to prove it is that program
  std::string address() const;
};

// Takes the data folder's lock. nullopt: this process holds it now (a lock left by a
// program that ended is taken over). A holder: another program has it, is alive, and
// its address answers with the nonce it recorded. An error: the lock is held by a
// process that did not prove itself within `wait` (still starting, hung, or a record
// left by a program that ended), or the lock cannot be taken at all (instance.lock is
// a folder, say): then no second program may serve.
Result<std::optional<InstanceHolder>> claimInstance(std::chrono::milliseconds wait);

// After the server listens: leaves the page address, the secret and the nonce where a
// later start of this account finds them.
Status publishInstance(const std::string& url, const std::string& secret, const std::string& nonce);

// For runs without a server (the command line): waits up to `wait` for the lock. An
// error names the process that holds it, while that process lives.
Status waitForInstanceLock(std::chrono::milliseconds wait);

}  // namespace orvel
