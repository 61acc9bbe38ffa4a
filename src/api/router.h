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
// `nonce` is what /api/instance shows to prove which program this is.
Handler newMux(int port, const std::string& nonce = "");

// What only this start of the program and this account's page know. Other accounts of
// the machine can reach the port and send the right Host; they cannot know the secret.
struct PageAccess {
  int port = 0;
  std::string secret;  // random, per start, as lowercase hex
  std::string nonce;   // shown by /api/instance to a second start, never the secret itself
};

// Where the address the program prints or opens carries the secret, once: "/?token=…".
inline constexpr const char* kAccessParam = "token";
// The page keeps the secret in this HttpOnly, SameSite=Strict cookie. Browsers share
// cookies among the ports of one host, so the port is part of its name.
std::string accessCookieName(int port);
// "http://127.0.0.1:PORT/" with the secret added: the address a person is given.
std::string pageAddress(const std::string& url, const std::string& secret);
// Equal texts, in a time that does not depend on where they differ.
bool sameSecret(const std::string& a, const std::string& b);

// A request that proves neither the secret nor the page's own origin gets this, with 403.
inline constexpr const char* kNoAccess = "拒绝访问：请用 orvel-onboard 给出的地址打开本页";

// The program's handler: the refusals of newMux, then the secret on every path, "/"
// included. "/?token=SECRET" sets the cookie and sends the browser to "/", so that the
// address bar never keeps the secret.
Handler newGuardedMux(const PageAccess& access);

// The same refusals as a gate for the server, which runs it before reading a body.
platform::HttpServer::Gate newGate(const PageAccess& access);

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
// /api/instance: {"pid": N, "nonce": "…"}, by which a second start knows the program it found.
void handleInstance(const Request& req, Response& res, const std::string& nonce);

}  // namespace orvel
