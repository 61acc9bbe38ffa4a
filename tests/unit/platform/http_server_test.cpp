#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/http_server.h"
#include "platform/platform.h"

namespace orvel::platform {
namespace {

// The window's "close" is answered by a request whose reply is still being written when
// the window is gone: the process must wait for it, and only for a bounded time.
TEST(HttpServer, WaitIdleHoldsUntilTheReplyUnderWayIsSent) {
  std::mutex mu;
  std::condition_variable cv;
  bool entered = false, release = false;
  HttpServer server;
  ASSERT_TRUE(server.listen("127.0.0.1", 0));
  server.start([&](const HttpRequest&, HttpResponse& res) {
    std::unique_lock<std::mutex> lock(mu);
    entered = true;
    cv.notify_all();
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
    res.body = "bye";
  });
  EXPECT_TRUE(server.waitIdle(std::chrono::milliseconds(10))) << "nothing under way yet";

  Result<HttpResult> reply = Error{"not run"};
  std::thread client([&] {
    HttpGetOptions o;
    o.timeoutMs = 20000;
    reply = httpGet("http://127.0.0.1:" + std::to_string(server.port()) + "/api/win/action", o);
  });
  {
    std::unique_lock<std::mutex> lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return entered; }));
  }
  EXPECT_FALSE(server.waitIdle(std::chrono::milliseconds(50))) << "the reply is still under way";
  {
    std::lock_guard<std::mutex> lock(mu);
    release = true;
  }
  cv.notify_all();
  EXPECT_TRUE(server.waitIdle(std::chrono::seconds(20)));
  client.join();
  ASSERT_TRUE(reply) << reply.errorText();
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, "bye");
  server.stop();
}

}  // namespace
}  // namespace orvel::platform
