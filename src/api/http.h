// Request and reply records of the loopback API, and the reply conventions every
// handler shares.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "formats/json.h"
#include "platform/result.h"

namespace orvel {

struct Request {
  std::string method;
  std::string path;
  std::string body;
  std::multimap<std::string, std::string> query;    // every value, in order
  std::vector<std::pair<std::string, std::string>> headers;

  // First value of a header (name without regard to case), "" when absent.
  std::string header(const std::string& name) const;
  bool hasHeader(const std::string& name) const;
  // First value of a query parameter, "" when absent.
  std::string queryParam(const std::string& name) const;
};

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  void setHeader(const std::string& name, const std::string& value);
  std::string header(const std::string& name) const;
};

using Handler = std::function<void(const Request&, Response&)>;

// 200, compact JSON and one line feed, Content-Type application/json; charset=utf-8.
void writeJSON(Response& res, const Json& value);
// Plain-text error reply: the message and one line feed, with nosniff.
void writeError(Response& res, int status, const std::string& message);
// 204 without a body.
void writeNoContent(Response& res);
// The first JSON value of the body; an empty body, malformed JSON or a top level that
// is not an object fails (callers reply 400 "请求体不是合法 JSON").
Result<Json> decodeBody(const Request& req);

inline constexpr const char* kBadJSONBody = "请求体不是合法 JSON";

}  // namespace orvel
