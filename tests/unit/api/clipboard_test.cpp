#include <gtest/gtest.h>

#include "api/http.h"
#include "api/router.h"
#include "platform/platform.h"

namespace orvel {
namespace {

Response call(const std::string& method, const std::string& body = "") {
  Request r;
  r.method = method;
  r.path = "/api/clipboard";
  r.headers = {{"Host", "127.0.0.1:1"}};
  r.body = body;
  Response res;
  newMux(1)(r, res);
  return res;
}

TEST(ClipboardRoute, OtherMethodsAndBadBodies) {
  for (const char* m : {"PUT", "DELETE", "PATCH"}) {
    Response res = call(m, R"({"text":"x"})");
    EXPECT_EQ(res.status, 405) << m;
    EXPECT_EQ(res.body, "只支持 GET/POST\n");
  }
  for (const char* body : {"", "not json", "[1]", R"({"text":5})"}) {
    Response res = call("POST", body);
    EXPECT_EQ(res.status, 400) << body;
    EXPECT_EQ(res.body, "请求体不是合法 JSON\n");
  }
}

#ifndef _WIN32
TEST(ClipboardRoute, NoClipboardOffWindows) {
  for (auto res : {call("GET"), call("POST", R"({"text":"x"})")}) {
    EXPECT_EQ(res.status, 500);
    EXPECT_EQ(res.body, std::string(platform::kNoClipboard) + "\n");
  }
}
#endif

}  // namespace
}  // namespace orvel
