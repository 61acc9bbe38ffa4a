// Pieces shared by the HTTP client implementations of both platforms.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace orvel::platform::detail {

struct ParsedURL {
  std::string scheme;  // "http" or "https"
  std::string host;    // without brackets
  int port = 0;
  std::string target;  // path and query, never empty
  std::string origin() const;  // scheme://host:port, for comparing redirect targets
};

Result<ParsedURL> parseURL(const std::string& url);
// Resolves a Location header against the URL that answered.
Result<ParsedURL> resolveLocation(const ParsedURL& base, const std::string& location);

struct RawReply {
  int status = 0;
  std::string body;
  std::string location;
};

using Clock = std::chrono::steady_clock;

// One request ("GET" or "POST" with `body`), no redirect handling; the reply's body
// is cut at maxBody. Error: transport text.
Result<RawReply> rawRequest(const std::string& method, const ParsedURL& url,
                            const std::vector<std::pair<std::string, std::string>>& headers,
                            const std::string& body, Clock::time_point deadline, std::size_t maxBody);

}  // namespace orvel::platform::detail
