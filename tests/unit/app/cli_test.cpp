#include "app/cli.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

TEST(CommandLine, DefaultModelFollowsThePagesRules) {
  const std::vector<std::string> models = {"deepseek-v3", "GPT-5-Codex", "claude-sonnet-4", "kimi-k2", "qwen3-coder"};
  struct Case {
    const char* id;
    const char* name;
    const char* model;
  } cases[] = {
      {"claude-code", "Claude Code", "claude-sonnet-4"},
      {"codex", "Codex", "GPT-5-Codex"},  // found without regard to case, returned as the station names it
      {"kimi", "Kimi Code", "kimi-k2"},
      {"hermes", "Hermes Agent", "qwen3-coder"},  // no gemini: the rule's next word
      {"grok", "Grok Build", "deepseek-v3"},      // nothing matches: the station's first model
      {"pi", "Pi", "deepseek-v3"},
  };
  for (const auto& c : cases) EXPECT_EQ(defaultModelFor(c.id, c.name, models), c.model) << c.id;
  EXPECT_EQ(defaultModelFor("codex", "Codex", {}), "");
}

TEST(CommandLine, DisplayWidthCountsWideCharactersTwice) {
  EXPECT_EQ(displayWidth("codex"), 5u);
  EXPECT_EQ(displayWidth("已安装"), 6u);
  EXPECT_EQ(displayWidth("DeepSeek Harness（DSH）"), 23u);
  EXPECT_EQ(displayWidth(""), 0u);
}

TEST(CommandLine, TerminalTextShowsControlsAndCuts) {
  struct Case {
    std::string text;
    size_t columns;
    std::string shown;
  } cases[] = {
      {"plain 中文 text", 0, "plain 中文 text"},
      {"\x1b]0;title\x07\x1b[2J", 0, "^[]0;title^G^[[2J"},
      {"a\r\nb\tc\x7f", 0, "a^M^Jb c^?"},
      {"\xc2\x9b" "31m", 0, "<U+009B>31m"},
      {"abc\xe2\x80\xae" "def", 0, "abc<U+202E>def"},
      {"bad \xff\xc3 bytes", 0, "bad \\xFF\\xC3 bytes"},
      {std::string(2 << 20, 'x'), 10, std::string(9, 'x') + "…"},
      {"中文中文中文", 6, "中文…"},
      {"短", 6, "短"},
  };
  for (const auto& c : cases) EXPECT_EQ(terminalText(c.text, c.columns), c.shown) << c.shown;
}

TEST(CommandLine, AKeyIsTrimmedOfInvisibleMarks) {
  const std::string key = "sk-abc123";
  for (const std::string& given :
       {key, "  " + key + "\r", "\xEF\xBB\xBF" + key, key + "\xE2\x80\x8B", "\xE2\x80\x8D \xEF\xBB\xBF" + key + "\xE2\x81\xA0\xE3\x80\x80",
        "\xE2\x80\x8C" + key + " \xE2\x80\x8B"})
    EXPECT_EQ(trimKey(given), key) << given;
  // Marks inside the key are the key's own: refused later as they are, not dropped.
  EXPECT_EQ(trimKey("sk-\xE2\x80\x8B" "abc"), "sk-\xE2\x80\x8B" "abc");
}

}  // namespace
}  // namespace orvel
