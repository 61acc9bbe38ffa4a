#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "api/http.h"
#include "api/router.h"
#include "api/window_link.h"

namespace orvel {
namespace {

// Stands in for the native window: records what the handler asks of it.
class FakeWindow : public WindowLink {
 public:
  bool isActive() const override { return active; }
  void perform(const std::string& action, const std::string& edge) override { calls.emplace_back(action, edge); }
  bool active = true;
  std::vector<std::pair<std::string, std::string>> calls;
};

class WindowRoutesWithWindow : public testing::Test {
 protected:
  void SetUp() override { setWindowLink(&window); }
  void TearDown() override { setWindowLink(nullptr); }
  Response call(const std::string& path, const std::string& body, const std::string& method = "POST") {
    Request r;
    r.method = method;
    r.path = path;
    r.headers = {{"Host", "127.0.0.1:1"}};
    r.body = body;
    Response res;
    newMux(1)(r, res);
    return res;
  }
  FakeWindow window;
};

TEST_F(WindowRoutesWithWindow, ModeReportsTheWindowAndItsActivation) {
  for (bool active : {true, false}) {
    window.active = active;
    Response res = call("/api/win/mode", "", "GET");
    auto j = parseJSON(res.body);
    ASSERT_TRUE(j);
    EXPECT_EQ((*j)["window"], true);
    EXPECT_EQ((*j)["active"], active);
    EXPECT_TRUE((*j)["dark"].is_boolean());
  }
}

TEST_F(WindowRoutesWithWindow, ActionsAndEdges) {
  struct Case {
    const char* body;
    int status;
    const char* reply;
    std::pair<std::string, std::string> performed;  // empty: nothing performed
  };
  const Case cases[] = {
      {R"({"action":"drag","edge":"left"})", 200, "{\"ok\":true}\n", {"drag", "left"}},
      {R"({"action":"close"})", 200, "{\"ok\":true}\n", {"close", ""}},
      {R"({"Action":"close"})", 200, "{\"ok\":true}\n", {"close", ""}},
      {R"({"ACTION":"resize","Edge":"bottomright"})", 200, "{\"ok\":true}\n", {"resize", "bottomright"}},
      {R"({"action":"maximize"})", 200, "{\"ok\":true}\n", {"maximize", ""}},
      {R"({"action":"minimize","edge":"nonsense"})", 200, "{\"ok\":true}\n", {"minimize", "nonsense"}},
      {R"({"action":"resize","edge":"middle"})", 400, "未知缩放边\n", {}},
      {R"({"action":"resize"})", 400, "未知缩放边\n", {}},
      {R"({"action":"resize","edge":"Top"})", 400, "未知缩放边\n", {}},
      {R"({"action":"Drag"})", 400, "未知窗口动作\n", {}},
      {R"({})", 400, "未知窗口动作\n", {}},
      {R"({"action":1})", 400, "请求体不是合法 JSON\n", {}},
      {"", 400, "请求体不是合法 JSON\n", {}},
  };
  for (const auto& c : cases) {
    window.calls.clear();
    Response res = call("/api/win/action", c.body);
    EXPECT_EQ(res.status, c.status) << c.body;
    EXPECT_EQ(res.body, c.reply) << c.body;
    if (c.performed.first.empty()) {
      EXPECT_TRUE(window.calls.empty()) << c.body;
    } else {
      ASSERT_EQ(window.calls.size(), 1u) << c.body;
      EXPECT_EQ(window.calls[0], c.performed) << c.body;
    }
  }
}

}  // namespace
}  // namespace orvel
