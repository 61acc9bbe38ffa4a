// Start of the loopback server that serves the page and the API.
#pragma once

#include <chrono>
#include <string>

#include "platform/result.h"

namespace orvel {

// A running server: its page address "http://127.0.0.1:PORT/", the secret made for
// this start (every request must show it) and the nonce that proves this process to a
// second start.
struct Serving {
  std::string url;
  std::string secret;
  std::string nonce;
  // The address a person is given: the page address with the secret, which the page
  // turns into its cookie at once.
  std::string address() const;
};

// Opens 127.0.0.1:port (0: a free port), serves the router on a background task and
// returns what it serves. The listener's error is returned unchanged and nothing is
// started.
Result<Serving> startServer(int port);

// How long a second start waits for the program that holds the data folder to answer
// (it may be starting itself) before it gives up.
inline constexpr std::chrono::seconds kInstanceWait{15};

// Web mode, unless another program already serves this data folder: then its address
// is printed and opened (unless told not to) and the process ends with status 0.
// Web mode: prints the three lines, opens the browser unless told not to, serves for good.
[[noreturn]] void runServer(int port, bool noBrowser);

// Before the process ends: lets replies under way (at most a few seconds) reach their
// clients, so the window's "close", or a write just confirmed, is answered, not cut.
void finishServing();

// Opens the default browser on the address, or says on standard error that it could not.
void openURL(const std::string& url);

}  // namespace orvel
