#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "catalog/try.h"
#include "formats/json.h"
#include "platform/http_server.h"

namespace orvel {
namespace {

constexpr const char* kKey = "sk-try-secret-42";

TEST(TryReply, TheVerdictOfEachKindOfReply) {
  const std::string longWords(1000, 'x');
  struct Case {
    Wire wire;
    int status;
    std::string body;
    bool ok;
    std::string error;  // the whole error text, or a part of it after "~"
  } cases[] = {
      {Wire::ChatCompletions, 200, R"({"id":"c1","choices":[{"message":{"content":"hi"}}]})", true, ""},
      {Wire::Responses, 200, R"({"id":"r1","object":"response","output":[]})", true, ""},
      {Wire::AnthropicMessages, 200, R"({"id":"m1","type":"message","content":[{"type":"text","text":"hi"}]})", true, ""},
      // The relay's refusal shape: its own words.
      {Wire::ChatCompletions, 403, R"({"error":{"message":"该令牌无权使用模型 gpt-5","type":"new_api_error"}})", false,
       "该令牌无权使用模型 gpt-5"},
      {Wire::AnthropicMessages, 401, R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})",
       false, "invalid x-api-key"},
      {Wire::ChatCompletions, 429, R"({"error":"余额不足"})", false, "余额不足"},
      {Wire::ChatCompletions, 400, R"({"message":"bad model","code":400})", false, "bad model"},
      {Wire::ChatCompletions, 403, R"({"error":{"type":"insufficient_quota"}})", false, "insufficient_quota"},
      // An error inside a 200 is still an error.
      {Wire::ChatCompletions, 200, R"({"error":{"message":"upstream failed"}})", false, "upstream failed"},
      // A station that answers another protocol at this path.
      {Wire::AnthropicMessages, 200, R"({"choices":[{"message":{"content":"hi"}}]})", false,
       "中转站的回复不像 Anthropic Messages 的回答（HTTP 200）"},
      {Wire::Responses, 404, "\n  <!doctype html><html><body>Not Found</body></html>", false,
       "中转站回了一个网页而不是 Responses 的回答（HTTP 404）：这个地址可能不是 API 地址，或不支持这个协议"},
      {Wire::ChatCompletions, 200, "<html>app</html>", false, "~一个网页"},
      {Wire::ChatCompletions, 200, "\x01\x02garbage", false, "中转站的回复不是 JSON（HTTP 200）"},
      {Wire::ChatCompletions, 200, "[1,2]", false, "中转站的回复不是 JSON 对象（HTTP 200）"},
      {Wire::ChatCompletions, 502, "Bad Gateway\nupstream: 10.0.0.1", false, "Bad Gateway"},
      {Wire::ChatCompletions, 500, "", false, "中转站返回 HTTP 500，回复是空的"},
      {Wire::ChatCompletions, 500, "{}", false, "中转站返回 HTTP 500，没有说明原因"},
      // The key echoed by the station is masked.
      {Wire::ChatCompletions, 401, std::string(R"({"error":{"message":"invalid token )") + kKey + R"("}})", false,
       "invalid token ***"},
      // Control characters, a bidirectional override and line breaks become one space each run.
      {Wire::ChatCompletions, 403, R"({"error":{"message":"\u001b[31mno\u202e\r\n  access\u0000 "}})", false,
       "[31mno access"},
      {Wire::ChatCompletions, 403, R"({"error":{"message":")" + longWords + R"("}})", false,
       std::string(300, 'x') + "…"},
  };
  for (const Case& c : cases) {
    const tryVerdict v = judgeTryReply(c.wire, c.status, c.body, kKey);
    EXPECT_EQ(v.Ok, c.ok) << c.body;
    if (c.error.rfind("~", 0) == 0) EXPECT_NE(v.Error.find(c.error.substr(1)), std::string::npos) << v.Error;
    else EXPECT_EQ(v.Error, c.error) << c.body;
  }
}

TEST(TryStation, SendsOneSmallRequestInTheProtocolWithTheKeyAlone) {
  platform::HttpServer server;
  ASSERT_TRUE(server.listen("127.0.0.1", 0));
  std::vector<platform::HttpRequest> seen;
  server.start([&](const platform::HttpRequest& req, platform::HttpResponse& res) {
    seen.push_back(req);
    res.setHeader("Content-Type", "application/json");
    res.body = R"({"type":"message","content":[]})";
  });
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port()) + "/relay";
  const tryOutcome o = tryStation(Wire::AnthropicMessages, base, kKey, "claude-sonnet-4", 5000);
  server.stop();
  EXPECT_TRUE(o.Ok) << o.Error;
  EXPECT_EQ(o.Protocol, "Anthropic Messages");
  EXPECT_EQ(o.Path, "/relay/v1/messages");
  EXPECT_EQ(o.Status, 200);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/relay/v1/messages");
  EXPECT_EQ(seen[0].header("Authorization"), std::string("Bearer ") + kKey);
  EXPECT_FALSE(seen[0].hasHeader("x-api-key"));
  EXPECT_EQ(seen[0].header("anthropic-version"), "2023-06-01");
  auto body = parseJSON(seen[0].body);
  ASSERT_TRUE(body) << seen[0].body;
  EXPECT_EQ((*body)["model"], "claude-sonnet-4");
  EXPECT_EQ((*body)["max_tokens"], 16);
  EXPECT_EQ((*body)["messages"].size(), 1u);
  EXPECT_FALSE(body->contains("stream") && (*body)["stream"] == true);
}

TEST(TryStation, AStationThatNeverAnswersEndsAtTheLimit) {
  platform::HttpServer server;
  ASSERT_TRUE(server.listen("127.0.0.1", 0));
  std::atomic<bool> release{false};
  server.start([&](const platform::HttpRequest&, platform::HttpResponse& res) {
    for (int i = 0; i < 100 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    res.body = "{}";
  });
  const tryOutcome o =
      tryStation(Wire::ChatCompletions, "http://127.0.0.1:" + std::to_string(server.port()), kKey, "m", 700);
  release = true;
  server.stop();
  EXPECT_FALSE(o.Ok);
  EXPECT_EQ(o.Status, 0);
  EXPECT_EQ(o.Error, "中转站 0.7 秒内没有回答，已停止等待");
  EXPECT_GE(o.Ms, 650);
  EXPECT_LT(o.Ms, 4000);
}

}  // namespace
}  // namespace orvel
