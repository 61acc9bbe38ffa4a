#include "formats/jsonc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace orvel {
namespace {

TEST(Jsonc, WalkTable) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
    std::vector<std::string> comments;
  };
  const std::vector<Case> cases = {
      {"URL and block opener in a double-quoted string",
       R"({"u": "http://h/p/*x*/", "v": 1})", R"({"u": "http://h/p/*x*/", "v": 1})", {}},
      {"the same in a single-quoted string", R"({'u': 'a//b /* c'})", R"({'u': 'a//b /* c'})",
       {}},
      {"escaped quote does not end the string", R"({"a": "x\" // no", "b": 1} // yes)",
       R"({"a": "x\" // no", "b": 1} )", {"// yes"}},
      {"escaped single quote", R"('it\'s // no' // yes)", R"('it\'s // no' )", {"// yes"}},
      {"escaped backslash before the closing quote", R"("a\\" // c)", R"("a\\" )", {"// c"}},
      {"the other quote kind does not close", R"("it's" /* a */ 'say "hi"' // b)",
       R"("it's"  'say "hi"' )", {"/* a */", "// b"}},
      {"unclosed string runs to the end", R"({"a": "open // x /* y)", R"({"a": "open // x /* y)",
       {}},
      {"backslash at the very end of an open string", "\"a\\", "\"a\\", {}},
      {"unclosed block comment runs to the end", "1 /* open\n2", "1 ", {"/* open\n2"}},
      {"line comment at the end without line feed", "1 // end", "1 ", {"// end"}},
      {"line comment keeps its line feed in the output", "1 // c\n2", "1 \n2", {"// c\n"}},
      {"block comment between two digits leaves nothing", "1/* c */2", "12", {"/* c */"}},
      {"slash-star-slash does not close a block", "/*/ x */y", "y", {"/*/ x */"}},
      {"multi-line block comment", "{/*\n x\n*/}", "{}", {"/*\n x\n*/"}},
      {"comment markers inside comments", "/* // */1 // /* x\n2", "1 \n2",
       {"/* // */", "// /* x\n"}},
      {"lone slashes stay", "a / b /", "a / b /", {}},
      {"CRLF: the carriage return belongs to the line comment",
       "{\r\n  // c\r\n  \"a\": 1 /* d */\r\n}\r\n", "{\r\n  \n  \"a\": 1 \r\n}\r\n",
       {"// c\r\n", "/* d */"}},
      {"empty text", "", "", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> comments;
    std::string out = walkJSONC(c.text, [&](const std::string& s) { comments.push_back(s); });
    EXPECT_EQ(out, c.want) << c.name;
    EXPECT_EQ(comments, c.comments) << c.name;
    EXPECT_EQ(stripJSONC(c.text), c.want) << c.name;
    EXPECT_EQ(extractJSONCComments(c.text), c.comments) << c.name;
  }
}

TEST(Jsonc, KeysInTextOrderTable) {
  using Keys = std::vector<std::string>;
  const struct {
    const char* text;
    Keys keys;
  } cases[] = {
      {R"({"p": {"b": 1, "a": 2, "c": {"z": 0}}})", {"b", "a", "c"}},
      {R"({"x": {"p": {"no": 1}}, "p": {"y": 1}})", {"y"}},  // only the top-level key
      {R"({"p": {"\u0062": [], "a\"}": "{[", "b": 3}})", {"b", "a\"}"}},  // escapes; a repeated key keeps its place
      {R"({"p": {"a": 1}, "q": 0, "p": {"d": 1, "c": 2}})", {"d", "c"}},   // the later top-level key, as parsed
      {R"({"p": ["a", "b"], "s": "p"})", {}},
      {R"({"q": "p", "r": {"p": 1}})", {}},
      {" {\n \"p\" :\t{ \"k\" : null } } ", {"k"}},
      {"\xEF\xBB\xBF{\r\n\"p\": {\"k\": 1,\r\n\"j\": \"a\\nb\"}}\r\n", {"k", "j"}},  // byte order mark, CRLF
      {R"({"p": {"a": 1)", {"a"}},  // cut short: what was read
      {R"({"p": {"a)", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(keysInTextOrder(c.text, "p"), c.keys) << c.text;
}

TEST(Jsonc, WithLeadingCommentsTable) {
  const std::string fresh = "{\n  \"a\": 1\n}\n";
  struct Case {
    const char* name;
    std::string oldText;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"two comments before the object and one inside",
       "// first\n// second\n{\n  // third\n  \"a\": 0\n}\n",
       "// first\n\n// second\n\n// third\n\n" + fresh},
      {"only a block comment", "/* only */\n{\"a\": 0}", "/* only */\n" + fresh},
      {"CRLF comment keeps its carriage return", "// c\r\n{}\r\n", "// c\r\n\n" + fresh},
      {"unclosed comment at the end gets its line feed", "{} // tail", "// tail\n\n" + fresh},
      {"unclosed block comment at the end is closed", "{} /* tail", "/* tail */\n" + fresh},
      {"a block comment opened by its own slash-star-slash", "{} /*/", "/*/ */\n" + fresh},
      {"closed again: no second closing", "/* tail */\n{}", "/* tail */\n" + fresh},
      {"no comments: URLs in strings are not comments", R"({"u": "http://h//p/*"})", fresh},
      {"empty old text", "", fresh},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(withLeadingComments(c.oldText, fresh), c.want) << c.name;
  }
}

