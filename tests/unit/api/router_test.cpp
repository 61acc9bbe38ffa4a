#include <gtest/gtest.h>

#include "api/http.h"
#include "api/router.h"

namespace orvel {
namespace {

Request get(const std::string& path, std::vector<std::pair<std::string, std::string>> headers) {
  Request r;
  r.method = "GET";
  r.path = path;
  r.headers = std::move(headers);
  return r;
}

TEST(Router, RefusesForeignHostsAndOrigins) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
  };
  const std::string own = "127.0.0.1:8080";
  const Case cases[] = {
      {{{"Host", own}}, 204},
      {{{"host", "LOCALHOST:8080"}}, 204},
      {{{"Host", own}, {"Origin", "http://127.0.0.1:8080"}}, 204},
      {{{"Host", own}, {"Origin", "http://localhost:8080"}}, 204},
      {{{"Host", "evil.example:8080"}}, 403},      // DNS rebinding
      {{{"Host", "127.0.0.1:9090"}}, 403},
      {{}, 403},
      {{{"Host", own}, {"Origin", "http://evil.example"}}, 403},
      {{{"Host", own}, {"Origin", "null"}}, 403},
      {{{"Host", own}, {"Origin", "http://127.0.0.1:9090"}}, 403},
      // What browsers send with every request, <img> and no-cors fetches included.
      {{{"Host", own}, {"Sec-Fetch-Site", "same-origin"}}, 204},
      {{{"Host", own}, {"Sec-Fetch-Site", "none"}}, 204},
      {{{"Host", own}, {"sec-fetch-site", "cross-site"}}, 403},
      {{{"Host", own}, {"Sec-Fetch-Site", "same-site"}}, 403},
      {{{"Host", own}, {"Sec-Fetch-Site", ""}}, 403},
      {{{"Host", own}, {"Origin", "http://127.0.0.1:8080"}, {"Sec-Fetch-Site", "cross-site"}}, 403},
      // A second copy of a judged header is refused whatever either copy says.
      {{{"Host", own}, {"Host", "evil.example"}}, 400},
      {{{"Host", own}, {"HOST", own}}, 400},
      {{{"Host", own}, {"Origin", "http://127.0.0.1:8080"}, {"origin", "http://evil.example"}}, 400},
      {{{"Host", own}, {"Origin", "http://127.0.0.1:8080"}, {"Origin", "http://127.0.0.1:8080"}}, 400},
      {{{"Host", own}, {"Sec-Fetch-Site", "same-origin"}, {"Sec-Fetch-Site", "cross-site"}}, 400},
      {{{"Host", "evil.example"}, {"Host", own}}, 400},
  };
  for (const auto& c : cases) {
    const std::string label = c.headers.empty() ? "" : c.headers.back().first + ": " + c.headers.back().second;
    Response res;
    newMux(8080)(get("/api/ping", c.headers), res);
    EXPECT_EQ(res.status, c.status) << label;
    if (c.status == 400) EXPECT_EQ(res.body.rfind("拒绝访问：请求头 ", 0), 0u) << res.body;
    if (c.status != 204) EXPECT_EQ(res.header("X-Content-Type-Options"), "nosniff");
    // The server runs the same check before it reads a body (with the page's cookie,
    // which the gate asks for as well).
    Response gated;
    auto withCookie = c.headers;
    withCookie.emplace_back("Cookie", accessCookieName(8080) + "=" + std::string(64, 'a'));
    EXPECT_EQ(newGate(PageAccess{8080, std::string(64, 'a'), "n"})(get("/api/ping", withCookie), gated), c.status != 204)
        << label;
    if (c.status != 204) {
      EXPECT_EQ(gated.status, res.status) << label;
      EXPECT_EQ(gated.body, res.body);
    }
  }
}

