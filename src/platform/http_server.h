// A small HTTP server on the loopback address: the program's own server and the fake
// relay station of the tests both use it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace orvel::platform {

struct HttpRequest {
  std::string method;
  std::string path;  // decoded, without the query
  std::string body;
  std::multimap<std::string, std::string> query;  // every value, in order
  std::vector<std::pair<std::string, std::string>> headers;

  // First value of a header (name without regard to case), "" when absent.
  std::string header(const std::string& name) const;
  bool hasHeader(const std::string& name) const;
  // First value of a query parameter, "" when absent.
  std::string queryParam(const std::string& name) const;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When set, the body is produced piece by piece instead (chunked); `write` returns
  // false once the peer has gone. Used by tests that imitate slow servers.
  std::function<void(const std::function<bool(std::string_view)>& write)> stream;

  void setHeader(const std::string& name, const std::string& value);
  std::string header(const std::string& name) const;
};

class HttpServer {
 public:
  using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;

  HttpServer();
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Seconds a client may take to send its request before the connection is closed.
  void setReadTimeout(int seconds);
  // Opens the listener on host:port (port 0: the system chooses). Nothing is served yet.
  Status listen(const std::string& host, int port);
  int port() const;
  // Serves on a background thread until stop(); onError receives the reason when serving
  // ends abnormally.
  void start(Handler handler, std::function<void(const std::string&)> onError = {});
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvel::platform
