// The router of the loopback API: the page at "/" and the routes under /api/.
#pragma once

#include <map>
#include <string>

#include "api/http.h"

namespace orvel {

class Router {
 public:
  void handle(const std::string& path, Handler handler);
  // Exact-path dispatch; an unknown path gets 404 "404 page not found".
  void serve(const Request& req, Response& res) const;

 private:
  std::map<std::string, Handler> routes_;
};

// Builds the program's router for a server listening on 127.0.0.1:port. Requests from
// other sites (a foreign Origin or Sec-Fetch-Site) or for other host names (DNS
// rebinding) are refused before any handler runs; a body over the server's cap gets 413.
Handler newMux(int port);

// The same refusal as a gate for the server, which runs it before reading a body.
platform::HttpServer::Gate newGate(int port);

// Host, Origin and Sec-Fetch-Site checks on their own: status 0 when the request may
// pass; otherwise 400 for a second copy of any of them, 403 for a foreign value.
struct Refusal {
  int status = 0;
  std::string text;
};
Refusal refusalOf(const Request& req, int port);

void handlePage(const Request& req, Response& res);
void handlePing(const Request& req, Response& res);
void handleBye(const Request& req, Response& res);
// /api/instance: {"pid": N}, by which a second start knows the program it found.
void handleInstance(const Request& req, Response& res);

}  // namespace orvel