TEST(Router, EveryPathNeedsThisStartsSecret) {
  const std::string secret = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  const std::string earlier = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";
  const PageAccess access{8080, secret, "nonce-1"};
  const std::string name = accessCookieName(8080);
  EXPECT_EQ(name, "orvel-onboard-8080");
  struct Case {
    std::string method, path, query, cookie;
    int status;
  };
  const Case cases[] = {
      {"GET", "/api/ping", "", name + "=" + secret, 204},
      {"GET", "/api/ping", "", "theme=dark; " + name + "=" + secret + "; x=1", 204},
      {"GET", "/", "", name + "=" + secret, 200},
      {"GET", "/nothing", "", name + "=" + secret, 404},
      {"GET", "/api/ping", "", "", 403},
      {"GET", "/", "", "", 403},
      {"GET", "/nothing", "", "", 403},
      {"POST", "/api/apply", "", name + "=" + earlier, 403},
      {"GET", "/api/scan", "", name + "=", 403},
      {"GET", "/api/scan", "", name + "=" + secret.substr(1), 403},
      {"GET", "/api/scan", "", name + "=" + secret + "0", 403},
      {"GET", "/api/scan", "", name + "x=" + secret, 403},
      {"GET", "/api/scan", "", accessCookieName(9090) + "=" + secret, 403},
      // The address hands the secret to "/" only, where it becomes the cookie.
      {"GET", "/api/scan", secret, "", 403},
      {"POST", "/", secret, "", 403},
      {"GET", "/", earlier, "", 403},
      {"GET", "/", secret, "", 303},
      {"HEAD", "/", secret, "", 303},
  };
  for (const auto& c : cases) {
    const std::string label = c.method + " " + c.path + " ?" + c.query + " cookie " + c.cookie;
    Request req = get(c.path, {{"Host", "127.0.0.1:8080"}});
    req.method = c.method;
    if (!c.query.empty()) req.query.emplace("token", c.query);
    if (!c.cookie.empty()) req.headers.emplace_back("Cookie", c.cookie);
    Response res;
    newGuardedMux(access)(req, res);
    EXPECT_EQ(res.status, c.status) << label;
    if (c.status == 403) EXPECT_EQ(res.body, std::string(kNoAccess) + "\n") << label;
    EXPECT_EQ(res.body.find(secret), std::string::npos) << label;
    if (c.status == 303) {
      EXPECT_EQ(res.header("Location"), "/");
      EXPECT_EQ(res.header("Set-Cookie"), name + "=" + secret + "; Path=/; HttpOnly; SameSite=Strict");
      EXPECT_EQ(res.header("Cache-Control"), "no-store");
    } else {
      EXPECT_EQ(res.header("Set-Cookie"), "") << label;
    }
    Response gated;
    EXPECT_EQ(newGate(access)(req, gated), c.status == 403) << label;
  }
  // A foreign page is told so, secret or not.
  Response foreign;
  newGuardedMux(access)(get("/api/ping", {{"Host", "127.0.0.1:8080"}, {"Origin", "http://evil.example"}}), foreign);
  EXPECT_EQ(foreign.body, "拒绝访问：不接受来自其他网页的请求\n");
  // No start without a secret lets anything through.
  Response none;
  newGuardedMux(PageAccess{8080, "", ""})(get("/api/ping", {{"Host", "127.0.0.1:8080"}, {"Cookie", name + "="}}), none);
  EXPECT_EQ(none.status, 403);
}

TEST(Router, SecretsCompareWhole) {
  EXPECT_TRUE(sameSecret("abc", "abc"));
  EXPECT_TRUE(sameSecret("", ""));
  EXPECT_FALSE(sameSecret("abc", "abd"));
  EXPECT_FALSE(sameSecret("abc", "ab"));
  EXPECT_FALSE(sameSecret("", "a"));
  EXPECT_FALSE(sameSecret(std::string("a\0b", 3), std::string("a\0c", 3)));
}

TEST(Router, ABodyOverTheCapIs413) {
  Request req = get("/api/apply", {{"Host", "127.0.0.1:1"}});
  req.method = "POST";
  req.bodyTooLarge = true;
  Response res;
  newMux(1)(req, res);
  EXPECT_EQ(res.status, 413);
  EXPECT_EQ(res.body, "请求体过大：超过 16 MiB 上限\n");
}

TEST(Router, ExactPathsOnly) {
  const std::vector<std::pair<std::string, std::string>> host = {{"Host", "127.0.0.1:1"}};
  for (const char* p : {"/nothing", "/api/scan/", "/api/ping/", "/index.html"}) {
    Response res;
    newMux(1)(get(p, host), res);
    EXPECT_EQ(res.status, 404) << p;
    EXPECT_EQ(res.body, "404 page not found\n");
    EXPECT_EQ(res.header("Content-Type"), "text/plain; charset=utf-8");
  }
  Response page;
  newMux(1)(get("/", host), page);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page.body.find("<title>Orvel 接入导入器</title>"), std::string::npos);
}

TEST(Replies, JsonAndErrorForms) {
  Response res;
  writeJSON(res, Json{{"text", "a<b"}});
  EXPECT_EQ(res.body, "{\"text\":\"a\\u003cb\"}\n");
  EXPECT_EQ(res.header("Content-Type"), "application/json; charset=utf-8");
  Response err;
  writeError(err, 400, kBadJSONBody);
  EXPECT_EQ(err.status, 400);
  EXPECT_EQ(err.body, "请求体不是合法 JSON\n");
}

TEST(Replies, DecodeBodyTakesObjectsOnly) {
  struct Case {
    const char* body;
    bool ok;
  };
  const Case cases[] = {{R"({"ID":"codex"} trailing)", true}, {"null", true},  {"", false},
                        {"{\"id\":", false},                  {"[1]", false},  {"\"text\"", false}};
  for (const auto& c : cases) {
    Request r;
    r.body = c.body;
    auto j = decodeBody(r);
    EXPECT_EQ(j.ok(), c.ok) << c.body;
    if (!j) EXPECT_EQ(j.errorText(), kBadJSONBody);
  }
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

TEST(WindowRoutes, WebModeHasNoWindowToAct) {
  const std::vector<std::pair<std::string, std::string>> host = {{"Host", "127.0.0.1:1"}};
  Response mode;
  newMux(1)(get("/api/win/mode", host), mode);
  ASSERT_EQ(mode.status, 200);
  auto j = parseJSON(mode.body);
  ASSERT_TRUE(j);
  EXPECT_EQ((*j)["window"], false);
  EXPECT_EQ((*j)["active"], false);
  EXPECT_TRUE((*j)["dark"].is_boolean());
  Response action;
  newMux(1)(get("/api/win/action", host), action);
  EXPECT_EQ(action.status, 403);
  EXPECT_EQ(action.body, "网页模式没有窗口可操作\n");
}

}  // namespace
}  // namespace orvel
