#include <gtest/gtest.h>

#include "formats/json.h"

namespace orvel {
namespace {

struct RenderCase {
  const char* input;  // JSON as a user's file might hold it
  const char* want;   // renderJSON's text
};

TEST(RenderJSON, FollowsTheFileConvention) {
  const RenderCase cases[] = {
      {R"({"b":1,"a":{"z":[],"y":{}}})", "{\n  \"a\": {\n    \"y\": {},\n    \"z\": []\n  },\n  \"b\": 1\n}\n"},
      {R"({"k":"<a href='x'>&</a>"})", "{\n  \"k\": \"\\u003ca href='x'\\u003e\\u0026\\u003c/a\\u003e\"\n}\n"},
      {R"(["\u2028\u2029", "\u0001\t\n\"\\", "中文 😀"])",
       "[\n  \"\\u2028\\u2029\",\n  \"\\u0001\\t\\n\\\"\\\\\",\n  \"中文 😀\"\n]\n"},
      {"[1.0, 1e22, 1e21, 1e-7, 0.000001, 123456789.125, 200000, -0.5]",
       "[\n  1,\n  1e+22,\n  1e+21,\n  1e-7,\n  0.000001,\n  123456789.125,\n  200000,\n  -0.5\n]\n"},
      // A 19-digit identifier does not fit a double: it must come back digit for digit.
      {R"({"id": 1234567890123456789, "neg": -9223372036854775808, "u": 18446744073709551615})",
       "{\n  \"id\": 1234567890123456789,\n  \"neg\": -9223372036854775808,\n  \"u\": 18446744073709551615\n}\n"},
      {"{\"\xE4\xB8\xAD\": true, \"A\": null, \"a\": false}", "{\n  \"A\": null,\n  \"a\": false,\n  \"中\": true\n}\n"},
      {"{}", "{}\n"},
  };
  for (const auto& c : cases) {
    auto parsed = parseJSON(c.input);
    ASSERT_TRUE(parsed) << c.input << ": " << parsed.errorText();
    EXPECT_EQ(renderJSON(*parsed), c.want) << c.input;
  }
}

TEST(RenderJSON, KeyWithAngleBracketIsEscapedAsWell) {
  Json j = {{"a<b", 1}};
  EXPECT_EQ(renderJSON(j), "{\n  \"a\\u003cb\": 1\n}\n");
}

TEST(RenderJSON, RecordAndCompactForms) {
  Json j = {{"ok", true}, {"list", Json::array({1, "x"})}, {"none", nullptr}};
  EXPECT_EQ(renderJSONRecord(j), "{\n  \"list\": [\n    1,\n    \"x\"\n  ],\n  \"none\": null,\n  \"ok\": true\n}");
  EXPECT_EQ(renderJSONCompact(j), "{\"list\":[1,\"x\"],\"none\":null,\"ok\":true}\n");
}

TEST(RenderJSON, InvalidUtf8NeverReachesTheOutput) {
  EXPECT_EQ(quoteJSON(std::string("a\xFF" "b\xC3")), "\"a\\ufffdb\\ufffd\"");
}

TEST(RenderJSON, PlainRunsEndExactlyAtEachEscape) {
  const struct {
    std::string text, want;
  } cases[] = {
      {"\x7F~ ", "\"\x7F~ \""},  // DEL and the last printable bytes are written as they are
      {"a\xE2\x80" "b", "\"a\\ufffd\\ufffdb\""},  // the start of U+2028, cut short
      {"\xE2\x80\xA8" "x\xE2\x80\xA9", "\"\\u2028x\\u2029\""},
      {"\xE2\x80\xAA\xE2\x80\xA7", "\"\xE2\x80\xAA\xE2\x80\xA7\""},  // their neighbours are not escaped
      {"\xED\xA0\x80z\xC0\xAF", "\"\\ufffd\\ufffd\\ufffdz\\ufffd\\ufffd\""},  // surrogate, overlong
      {"\xF4\x8F\xBF\xBF\xF4\x90\x80\x80", "\"\xF4\x8F\xBF\xBF\\ufffd\\ufffd\\ufffd\\ufffd\""},
      {std::string("x\0y", 3), "\"x\\u0000y\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quoteJSON(c.text), c.want) << c.want;
}

TEST(RenderJSON, DeepTreesKeepTwoSpacesALevel) {
  for (std::size_t depth : {1, 127, 128, 129, 300}) {
    Json j = 1;
    for (std::size_t d = 0; d < depth; ++d) j = Json::array({std::move(j)});
    std::string want;
    for (std::size_t d = 0; d < depth; ++d) want += std::string(2 * d, ' ') + "[\n";
    want += std::string(2 * depth, ' ') + "1\n";
    for (std::size_t d = depth; d-- > 0;) want += std::string(2 * d, ' ') + "]\n";
    EXPECT_EQ(renderJSON(j), want) << depth;
  }
}

TEST(ParseFirstJSON, TakesTheFirstValueAndIgnoresTheRest) {
  auto j = parseFirstJSON(R"({"a":1} trailing {"b":2})");
  ASSERT_TRUE(j);
  EXPECT_EQ((*j)["a"], 1);
  EXPECT_FALSE(parseFirstJSON(""));
  EXPECT_FALSE(parseFirstJSON("{\"a\":"));
  EXPECT_FALSE(parseJSON(R"({"a":1} x)"));
}

// Arrays and objects nested `depth` deep, alternating, around one value.
std::string nested(std::size_t depth) {
  std::string open, close;
  for (std::size_t i = 0; i < depth; ++i) {
    open += i % 2 ? "[" : "{\"k\":";
    close.insert(0, i % 2 ? "]" : "}");
  }
  return open + "1" + close;
}

TEST(ParseJSON, NestingIsBounded) {
  const struct {
    std::size_t depth;
    bool ok;
  } cases[] = {{1, true}, {kMaxJSONDepth, true}, {kMaxJSONDepth + 1, false}, {8000, false}, {100000, false}};
  for (const auto& c : cases) {
    const std::string text = nested(c.depth);
    for (const Result<Json>& got : {parseJSON(text), parseFirstJSON(text + " trailing")}) {
      ASSERT_EQ(got.ok(), c.ok) << c.depth;
      if (!c.ok) {
        EXPECT_EQ(got.errorText(), "嵌套超过 256 层");
      }
    }
  }
  // The deepest tree a reader accepts renders back to the same tree.
  const Result<Json> deepest = parseJSON(nested(kMaxJSONDepth));
  ASSERT_TRUE(deepest);
  EXPECT_EQ(renderJSONCompact(*deepest), nested(kMaxJSONDepth) + "\n");
  EXPECT_EQ(*parseJSON(renderJSON(*deepest)), *deepest);
}

// English words of the parser's own message, if any made it through; names of
// formats and NUL are the user's vocabulary too.
std::string englishIn(const std::string& text) {
  std::string word;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : ' ';
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      word += c;
      continue;
    }
    if (word.size() >= 3 && word != "JSON" && word != "NUL") return word;
    word.clear();
  }
  return "";
}

