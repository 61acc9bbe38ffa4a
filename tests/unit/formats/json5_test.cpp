#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "formats/json5.h"

namespace orvel {
namespace {

// What JSON5 allows beyond JSON, each as OpenClaw's documents write it, read to the
// value JSON.parse of the JSON5 reference gives.
TEST(ParseJSON5, ReadsWhatJSON5AllowsBeyondJSON) {
  const struct {
    std::string text;
    const char* json;
  } cases[] = {
      {"{}", "{}"},
      {"// OpenClaw\n{\n  gateway: { port: 18789, },\n  /* agents */ agents: { $include: './agents.json5' },\n}\n",
       R"({"agents": {"$include": "./agents.json5"}, "gateway": {"port": 18789}})"},
      {"{'single': 'it\\'s \"q\"', \"double\": \"a\\x41\\u00e9\\uD83D\\uDE00\"}",
       R"({"single": "it's \"q\"", "double": "aAé😀"})"},
      {"{a: 'line \\\n continued', b: '\\0\\v\\q'}", "{\"a\": \"line  continued\", \"b\": \"\\u0000\\u000bq\"}"},
      {"[0x1F, -0X10, +1, .5, 5., 1e3, -2.5E-1, 0, -0.0, 9007199254740993]",
       "[31, -16, 1, 0.5, 5.0, 1000.0, -0.25, 0, -0.0, 9007199254740993]"},
      {"{名字: 1, $x_1: 2, \\u0061b: 3}", R"({"名字": 1, "$x_1": 2, "ab": 3})"},
      {"\xEF\xBB\xBF{a: [1, 2,], b: null, c: true, d: false}", R"({"a": [1, 2], "b": null, "c": true, "d": false})"},
      {"{a: 1, a: 2}", R"({"a": 2})"},
      {"\"plain JSON\"", R"("plain JSON")"},
  };
  for (const auto& c : cases) {
    const Result<Json> got = parseJSON5(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.errorText();
    EXPECT_EQ(*got, Json::parse(c.json)) << c.text;
  }
  const Result<Json> special = parseJSON5("[Infinity, -Infinity, NaN]");
  ASSERT_TRUE(special);
  EXPECT_TRUE(std::isinf((*special)[0].get<double>()) && (*special)[0].get<double>() > 0);
  EXPECT_TRUE(std::isinf((*special)[1].get<double>()) && (*special)[1].get<double>() < 0);
  EXPECT_TRUE(std::isnan((*special)[2].get<double>()));
}

TEST(ParseJSON5, ErrorsAreChineseWithThePlaceNeverTheText) {
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {"{\n  apiKey: sk-secret,\n}", "第 2 行第 11 列：无法识别的值"},
      {"{a: 'sk-secret}", "第 1 行第 5 列：字符串没有闭合"},
      {"{a: 'sk-\nsecret'}", "第 1 行第 9 列：字符串没有闭合（换行前要用“\\”续行）"},
      {"{a: 1 b: 2}", "第 1 行第 7 列：此处应为“,”或“}”"},
      {"[1 2]", "第 1 行第 4 列：此处应为“,”或“]”"},
      {"{a 1}", "第 1 行第 4 列：此处应为“:”"},
      {"{,}", "第 1 行第 2 列：此处应为键"},
      {"[1,,]", "第 1 行第 4 列：无法识别的值"},
      {"{a: 012}", "第 1 行第 5 列：数字无效（不能以 0 开头）"},
      {"{a: 0x}", "第 1 行第 5 列：数字无效"},
      {"{a: '\\1'}", "第 1 行第 6 列：字符串中的转义无效"},
      {"{a: 1} {b: 2}", "第 1 行第 8 列：值之后还有多余的内容"},
      {"/* open {a: 1}", "第 1 行第 1 列：注释“/*”没有闭合"},
      {"{名字: [1,\n", "第 2 行第 1 列：文本意外结束"},
      {"", "第 1 行第 1 列：没有任何值"},
      {std::string(300, '['), "第 1 行第 257 列：嵌套层数过深"},
  };
  for (const auto& c : cases) {
    const Result<Json> got = parseJSON5(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.errorText(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace orvel
