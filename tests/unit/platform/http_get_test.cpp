#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/http_post.h"
#include "platform/http_server.h"
#include "platform/platform.h"

namespace orvel::platform {
namespace {

// A loopback server that records what it was asked.
class Recorder {
 public:
  explicit Recorder(HttpServer::Handler inner) {
    EXPECT_TRUE(server_.listen("127.0.0.1", 0));
    server_.start([this, inner](const HttpRequest& req, HttpResponse& res) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        seen_.push_back(req);
      }
      inner(req, res);
    });
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + path;
  }
  std::vector<HttpRequest> seen() {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_;
  }
  void stop() { server_.stop(); }

 private:
  HttpServer server_;
  std::mutex mu_;
  std::vector<HttpRequest> seen_;
};

HttpGetOptions withKey(int timeoutMs = 5000, size_t maxBody = 4194304) {
  HttpGetOptions o;
  o.headers = {{"Authorization", "Bearer sk-secret"}};
  o.timeoutMs = timeoutMs;
  o.maxBody = maxBody;
  return o;
}

TEST(HttpGet, SendsTheHeaderAndReturnsStatusAndBody) {
  Recorder station([](const HttpRequest&, HttpResponse& res) {
    res.status = 401;
    res.body = "no\nmore";
  });
  auto r = httpGet(station.url("/v1/models?x=1"), withKey());
  ASSERT_TRUE(r) << r.errorText();
  EXPECT_EQ(r->status, 401);
  EXPECT_EQ(r->body, "no\nmore");
  auto seen = station.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/v1/models");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer sk-secret");
}

TEST(HttpGet, TheKeyFollowsRedirectsOnlyWithinTheSameOrigin) {
  Recorder other([](const HttpRequest&, HttpResponse& res) { res.body = "elsewhere"; });
  const std::string away = other.url("/v1/models");
  Recorder station([away](const HttpRequest& req, HttpResponse& res) {
    if (req.path == "/old") {
      res.status = 302;
      res.setHeader("Location", "/new");
    } else if (req.path == "/new") {
      res.status = 307;
      res.setHeader("Location", away);
    }
  });
  auto r = httpGet(station.url("/old"), withKey());
  ASSERT_TRUE(r) << r.errorText();
  EXPECT_EQ(r->body, "elsewhere");
  auto here = station.seen();
  ASSERT_EQ(here.size(), 2u);
  EXPECT_EQ(here[1].header("Authorization"), "Bearer sk-secret");
  auto there = other.seen();
  ASSERT_EQ(there.size(), 1u);
  EXPECT_FALSE(there[0].hasHeader("Authorization"));
}

TEST(HttpGet, BodyIsCutAtTheCap) {
  Recorder station([](const HttpRequest&, HttpResponse& res) { res.body = std::string(100000, 'x'); });
  auto r = httpGet(station.url("/"), withKey(5000, 1000));
  ASSERT_TRUE(r) << r.errorText();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body.size(), 1000u);
}

TEST(HttpGet, TheTimeLimitCoversATricklingBody) {
  std::atomic<bool> release{false};
  Recorder station([&release](const HttpRequest&, HttpResponse& res) {
    res.stream = [&release](const std::function<bool(std::string_view)>& write) {
      for (int i = 0; i < 100 && !release; ++i) {
        if (!write("x")) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    };
  });
  auto started = std::chrono::steady_clock::now();
  auto r = httpGet(station.url("/"), withKey(400));
  release = true;
  ASSERT_FALSE(r);
  EXPECT_NE(r.errorText().find("超时"), std::string::npos) << r.errorText();
  // Far below the 5 s the trickle would take: the limit really ended the exchange.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
}

TEST(HttpGet, TransportAndAddressErrorsNeverCarryTheKey) {
  Recorder gone([](const HttpRequest&, HttpResponse&) {});
  const std::string url = gone.url("/v1/models");
  gone.stop();
  auto refused = httpGet(url, withKey());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.errorText().find("sk-secret"), std::string::npos);
  for (const char* bad : {"ftp://127.0.0.1/x", "file:///etc/passwd", "127.0.0.1:8080", "http://", "http://a b/"}) {
    auto r = httpGet(bad, withKey());
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.errorText().rfind("地址无效：", 0), 0u) << r.errorText();
  }
}

TEST(HttpGet, NoValueCanAddAHeader) {
  Recorder station([](const HttpRequest&, HttpResponse&) {});
  for (const char* value : {"Bearer abc\r\nX-Injected: yes", "Bearer abc\nX-Injected: yes", "Bearer a\rb",
                            "Bearer a\x7f"}) {
    HttpGetOptions o = withKey();
    o.headers = {{"Authorization", value}};
    auto r = httpGet(station.url("/v1/models"), o);
    ASSERT_FALSE(r) << value;
    EXPECT_EQ(r.errorText().find("abc"), std::string::npos) << r.errorText();
  }
  HttpGetOptions badName = withKey();
  badName.headers = {{"X-A\r\nX-Injected", "yes"}};
  EXPECT_FALSE(httpGet(station.url("/v1/models"), badName));
  EXPECT_TRUE(station.seen().empty());
}

TEST(HttpPost, SendsTheBodyWithItsHeaders) {
  Recorder station([](const HttpRequest& req, HttpResponse& res) {
    res.status = 403;
    res.body = "echo:" + req.body;
  });
  HttpGetOptions o = withKey();
  o.headers.emplace_back("Content-Type", "application/json");
  const std::string body = "{\"model\":\"模型\",\"max_tokens\":16}";
  auto r = httpPost(station.url("/v1/chat/completions"), body, o);
  ASSERT_TRUE(r) << r.errorText();
  EXPECT_EQ(r->status, 403);
  EXPECT_EQ(r->body, "echo:" + body);
  auto seen = station.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/v1/chat/completions");
  EXPECT_EQ(seen[0].body, body);
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer sk-secret");
}

// A 307 or 308 keeps the method and the body; a 301, 302 or 303 would turn the POST
// into a GET without its body, so it is the answer.
TEST(HttpPost, FollowsOnlyTheRedirectsThatKeepTheBody) {
  for (int code : {301, 302, 303, 307, 308}) {
    Recorder station([code](const HttpRequest& req, HttpResponse& res) {
      if (req.path == "/old") {
        res.status = code;
        res.setHeader("Location", "/new");
      } else {
        res.body = req.method + " " + req.body;
      }
    });
    auto r = httpPost(station.url("/old"), "hi", withKey());
    ASSERT_TRUE(r) << r.errorText();
    const bool follows = code == 307 || code == 308;
    EXPECT_EQ(r->status, follows ? 200 : code) << code;
    if (follows) EXPECT_EQ(r->body, "POST hi") << code;
    EXPECT_EQ(station.seen().size(), follows ? 2u : 1u) << code;
  }
}

}  // namespace
}  // namespace orvel::platform
