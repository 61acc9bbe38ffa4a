#include "formats/dotenv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvel {
namespace {

TEST(Dotenv, EnvWithKV) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"empty text", "", "ORVEL_API_KEY=sk-new\n"},
      {"key in the middle, two empty lines at the end",
       "# keys\nA=1\nORVEL_API_KEY=old\nB=2\n\n\n", "# keys\nA=1\nB=2\nORVEL_API_KEY=sk-new\n"},
      {"no final line feed", "A=1", "A=1\nORVEL_API_KEY=sk-new\n"},
      {"twice, indented", "  ORVEL_API_KEY=a\nA=1\nORVEL_API_KEY=b\n", "A=1\nORVEL_API_KEY=sk-new\n"},
      {"forms that are not recognised stay",
       "export ORVEL_API_KEY=x\nORVEL_API_KEY =y\nORVEL_API_KEY_2=z\n# ORVEL_API_KEY=c\n",
       "export ORVEL_API_KEY=x\nORVEL_API_KEY =y\nORVEL_API_KEY_2=z\n# ORVEL_API_KEY=c\nORVEL_API_KEY=sk-new\n"},
      {"blank lines inside stay, white space at the end goes", "A=1\n\nB=2\n  \n\t\n", "A=1\n\nB=2\nORVEL_API_KEY=sk-new\n"},
      {"only white space", " \n\n", "ORVEL_API_KEY=sk-new\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(envWithKV(c.text, "ORVEL_API_KEY", "sk-new"), c.want) << c.name;
  // The value goes in verbatim.
  EXPECT_EQ(envWithKV("", "K", "a b=\"c\" #d"), "K=a b=\"c\" #d\n");
}

}  // namespace
}  // namespace orvel
