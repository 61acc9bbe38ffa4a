#include "api/router.h"

#include <cstddef>
#include <memory>

#include "api/handlers.h"
#include "platform/platform.h"

namespace orvel {

extern const char kPageHtml[];
extern const std::size_t kPageHtmlSize;

namespace {

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

constexpr const char* kForeignPage = "拒绝访问：不接受来自其他网页的请求";

// The headers the checks below judge: a second copy could say something else than the
// first, and a proxy or a browser might believe the other one.
constexpr const char* kJudgedHeaders[] = {"Host", "Origin", "Sec-Fetch-Site"};

std::size_t countOf(const Request& req, const std::string& name) {
  std::size_t n = 0;
  for (const auto& h : req.headers)
    if (lower(h.first) == lower(name)) ++n;
  return n;
}

}  // namespace

void Router::handle(const std::string& path, Handler handler) { routes_[path] = std::move(handler); }

void Router::serve(const Request& req, Response& res) const {
  auto it = routes_.find(req.path);
  if (it == routes_.end()) {
    writeError(res, 404, "404 page not found");
    return;
  }
  it->second(req, res);
}

Refusal refusalOf(const Request& req, int port) {
  for (const char* name : kJudgedHeaders)
    if (countOf(req, name) > 1) return {400, std::string("拒绝访问：请求头 ") + name + " 重复"};
  const std::string p = std::to_string(port);
  const std::string host = lower(req.header("Host"));
  if (host != "127.0.0.1:" + p && host != "localhost:" + p) return {403, "拒绝访问：请求的主机名不是本工具的地址"};
  if (req.hasHeader("Origin")) {
    const std::string origin = lower(req.header("Origin"));
    if (origin != "http://127.0.0.1:" + p && origin != "http://localhost:" + p) return {403, kForeignPage};
  }
  // Browsers name the requesting site on every request, an <img> or a no-cors fetch
  // included, even where they send no Origin; tools that send nothing still pass.
  if (req.hasHeader("Sec-Fetch-Site")) {
    const std::string site = lower(req.header("Sec-Fetch-Site"));
    if (site != "same-origin" && site != "none") return {403, kForeignPage};
  }
  return {};
}

void handlePage(const Request& req, Response& res) {
  if (req.path != "/") {
    writeError(res, 404, "404 page not found");
    return;
  }
  res.status = 200;
  res.setHeader("Content-Type", "text/html; charset=utf-8");
  res.body.assign(kPageHtml, kPageHtmlSize);
}

void handlePing(const Request&, Response& res) { writeNoContent(res); }
void handleBye(const Request&, Response& res) { writeNoContent(res); }
void handleInstance(const Request&, Response& res, const std::string& nonce) {
  writeJSON(res, Json{{"pid", platform::currentProcessId()}, {"nonce", nonce}});
}

Handler newMux(int port, const std::string& nonce) {
  auto router = std::make_shared<Router>();
  router->handle("/", handlePage);
  router->handle("/api/ping", handlePing);
  router->handle("/api/bye", handleBye);
  router->handle("/api/instance", [nonce](const Request& req, Response& res) { handleInstance(req, res, nonce); });
  registerRoutes(*router);
  return [router, port](const Request& req, Response& res) {
    if (Refusal refusal = refusalOf(req, port); refusal.status) {
      writeError(res, refusal.status, refusal.text);
      return;
    }
    if (req.bodyTooLarge) {
      writeError(res, 413, kBodyTooLarge);
      return;
    }
    router->serve(req, res);
  };
}

std::string accessCookieName(int port) { return "orvel-onboard-" + std::to_string(port); }

std::string pageAddress(const std::string& url, const std::string& secret) {
  return url + "?" + kAccessParam + "=" + secret;
}

bool sameSecret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  volatile unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff = diff | static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

namespace {

enum class Access { refused, granted, handOver };

// The cookie carries the secret on every request of the page; the address carries it
// once, to "/", where it becomes the cookie.
Access accessOf(const Request& req, const PageAccess& access) {
  if (access.secret.empty()) return Access::refused;
  if (req.path == "/" && (req.method == "GET" || req.method == "HEAD") &&
      sameSecret(req.queryParam(kAccessParam), access.secret))
    return Access::handOver;
  const std::string name = accessCookieName(access.port);
  for (const auto& [key, value] : req.headers) {
    if (lower(key) != "cookie") continue;
    std::size_t at = 0;
    while (at <= value.size()) {
      std::size_t end = value.find(';', at);
      if (end == std::string::npos) end = value.size();
      std::string pair = value.substr(at, end - at);
      const std::size_t first = pair.find_first_not_of(' ');
      pair = first == std::string::npos ? "" : pair.substr(first);
      const std::size_t eq = pair.find('=');
      if (eq != std::string::npos && pair.compare(0, eq, name) == 0 && eq == name.size()) {
        std::string v = pair.substr(eq + 1);
        while (!v.empty() && v.back() == ' ') v.pop_back();
        if (sameSecret(v, access.secret)) return Access::granted;
      }
      at = end + 1;
    }
  }
  return Access::refused;
}

// Status 0 when the request may go on to the routes.
Refusal guardOf(const Request& req, const PageAccess& access) {
  if (Refusal refusal = refusalOf(req, access.port); refusal.status) return refusal;
  if (accessOf(req, access) == Access::refused) return {403, kNoAccess};
  return {};
}

}  // namespace

Handler newGuardedMux(const PageAccess& access) {
  Handler mux = newMux(access.port, access.nonce);
  return [mux, access](const Request& req, Response& res) {
    if (Refusal refusal = guardOf(req, access); refusal.status) {
      writeError(res, refusal.status, refusal.text);
      return;
    }
    if (accessOf(req, access) == Access::handOver) {
      res.status = 303;
      res.setHeader("Location", "/");
      res.setHeader("Set-Cookie", accessCookieName(access.port) + "=" + access.secret + "; Path=/; HttpOnly; SameSite=Strict");
      res.setHeader("Cache-Control", "no-store");
      res.setHeader("Referrer-Policy", "no-referrer");
      return;
    }
    mux(req, res);
  };
}

platform::HttpServer::Gate newGate(const PageAccess& access) {
  return [access](const Request& req, Response& res) {
    Refusal refusal = guardOf(req, access);
    if (!refusal.status) return false;
    writeError(res, refusal.status, refusal.text);
    return true;
  };
}

}  // namespace orvel
