// A small HTTP server on the loopback address: the program's own server and the fake
// relay station of the tests both use it.
#pragma once

#include <chrono>
#include <cstddef>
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
  std::string method;  // as the client sent it, any token
  std::string path;    // decoded, without the query
  std::string body;
  // The body was longer than the server's cap: it was not read (or not all of it) and
  // `body` is empty; the connection is closed after the reply.
  bool bodyTooLarge = false;
  std::multimap<std::string, std::string> query;  // from the URL's query string only, in order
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
  // Sees each request as soon as its header has arrived, before any of its body is
  // read (`body` is empty). Returning true answers the request with `res`: its body is
  // then never read and the connection is closed.
  using Gate = std::function<bool(const HttpRequest&, HttpResponse&)>;

  HttpServer();
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Seconds a client may take to send a request's whole header, counted from its first
  // byte, and to send each piece of a body; past them the connection is closed.
  void setReadTimeout(int seconds);
  // Largest request body read (default 16 MiB); a longer one reaches the handler with
  // bodyTooLarge set.
  void setMaxBody(std::size_t bytes);
  void setGate(Gate gate);
  // Opens the listener on host:port (port 0: the system chooses). Nothing is served yet.
  Status listen(const std::string& host, int port);
  int port() const;
  // Serves on a background thread until stop(); onError receives the reason when serving
  // ends abnormally.
  void start(Handler handler, std::function<void(const std::string&)> onError = {});
  // Waits, at most `limit`, until no request is being answered, so that a reply already
  // under way (the window's own "close" among them) reaches its client before the
  // process ends. False when the limit passed first.
  bool waitIdle(std::chrono::milliseconds limit);
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvel::platform
