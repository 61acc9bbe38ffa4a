#include <gtest/gtest.h>

#include "app/switches.h"

namespace orvel {
namespace {

TEST(Switches, AcceptTheDocumentedForms) {
  struct Case {
    std::vector<std::string> args;
    bool serve;
    int port;
    bool noBrowser;
  };
  const Case cases[] = {
      {{}, false, 0, false},
      {{"-serve"}, true, 0, false},
      {{"--serve", "-port", "8080", "-no-browser"}, true, 8080, true},
      {{"-port=9000"}, false, 9000, false},
      {{"--port=1", "-serve=false", "--no-browser=true"}, false, 1, true},
  };
  for (const auto& c : cases) {
    auto r = parseSwitches(c.args);
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_EQ(r.switches.serve, c.serve);
    EXPECT_EQ(r.switches.port, c.port);
    EXPECT_EQ(r.switches.noBrowser, c.noBrowser);
  }
}

TEST(Switches, MalformedLinesEndWithStatusTwoAndTheUsage) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"-bogus"}, {"-port"}, {"-port", "abc"}, {"-port=70000"}, {"-serve=maybe"}}) {
    auto r = parseSwitches(args);
    EXPECT_EQ(r.exitCode, 2) << args[0];
    EXPECT_NE(r.stderrText.find("网页模式监听端口，缺省随机空闲端口"), std::string::npos);
  }
  auto help = parseSwitches({"-h"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.stderrText, switchUsage());
  EXPECT_EQ(parseSwitches({"--help"}).exitCode, 0);
}

}  // namespace
}  // namespace orvel
