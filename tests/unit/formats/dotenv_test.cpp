#include "formats/dotenv.h"

#include <gtest/gtest.h>

#include <map>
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
      {"a line inside another name's multi-line value stays",
       "NOTE=\"first\nORVEL_API_KEY=inside\nlast\"\nB=2\n",
       "NOTE=\"first\nORVEL_API_KEY=inside\nlast\"\nB=2\nORVEL_API_KEY=sk-new\n"},
      {"single quotes and an escaped quote inside",
       "NOTE='it\\'s\nORVEL_API_KEY=inside'\n", "NOTE='it\\'s\nORVEL_API_KEY=inside'\nORVEL_API_KEY=sk-new\n"},
      {"our old multi-line value goes with all its lines",
       "A=1\nORVEL_API_KEY=\"old\nB=inside\"\nC=3\n", "A=1\nC=3\nORVEL_API_KEY=sk-new\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(envWithKV(c.text, "ORVEL_API_KEY", "sk-new"), c.want) << c.name;
  // The value goes in verbatim.
  EXPECT_EQ(envWithKV("", "K", "a b=\"c\" #d"), "K=a b=\"c\" #d\n");
}

// What the dotenv package of Node makes of a file (its rules, case by case).
TEST(Dotenv, Values) {
  const struct {
    const char* text;
    std::map<std::string, std::string> want;
  } cases[] = {
      {"", {}},
      {"A=1\n# c\nB = two words  # note\nexport C=3\nD: 4\n", {{"A", "1"}, {"B", "two words"}, {"C", "3"}, {"D", "4"}}},
      {"A=1\nA=2\n", {{"A", "2"}}},
      {"A=\"x\\ny\"\nB='x\\ny'\nC=\"#not a comment\"\n", {{"A", "x\ny"}, {"B", "x\\ny"}, {"C", "#not a comment"}}},
      {"K=\"a\nORVEL_API_KEY=inside\nb\"\nE=5\n", {{"K", "a\nORVEL_API_KEY=inside\nb"}, {"E", "5"}}},
      {"A=\"open\nB=2\n", {{"A", "\"open"}, {"B", "2"}}},
      {"A=1\r\nB=2\r\n", {{"A", "1"}, {"B", "2"}}},
      {"not an assignment\n=x\nA=\n", {{"A", ""}}},
  };
  for (const auto& c : cases) EXPECT_EQ(dotenvValues(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace orvel