TEST(ParseJSON, ErrorsGiveThePlaceInChineseNeverTheText) {
  const struct {
    std::string text;
    const char* place;
    const char* kind;
  } cases[] = {
      {"{\n  \"OPENAI_API_KEY\": sk-old-secret\n}", "第 2 行第 21 列：", "无法识别的值"},
      {"{\"OPENAI_API_KEY\": \"sk-old-secret\n\"}", "第 2 行：", "字符串无效"},
      {"{\"OPENAI_API_KEY\": \"sk-old-secret\"} sk-old-secret", "第 1 行第 37 列：", "无法识别的值"},
      {"{\"OPENAI_API_KEY\": \"sk-old-secret\\q\"}", "第 1 行第 35 列：", "字符串无效"},
      {"{\"a\": 1,\n}", "第 2 行第 1 列：", "应为用双引号括起的键"},
      {"{\"a\": [1, 2\n", "第 2 行第 1 列：", "意外结束"},
      {"{\"a\" 1}", "第 1 行第 6 列：", "应为“:”"},
      // Text after a NUL byte is neither read nor silently dropped.
      {std::string("{\"a\": 1}\n\0{\"OPENAI_API_KEY\": \"sk-old-secret\"}", 45), "第 2 行第 1 列：", "NUL"},
  };
  for (const auto& c : cases) {
    const Result<Json> got = parseJSON(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_TRUE(got.errorText().starts_with(c.place)) << got.errorText();
    EXPECT_NE(got.errorText().find(c.kind), std::string::npos) << got.errorText();
    EXPECT_EQ(englishIn(got.errorText()), "") << got.errorText();
    EXPECT_EQ(got.errorText().find("sk-old"), std::string::npos) << got.errorText();
  }
}

TEST(JsonFields, KeysMatchWithoutRegardToCaseExactWinning) {
  auto j = parseJSON(R"({"BASE":"x","Key":"k1","key":"k2"})");
  ASSERT_TRUE(j);
  std::string base, key;
  ASSERT_TRUE(readStringField(*j, "base", base));
  ASSERT_TRUE(readStringField(*j, "key", key));
  EXPECT_EQ(base, "x");
  EXPECT_EQ(key, "k2");
}

TEST(JsonFields, WrongTypesFailAndNullLeavesTheField) {
  auto j = parseJSON(R"({"n":1.5,"t":"text","b":"yes","i":7,"z":null,"l":["a",1]})");
  ASSERT_TRUE(j);
  std::optional<std::int64_t> n;
  EXPECT_FALSE(readIntField(*j, "n", n));
  EXPECT_FALSE(readIntField(*j, "t", n));
  ASSERT_TRUE(readIntField(*j, "i", n));
  EXPECT_EQ(n, 7);
  std::optional<bool> b;
  EXPECT_FALSE(readBoolField(*j, "b", b));
  std::string z = "kept";
  ASSERT_TRUE(readStringField(*j, "z", z));
  EXPECT_EQ(z, "kept");
  std::vector<std::string> l;
  Status bad = readStringListField(*j, "l", l);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.errorText().find("l"), std::string::npos);
}

}  // namespace
}  // namespace orvel