TEST(Jsonc, ParseJSONObject) {
  struct Case {
    std::string text;
    Json want;
  };
  const std::vector<Case> ok = {
      {"", Json::object()},
      {" \r\n\t ", Json::object()},
      {"null", Json::object()},
      {"// why\nnull\n", Json::object()},
      {"\r\n{\r\n  // c\r\n  \"a\": /* one */ 1,\r\n  \"u\": \"http://h//p\"\r\n}\r\n",
       Json{{"a", 1}, {"u", "http://h//p"}}},
      {"{\"n\": {\"x\": [1, \"//\"]}} // end", Json{{"n", {{"x", {1, "//"}}}}}},
  };
  for (const Case& c : ok) {
    Result<Json> got = parseJSONObject(c.text, "Claude Code settings.json");
    ASSERT_TRUE(got.ok()) << c.text << " -> " << got.errorText();
    EXPECT_EQ(*got, c.want) << c.text;
    EXPECT_TRUE(got->is_object()) << c.text;
  }

  const std::vector<std::string> bad = {
      "[]", "\"text\"", "1", "true", "{\"a\": 1,}", "{\"a\": 1", "{} {}",
      "// only\n/* comments */", "{'a': 1}",
  };
  const std::string prefix = "Claude Code settings.json 不是合法 JSON：";
  for (const std::string& text : bad) {
    Result<Json> got = parseJSONObject(text, "Claude Code settings.json");
    ASSERT_FALSE(got.ok()) << text;
    EXPECT_EQ(got.errorText().rfind(prefix, 0), 0u) << got.errorText();
    EXPECT_GT(got.errorText().size(), prefix.size()) << "the reason is missing: " << text;
  }
}

TEST(Jsonc, EnsureObject) {
  Json doc = {{"env", "text"}, {"keep", 1}, {"a", {{"x", 1}, {"b", {1, 2}}}}};

  Json& env = ensureObject(doc, {"env"});
  env["K"] = "v";
  EXPECT_EQ(doc["env"], (Json{{"K", "v"}}));

  // An existing object is descended into and kept; an array under the path is replaced.
  ensureObject(doc, {"a", "b", "c"})["d"] = true;
  EXPECT_EQ(doc["a"], (Json{{"x", 1}, {"b", {{"c", {{"d", true}}}}}}));
  EXPECT_EQ(doc["keep"], 1);

  Json& root = ensureObject(doc, {});
  EXPECT_EQ(&root, &doc);

  Json null;
  ensureObject(null, {"p"})["q"] = 1;
  EXPECT_EQ(null, (Json{{"p", {{"q", 1}}}}));
}

TEST(Jsonc, SetBoolFieldAndToAnySlice) {
  Json doc = {{"on", true}, {"other", 1}};
  setBoolField(doc, "on", false);
  EXPECT_EQ(doc["on"], false);
  setBoolField(doc, "new", true);
  EXPECT_EQ(doc["new"], true);
  setBoolField(doc, "on", std::nullopt);
  setBoolField(doc, "missing", std::nullopt);
  EXPECT_EQ(doc, (Json{{"new", true}, {"other", 1}}));

  EXPECT_EQ(toAnySlice({"b", "a", "b"}), (Json{"b", "a", "b"}));
  EXPECT_EQ(toAnySlice({}), Json::array());  // an empty array, never null
}

class JsoncFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           (std::string("orvel-jsonc-") + info->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string file(const std::string& name, const std::string& content) {
    std::filesystem::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  std::string missing() const { return (dir_ / "missing.json").string(); }

  std::filesystem::path dir_;
};

TEST_F(JsoncFiles, ReadJSON) {
  EXPECT_EQ(jsonObjectOrEmpty(readJSON(file("c.json", "// mine\r\n{\"a\": /* x */ [1]}\r\n"))), (Json{{"a", {1}}}));
  ASSERT_TRUE(readJSON(file("e.json", "{}")));
  EXPECT_EQ(*readJSON(file("e.json", "{}")), Json::object());
  EXPECT_FALSE(readJSON(missing()));
  EXPECT_FALSE(readJSON(dir_.string()));  // a folder cannot be read as a file
  EXPECT_FALSE(readJSON(file("empty.json", "")));
  EXPECT_FALSE(readJSON(file("null.json", "null")));
  EXPECT_FALSE(readJSON(file("array.json", "[{}]")));
  EXPECT_FALSE(readJSON(file("comma.json", "{\"a\": 1,}")));
}

TEST_F(JsoncFiles, ReadText) {
  const std::string bytes = std::string("a\r\n\0b\xff", 6);
  EXPECT_EQ(readText(file("t.txt", bytes)), bytes);
  EXPECT_EQ(readText(missing()), "");
}

}  // namespace
}  // namespace orvel
