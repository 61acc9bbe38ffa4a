// The one HTTP GET of the program: address checks and redirects, over the platform's
// own client.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "platform/http_internal.h"
#include "platform/http_post.h"
#include "platform/platform.h"

namespace orvel::platform {
namespace detail {

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

Error invalidURL(const std::string& url) { return Error{"地址无效：" + url}; }

}  // namespace

std::string ParsedURL::origin() const { return scheme + "://" + lower(host) + ":" + std::to_string(port); }

Result<ParsedURL> parseURL(const std::string& url) {
  ParsedURL u;
  size_t colon = url.find("://");
  if (colon == std::string::npos) return invalidURL(url);
  u.scheme = lower(url.substr(0, colon));
  // Only the web's own schemes: anything else could reach files or other services.
  if (u.scheme != "http" && u.scheme != "https") return invalidURL(url);
  size_t hostStart = colon + 3;
  size_t end = url.find_first_of("/?#", hostStart);
  std::string authority = url.substr(hostStart, end == std::string::npos ? std::string::npos : end - hostStart);
  if (authority.find('@') != std::string::npos) return invalidURL(url);
  for (char c : authority)
    if (static_cast<unsigned char>(c) <= ' ' || c == '\\') return invalidURL(url);
  std::string portText;
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string::npos) return invalidURL(url);
    u.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return invalidURL(url);
      portText = authority.substr(close + 2);
    }
  } else {
    size_t pc = authority.rfind(':');
    if (pc != std::string::npos) {
      u.host = authority.substr(0, pc);
      portText = authority.substr(pc + 1);
    } else {
      u.host = authority;
    }
  }
  if (u.host.empty()) return invalidURL(url);
  if (!portText.empty()) {
    if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), ::isdigit)) return invalidURL(url);
    u.port = std::stoi(portText);
    if (u.port <= 0 || u.port > 65535) return invalidURL(url);
  } else {
    u.port = u.scheme == "https" ? 443 : 80;
  }
  std::string rest = end == std::string::npos ? "" : url.substr(end);
  size_t hash = rest.find('#');
  if (hash != std::string::npos) rest.resize(hash);
  for (char c : rest)
    if (static_cast<unsigned char>(c) <= ' ') return invalidURL(url);
  if (rest.empty() || rest[0] != '/') rest = "/" + rest;
  u.target = rest;
  return u;
}

Result<ParsedURL> resolveLocation(const ParsedURL& base, const std::string& location) {
  if (location.find("://") != std::string::npos) return parseURL(location);
  ParsedURL u = base;
  if (location.rfind("//", 0) == 0) return parseURL(base.scheme + ":" + location);
  if (!location.empty() && location[0] == '/') {
    u.target = location;
  } else {
    std::string path = base.target.substr(0, base.target.find('?'));
    path = path.substr(0, path.rfind('/') + 1);
    u.target = path + location;
  }
  return u;
}

}  // namespace detail

Status checkHttpURL(const std::string& url) {
  auto parsed = detail::parseURL(url);
  if (!parsed) return parsed.error();
  return okStatus();
}

namespace {

Result<HttpResult> httpRequest(const std::string& method, const std::string& url, const std::string& body,
                               const HttpGetOptions& options) {
  auto parsed = detail::parseURL(url);
  if (!parsed) return parsed.error();
  // A line break in a value would end its header and start another one of the
  // value's choosing; neither client refuses it on its own.
  for (const auto& [name, value] : options.headers) {
    const bool badName = name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
    });
    const bool badValue = std::any_of(value.begin(), value.end(), [](char c) {
      return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f;
    });
    if (badName || badValue) return Error{"请求头 " + (badName ? std::string("名") : name) + " 含有控制字符"};
  }
  const auto deadline = detail::Clock::now() + std::chrono::milliseconds(options.timeoutMs);
  detail::ParsedURL current = *parsed;
  const std::string firstOrigin = current.origin();
  auto headers = options.headers;
  const bool post = method == "POST";
  for (int hop = 0; hop <= 10; ++hop) {
    auto reply = detail::rawRequest(method, current, headers, body, deadline, options.maxBody);
    if (!reply) return reply.error();
    const int st = reply->status;
    // A POST goes on only where the body goes with it unchanged.
    const bool redirect = st == 307 || st == 308 || (!post && (st == 301 || st == 302 || st == 303));
    if (!redirect || reply->location.empty()) return HttpResult{st, std::move(reply->body)};
    auto next = detail::resolveLocation(current, reply->location);
    if (!next) return HttpResult{st, std::move(reply->body)};
    // Credentials go only to the host the user named, never to one it redirects to.
    if (next->origin() != firstOrigin) {
      headers.erase(std::remove_if(headers.begin(), headers.end(),
                                   [](const auto& h) {
                                     std::string n = detail::lower(h.first);
                                     return n == "authorization" || n == "cookie" || n == "x-api-key";
                                   }),
                    headers.end());
    }
    current = *next;
  }
  return Error{"重定向次数过多"};
}

}  // namespace

Result<HttpResult> httpGet(const std::string& url, const HttpGetOptions& options) {
  return httpRequest("GET", url, "", options);
}

Result<HttpResult> httpPost(const std::string& url, const std::string& body, const HttpGetOptions& options) {
  return httpRequest("POST", url, body, options);
}

}  // namespace orvel::platform
