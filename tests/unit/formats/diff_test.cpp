#include "formats/diff.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace orvel {
namespace {

struct Case {
  const char* name;
  std::string before, after, diff;
};

TEST(UnifiedDiff, Shapes) {
  const std::vector<Case> cases = {
      {"no change", "a\nb\n", "a\nb\n", ""},
      {"new file", "", "x\ny\n", "--- old\n+++ new\n@@ -0,0 +1,2 @@\n+x\n+y\n"},
      {"whole file removed", "x\n", "", "--- old\n+++ new\n@@ -1 +0,0 @@\n-x\n"},
      {"one line in the middle, three lines of context",
       "1\n2\n3\n4\n5\n6\n7\n8\n9\n", "1\n2\n3\n4\nfive\n6\n7\n8\n9\n",
       "--- old\n+++ new\n@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+five\n 6\n 7\n 8\n"},
      {"removed lines",
       "a\nb\nc\nd\n", "a\nd\n", "--- old\n+++ new\n@@ -1,4 +1,2 @@\n a\n-b\n-c\n d\n"},
      {"two changes far apart make two hunks",
       "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n", "one\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\ntwelve\n",
       "--- old\n+++ new\n@@ -1,4 +1,4 @@\n-1\n+one\n 2\n 3\n 4\n@@ -9,4 +9,4 @@\n 9\n 10\n 11\n-12\n+twelve\n"},
      {"close changes share a hunk",
       "1\n2\n3\n4\n5\n6\n7\n8\n", "one\n2\n3\n4\n5\n6\n7\neight\n",
       "--- old\n+++ new\n@@ -1,8 +1,8 @@\n-1\n+one\n 2\n 3\n 4\n 5\n 6\n 7\n-8\n+eight\n"},
      {"CRLF file: shown without the carriage return",
       "model = \"o3\"\r\n[x]\r\n", "model = \"gpt-5\"\r\n[x]\r\n",
       "--- old\n+++ new\n@@ -1,2 +1,2 @@\n-model = \"o3\"\n+model = \"gpt-5\"\n [x]\n"},
      {"a line whose only change is its ending still shows", "a\r\nb\r\n", "a\nb\r\n",
       "--- old\n+++ new\n@@ -1,2 +1,2 @@\n-a\n+a\n b\n"},
      {"missing final line feed", "a\nb", "a\nb\n",
       "--- old\n+++ new\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(unifiedDiff(c.before, c.after, "old", "new"), c.diff) << c.name;
}

// Applies a diff made by unifiedDiff (texts without "\r") back to the old text.
std::string applyDiff(const std::string& before, const std::string& diff) {
  std::vector<std::string> lines;
  {
    std::string cur;
    for (char ch : before) {
      cur += ch;
      if (ch == '\n') lines.push_back(cur), cur.clear();
    }
    if (!cur.empty()) lines.push_back(cur);
  }
  std::vector<std::string> out;
  size_t next = 0;  // next old line not yet copied
  std::istringstream in(diff);
  std::string l;
  std::getline(in, l);
  std::getline(in, l);
  std::string* last = nullptr;
  while (std::getline(in, l)) {
    if (l.rfind("@@ -", 0) == 0) {
      int start = std::stoi(l.substr(4));
      size_t comma = l.find(',');
      bool empty = comma != std::string::npos && comma < l.find(' ', 4) && l.substr(comma + 1, 2) == "0 ";
      size_t first = empty ? start : start - 1;
      while (next < first) out.push_back(lines[next++]);
      continue;
    }
    if (l == "\\ No newline at end of file") {
      if (last && !last->empty() && last->back() == '\n') last->pop_back();
      continue;
    }
    last = nullptr;
    if (l[0] == ' ') {
      out.push_back(lines[next++]);
      last = &out.back();
    } else if (l[0] == '-') {
      ++next;
      std::string gone = l.substr(1) + "\n";
      last = nullptr;
      static std::string sink;
      sink = gone;
      last = &sink;
    } else if (l[0] == '+') {
      out.push_back(l.substr(1) + "\n");
      last = &out.back();
    }
  }
  while (next < lines.size()) out.push_back(lines[next++]);
  std::string joined;
  for (const auto& s : out) joined += s;
  return joined;
}

TEST(UnifiedDiff, RandomEditsApplyBackToTheNewText) {
  std::mt19937 rng(7);
  const std::vector<std::string> words = {"a", "b", "c", "model = \"x\"", "[t]", "", "# note"};
  auto text = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += words[rng() % words.size()] + "\n";
    if (rng() % 4 == 0 && !s.empty()) s.pop_back();  // sometimes no final line feed
    return s;
  };
  for (int round = 0; round < 400; ++round) {
    std::string before = text(static_cast<int>(rng() % 30));
    std::string after = text(static_cast<int>(rng() % 30));
    std::string diff = unifiedDiff(before, after, "old", "new", static_cast<int>(rng() % 4));
    if (before == after) {
      EXPECT_EQ(diff, "");
      continue;
    }
    EXPECT_EQ(applyDiff(before, diff), after) << "before:\n" << before << "\nafter:\n" << after << "\ndiff:\n" << diff;
  }
}

TEST(UnifiedDiff, LargeFiles) {
  // 1 MB with one line changed: one small hunk.
  std::string before;
  for (int i = 0; before.size() < (1u << 20); ++i) before += "line " + std::to_string(i) + " of a large file\n";
  std::string after = before;
  after.replace(after.find("line 5000 "), 9, "LINE 5000");
  std::string diff = unifiedDiff(before, after, "old", "new");
  EXPECT_EQ(diff.substr(0, 30), "--- old\n+++ new\n@@ -4998,7 +49");
  EXPECT_LT(diff.size(), 400u);
  EXPECT_EQ(applyDiff(before, diff), after);

  // Two unrelated 1 MB texts: too far apart for the shortest script, still a correct diff.
  std::string other;
  for (int i = 0; other.size() < (1u << 20); ++i) other += "other " + std::to_string(i) + "\n";
  std::string whole = unifiedDiff(before, other, "old", "new");
  EXPECT_EQ(applyDiff(before, whole), other);
}

TEST(MaskSecret, EveryOccurrenceInEveryForm) {
  const std::string key = "sk-abcdefgh&1234\"x";
  struct M {
    std::string in, out;
  } cases[] = {
      {"token = sk-abcdefgh&1234\"x", "token = sk-a…"},
      {"+\"OPENAI_API_KEY\": \"sk-abcdefgh\\u00261234\\\"x\",", "+\"OPENAI_API_KEY\": \"sk-a…\","},
      {"-experimental_bearer_token = \"sk-abcdefgh&1234\\\"x\"", "-experimental_bearer_token = \"sk-a…\""},
      {"twice: sk-abcdefgh&1234\"x sk-abcdefgh&1234\"x", "twice: sk-a… sk-a…"},
      {"no key here", "no key here"},
  };
  for (const auto& c : cases) EXPECT_EQ(maskSecret(c.in, key), c.out) << c.in;
  // A short key is hidden whole: its first four characters would be most of it.
  EXPECT_EQ(maskSecret("key=abc123", "abc123"), "key=…");
  EXPECT_EQ(maskSecret("text", ""), "text");
}

// Every secret of every client's format is hidden, old lines and new, however it is
// quoted or escaped; what is not a secret shows as it is.
TEST(MaskDiffSecrets, EveryFormatAndEscaping) {
  const std::string key = "sk-new-0123456789";
  struct M {
    std::string in, out;
  } cases[] = {
      // The new key in the escapings of JSON, TOML and YAML strings.
      {"+\"k\": \"sk-new-\\u0030123456789\"", "+\"k\": \"sk-n…\""},
      {"+x = \"\\u0073k-new-0123456789\"", "+x = \"sk-n…\""},
      {"+x: \"sk-new-\\x30123456789\"", "+x: \"sk-n…\""},
      {"+x = \"\\U00000073k-new-0123456789\"", "+x = \"sk-n…\""},
      {"+headers: [\"X: sk-new-0123456789\"]", "+headers: [\"X: sk-n…\"]"},
      // A model id that starts with the key shows whole; the key beside it does not.
      {" \"model\": \"sk-new-0123456789-turbo\", \"k\": \"sk-new-0123456789\"",
       " \"model\": \"sk-new-0123456789-turbo\", \"k\": \"sk-n…\""},
      {"+models = [\"sk-new-0123456789.pro\"]", "+models = [\"sk-new-0123456789.pro\"]"},
      // The user's old secrets under their names, in each format.
      {"-    \"ANTHROPIC_AUTH_TOKEN\": \"sk-old-abcdefghij\",", "-    \"ANTHROPIC_AUTH_TOKEN\": \"sk-o…\","},
      {"-  \"OPENAI_API_KEY\": \"sk-o\\u006cd-abcdefghij\"", "-  \"OPENAI_API_KEY\": \"sk-o…\""},
      {"-experimental_bearer_token = 'sk-old-abcdefghij'", "-experimental_bearer_token = 'sk-o…'"},
      {"-api_key: sk-old-abcdefghij  # mine", "-api_key: sk-o…  # mine"},
      {"-  api_key: \"\\uFEFFsk-old\\Lxyz\\N\"", "-  api_key: \"…\""},
      {"-OPENAI_API_KEY=sk-old-abcdefghij", "-OPENAI_API_KEY=sk-o…"},
      {"-export DEEPSEEK_API_KEY=\"abc\"", "-export DEEPSEEK_API_KEY=\"…\""},
      {"-{\"apiKey\":\"abcdefghijkl\",\"x-api-key\":\"mnopqrstuvwx\"}", "-{\"apiKey\":\"abcd…\",\"x-api-key\":\"mnop…\"}"},
      {"-providers = { deepseek = { api_key = \"abcdefghijkl\" } }", "-providers = { deepseek = { api_key = \"abcd…\" } }"},
      {"-  {apiKey: abcdefghijkl, name: x}", "-  {apiKey: abcd…, name: x}"},
      {"-  \"Authorization\": \"Bearer abcdefghijkl\"", "-  \"Authorization\": \"Bear…\""},
      {"-  \"headers\": [\"Authorization: Bearer abcdefghijkl\"]", "-  \"headers\": [\"Authorization: Bearer abcd…\"]"},
      {"-\"client_secret\": \"abcdefghijkl\", \"password\": \"p\"", "-\"client_secret\": \"abcd…\", \"password\": \"…\""},
      {"-\"api_keys\": [\"abcdefghijkl\", \"mnopqrstuvwx\"]", "-\"api_keys\": [\"abcd…\", \"mnop…\"]"},
      // A command that prints a key, and custom headers, may hold one in their text.
      {"-  \"apiKeyHelper\": \"echo sk-old-abcdefghij\",", "-  \"apiKeyHelper\": \"echo…\","},
      {"-proxy_auth_helper = \"/bin/echo abcdefghijkl\"", "-proxy_auth_helper = \"/bin…\""},
      {"-    \"ANTHROPIC_CUSTOM_HEADERS\": \"X-Team: red\\nx-api-key: sk-old-abcdefghij\"",
       "-    \"ANTHROPIC_CUSTOM_HEADERS\": \"X-Te…\""},
      // Not secrets: limits, references to a variable, flags and names.
      {" \"max_tokens\": 8192, \"maxOutputTokens\": 100", " \"max_tokens\": 8192, \"maxOutputTokens\": 100"},
      {"+env_key = \"ORVEL_API_KEY\"", "+env_key = \"ORVEL_API_KEY\""},
      {"+\"apiKey\": \"{env:ORVEL_API_KEY}\", \"token\": \"${TOKEN}\"", "+\"apiKey\": \"{env:ORVEL_API_KEY}\", \"token\": \"${TOKEN}\""},
      {" \"keybindings\": \"vim\", \"auth_mode\": \"apikey\"", " \"keybindings\": \"vim\", \"auth_mode\": \"apikey\""},
      {" requires_openai_auth = true", " requires_openai_auth = true"},
      // A line that is the key alone, removed: the diff's own mark is not part of it.
      {"-sk-new-0123456789", "-sk-n…"},
  };
  for (const auto& c : cases) EXPECT_EQ(maskDiffSecrets(c.in + "\n", key), c.out + "\n") << c.in;
}

TEST(MaskDiffSecrets, ValuesOverSeveralLinesAndRepeatedElsewhere) {
  // A YAML block scalar, a TOML multi-line string and a YAML quoted string that goes on:
  // each line of the value is hidden, on its own side of the diff; the lines after it are not.
  const std::string diff =
      "--- a/config.yaml\n"
      "+++ b/config.yaml\n"
      "@@ -1,9 +1,3 @@\n"
      "-api_key: |\n"
      "-  sk-old-line-one\n"
      "-  sk-old-line-two\n"
      "+api_key: \"sk-new-0123456789\"\n"
      " model: gpt-5\n"
      "-token = \"\"\"\n"
      "-secret-in-toml\"\"\"\n"
      "-password: \"abc\n"
      "-  def\"\n"
      " name: x\n"
      "-helper: echo sk-old-abcdefghij\n"
      "-OPENAI_API_KEY=sk-old-abcdefghij\n";
  const std::string want =
      "--- a/config.yaml\n"
      "+++ b/config.yaml\n"
      "@@ -1,9 +1,3 @@\n"
      "-api_key: |\n"
      "-  …\n"
      "-  …\n"
      "+api_key: \"sk-n…\"\n"
      " model: gpt-5\n"
      "-token = \"\"\"…\n"
      "-…\"\"\"\n"
      "-password: \"…\n"
      "-  …\"\n"
      " name: x\n"
      "-helper: echo sk-o…\n"
      "-OPENAI_API_KEY=sk-o…\n";
  EXPECT_EQ(maskDiffSecrets(diff, "sk-new-0123456789"), want);
}

}  // namespace
}  // namespace orvel
