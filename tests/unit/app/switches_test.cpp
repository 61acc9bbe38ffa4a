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

namespace orvel {
namespace {

TEST(Switches, ScriptedCommandsAndTheirOptions) {
  auto r = parseSwitches({"-apply", "codex, claude-code", "--base=https://relay.example/", "-model", "m1",
                          "-model-for", "codex=gpt-5", "-model-for=kimi=k2", "-preview", "-yes", "-key-stdin"});
  ASSERT_EQ(r.exitCode, -1) << r.stderrText;
  const Switches& s = r.switches;
  EXPECT_TRUE(s.commandLine());
  EXPECT_TRUE(s.applyGiven);
  EXPECT_EQ(s.apply, "codex, claude-code");
  EXPECT_EQ(s.base, "https://relay.example/");
  EXPECT_EQ(s.model, "m1");
  EXPECT_EQ(s.modelFor, (std::vector<std::pair<std::string, std::string>>{{"codex", "gpt-5"}, {"kimi", "k2"}}));
  EXPECT_TRUE(s.preview && s.yes && s.keyStdin);

  auto list = parseSwitches({"-list", "-json"});
  EXPECT_EQ(list.exitCode, -1);
  EXPECT_TRUE(list.switches.list && list.switches.json);
  EXPECT_EQ(parseSwitches({"-undo", "codex"}).switches.undo, "codex");
  EXPECT_EQ(parseSwitches({"-restore=codex"}).switches.restore, "codex");
  EXPECT_FALSE(parseSwitches({"-serve"}).switches.commandLine());

  // A try takes the station, the key and the models as a write does.
  auto tried = parseSwitches({"-try", "managed", "-base", "https://x", "-model-for", "codex=gpt-5", "-key-stdin"});
  EXPECT_EQ(tried.exitCode, -1) << tried.stderrText;
  EXPECT_TRUE(tried.switches.tryGiven && tried.switches.commandLine());
  EXPECT_EQ(tried.switches.tryList, "managed");
  EXPECT_EQ(tried.switches.base, "https://x");
}

TEST(Switches, CommandLineMisuseIsAUsageError) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"-list", "-apply", "codex"}, "一次只能用一个"},
      {{"-serve", "-list"}, "-serve 不能与"},
      {{"-json"}, "-json 只能与 -list 同用"},
      {{"-base", "https://x"}, "只能与 -apply 同用"},
      {{"-apply", ""}, "-apply 缺少客户端"},
      {{"-apply"}, "参数 -apply 缺少值"},
      {{"-apply", "codex", "-model-for", "codex"}, "客户端=模型"},
      {{"-apply", "codex", "-model-for", "=m"}, "客户端=模型"},
      {{"-list", "stray"}, "多余的参数：stray"},
      {{"-try", "codex", "-apply", "codex"}, "一次只能用一个"},
      {{"-try", ""}, "-try 缺少客户端"},
      {{"-try", "codex", "-yes"}, "-preview、-yes 不能与 -try 同用"},
  };
  for (const auto& c : cases) {
    auto r = parseSwitches(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.message;
    EXPECT_NE(r.stderrText.find(c.message), std::string::npos) << r.stderrText;
  }
}

TEST(Switches, APlainWordIsAUsageErrorWhereverItStands) {
  struct Case {
    std::vector<std::string> args;
    const char* shown;
  } cases[] = {
      {{"list"}, "多余的参数：list"},
      {{"apply", "codex"}, "多余的参数：apply"},
      {{"help"}, "多余的参数：help"},
      {{"-serve", "now"}, "多余的参数：now"},
      {{"-no-browser", "--", "x"}, "多余的参数：x"},
      {{"-"}, "多余的参数：-"},
  };
  for (const auto& c : cases) {
    auto r = parseSwitches(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.shown;
    EXPECT_NE(r.stderrText.find(c.shown), std::string::npos) << r.stderrText;
  }
  EXPECT_EQ(parseSwitches({"-serve", "--"}).exitCode, -1);
}

TEST(Switches, TheUsageSaysWhatRunsWithoutSwitches) {
#ifdef _WIN32
  EXPECT_NE(switchUsage().find("缺省是原生窗口"), std::string::npos);
#else
  EXPECT_NE(switchUsage().find("在 Linux 上不带命令时缺省就是网页模式"), std::string::npos);
  EXPECT_EQ(switchUsage().find("原生窗口"), std::string::npos);
#endif
}

TEST(Switches, AKeyGivenAsAnArgumentIsRefusedWithoutEchoingIt) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"-apply", "codex", "-key", "sk-visible-1"}, {"--api-key=sk-visible-1"}, {"-token", "sk-visible-1"}}) {
    auto r = parseSwitches(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.stderrText.find("密钥不能写在命令行参数里"), std::string::npos);
    EXPECT_EQ(r.stderrText.find("sk-visible-1"), std::string::npos);
  }
}

TEST(Switches, AWordThatMayBeAKeyIsNeverEchoed) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"-key-stdin=sk-visible-1"},
           {"-apply", "codex", "-key-stdin=Visible0key0Without0Prefix"},
           {"-list", "sk-visible-1"},
           {"-apply", "codex", "Visible0key0Without0Prefix"},
           {"aVeryLongKeyWithoutAnyDigitsAtAllHere"},
           {"--sk-visible-1"},
           {"-yes=sk-visible-1"},
           {"-port", "sk-visible-1"},
       }) {
    auto r = parseSwitches(args);
    EXPECT_EQ(r.exitCode, 2) << args.back();
    for (const char* secret : {"visible-1", "Visible0key", "VeryLongKey"})
      EXPECT_EQ(r.stderrText.find(secret), std::string::npos) << r.stderrText;
  }
  EXPECT_NE(parseSwitches({"-key-stdin=sk-visible-1"}).stderrText.find("-key-stdin 不带值"), std::string::npos);
  EXPECT_EQ(parseSwitches({"-apply", "codex", "-key-stdin=true"}).exitCode, -1);
}

}  // namespace
}  // namespace orvel
