// Start of the loopback server that serves the page and the API.
#pragma once

#include <chrono>
#include <string>

#include "platform/result.h"

namespace orvel {

// Opens 127.0.0.1:port (0: a free port), serves the router on a background task and
// returns the page address "http://127.0.0.1:PORT/". The listener's error is returned
// unchanged and nothing is started.
Result<std::string> startServer(int port);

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
