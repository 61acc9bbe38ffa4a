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

}  // namespace
}  // namespace orvel
