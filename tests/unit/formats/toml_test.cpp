#include "formats/toml.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "formats/toml_values.h"
#include "formats/utf8.h"
#include "support/tomlpp.h"

namespace orvel {
namespace {

// ---- line edits ----

struct EditCase {
  const char* name;
  std::function<std::string(std::string_view)> edit;
  std::string input;
  std::string want;
};

std::function<std::string(std::string_view)> setModel() {
  return [](std::string_view t) { return tomlSetTop(t, "model", "\"x\""); };
}
std::function<std::string(std::string_view)> setSection(TomlPairs pairs = {{"k", "\"v\""}}) {
  return [pairs](std::string_view t) { return tomlSetSection(t, "s", pairs); };
}
std::function<std::string(std::string_view)> removeOrvel() {
  return [](std::string_view t) {
    return tomlRemoveSections(t, [](std::string_view n) { return n.rfind("orvel.", 0) == 0; });
  };
}

TEST(TomlEdit, Table) {
  const std::vector<EditCase> cases = {
      {"setTop on empty text", setModel(), "", "model = \"x\"\n"},
      {"setTop on blank lines only", setModel(), "\n\n", "model = \"x\"\n"},
      {"setTop appends after trailing line feeds are cut", setModel(), "a = 1\n\n\n",
       "a = 1\nmodel = \"x\"\n"},
      {"setTop replaces indented line with its comment", setModel(),
       "# top\n  model = \"a\" # old\nother = 1\n", "# top\nmodel = \"x\"\nother = 1\n"},
      {"setTop changes only the first match", setModel(), "model = 1\nmodel = 2\n",
       "model = \"x\"\nmodel = 2\n"},
      {"setTop inserts before first header when key is only in a table", setModel(),
       "a = 1\n# about t\n\n[t]\nmodel = \"a\"\n",
       "a = 1\n# about t\n\nmodel = \"x\"\n[t]\nmodel = \"a\"\n"},
      {"setTop on text beginning with a header", setModel(), "[t]\nk = 1",
       "model = \"x\"\n[t]\nk = 1"},
      {"setTop ignores a commented-out key", setModel(), "# model = 1\n",
       "# model = 1\nmodel = \"x\"\n"},
      {"setTop keeps carriage returns of kept lines", setModel(),
       "a = 1\r\nmodel = \"a\"\r\n[t]\r\n", "a = 1\r\nmodel = \"x\"\n[t]\r\n"},
      {"setTop appends to a CRLF text", setModel(), "a = 1\r\n", "a = 1\r\nmodel = \"x\"\n"},

      {"setSection on empty text", setSection(), "", "[s]\nk = \"v\"\n"},
      {"setSection appends after one empty line", setSection(), "a = 1\n\n",
       "a = 1\n\n[s]\nk = \"v\"\n"},
      {"setSection replaces the middle table's whole body", setSection(),
       "[a]\nx = 1\n\n[s]\nold = 1\n# note\n\n[c]\ny = 2\n",
       "[a]\nx = 1\n\n[s]\nk = \"v\"\n[c]\ny = 2\n"},
      {"setSection on the last table keeps the final line feed", setSection(),
       "top = 1\n[s]\nold = 1\n", "top = 1\n[s]\nk = \"v\"\n"},
      {"setSection on the last table of a text without a final line feed", setSection(),
       "top = 1\n[s]\nold = 1", "top = 1\n[s]\nk = \"v\""},
      {"setSection writes pairs in their order", setSection({{"b", "1"}, {"a", "\"2\""}}),
       "[s]\n", "[s]\nb = 1\na = \"2\"\n"},
      {"setSection matches a double-bracket header", setSection(), "[[s]]\nold = 1\n[t]\n",
       "[[s]]\nk = \"v\"\n[t]\n"},
      {"setSection keeps sub-tables", setSection(), "[s]\nold = 1\n[s.sub]\nz = 1\n",
       "[s]\nk = \"v\"\n[s.sub]\nz = 1\n"},
      {"setSection edits only the first of two same headers", setSection(),
       "[s]\na = 1\n[s]\nb = 2\n", "[s]\nk = \"v\"\n[s]\nb = 2\n"},
      {"setSection does not take a longer name", setSection(), "[s.sub]\nz = 1\n",
       "[s.sub]\nz = 1\n\n[s]\nk = \"v\"\n"},
      {"setSection keeps carriage returns of kept lines", setSection(),
       "top = 1\r\n[s]\r\nold = 1\r\n[t]\r\nz = 1\r\n",
       "top = 1\r\n[s]\r\nk = \"v\"\n[t]\r\nz = 1\r\n"},
      {"setSection replaces a multi-line array whole, inner arrays included", setSection(),
       "[s]\nold = [\n  [1, 2],\n  [3]\n]\n[t]\n", "[s]\nk = \"v\"\n[t]\n"},

      {"removeSections drops matching tables with comments and blanks", removeOrvel(),
       "top = 1\n[orvel.a]\nx = 1\n# c\n\n[keep]\ny = 2\n[orvel.b]\nz = 3\n",
       "top = 1\n[keep]\ny = 2\n"},
      {"removeSections keeps text before the first header", removeOrvel(),
       "# lead\nk = 1\n[orvel.a]\n", "# lead\nk = 1\n"},
      {"removeSections gets the name by its value", removeOrvel(),
       "[\"orvel\".'a'] # mine\nx = 1\n[keep]\n", "[keep]\n"},
      {"removeSections without a match keeps the text", removeOrvel(),
       "a = 1\r\n[other]\r\nb = 2\r\n", "a = 1\r\n[other]\r\nb = 2\r\n"},
      {"removeSections keeps carriage returns", removeOrvel(),
       "a = 1\r\n[orvel.x]\r\nk = 1\r\n[[y]]\r\nm = 2\r\n", "a = 1\r\n[[y]]\r\nm = 2\r\n"},
  };
  for (const EditCase& c : cases) {
    EXPECT_EQ(c.edit(c.input), c.want) << c.name;
  }
}

TEST(TomlEdit, TopValue) {
  struct Case {
    std::string text, key, want;
  };
  const std::vector<Case> cases = {
      {"model = \"gpt\"\n", "model", "\"gpt\""},
      {"model = \"gpt\" # mine\n", "model", "\"gpt\" # mine"},
      {"  model   =   1  \r\n", "model", "1"},
      {"model = 1\nmodel = 2\n", "model", "1"},
      {"# model = 1\nmodel = 2\n", "model", "2"},
      {"[t]\nmodel = 1\n", "model", ""},
      {"[t]\nmodel = 1\n[]\nmodel = 2\n", "model", ""},  // "[]" names no table
      {"\xEF\xBB\xBFmodel = \"gpt\"\n", "model", "\"gpt\""},
      {"\"model\" = 1\n", "model", "1"},
      {"'model' = 1\n", "model", "1"},
      {"\"mo\\u0064el\" = 1\n", "model", "1"},
      {"[profiles.fast] # quick\nmodel = 1\n", "model", ""},
      {"s = \"\"\"\n[t]\nmodel = 1\n\"\"\"\nmodel = 2\n", "model", "2"},
      {"s = '''\n[t]\n'''\nmodel = 2\n", "model", "2"},
      {"Model = 1\n", "model", ""},
      {"\"a=b\" = \"c=d\"\n", "\"a=b\"", "\"c=d\""},
      {"", "model", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tomlTopValue(c.text, c.key), c.want) << c.text;
  }
}

TEST(TomlEdit, HeaderOf) {
  struct Case {
    std::string line;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {"[a]", "a"},
      {"  [ a.b ]  \r", "a.b"},
      {"[[a]]", "a"},
      {"[[ a ]]", "a"},
      {"[]", std::nullopt},
      {"[1, 2]", std::nullopt},
      {"[a] # note", "a"},
      {"[ 'a' . \"b\" ]\r", "a.b"},
      {"[a.\"b c\".\"\"]", "a.\"b c\".\"\""},
      {"[a]x", std::nullopt},
      {"# [a]", std::nullopt},
      {"a = [1]", std::nullopt},
      {"[", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(headerOf(c.line), c.want) << c.line;
  }
}

TEST(TomlEdit, SplitKV) {
  struct Case {
    std::string line;
    std::optional<std::pair<std::string, std::string>> want;
  };
  const std::vector<Case> cases = {
      {" a = 1 ", std::pair{"a", "1"}},
      {"\"a=b\" = \"c=d\"", std::pair{"\"a=b\"", "\"c=d\""}},
      {"'x=' = 'y'", std::pair{"'x='", "'y'"}},
      {"\"q\\\"=\" = 1", std::pair{"\"q\\\"=\"", "1"}},
      {"k = \"v\" # a = b", std::pair{"k", "\"v\" # a = b"}},
      {"=", std::pair{"", ""}},
      {"no equals here", std::nullopt},
      {"\"open = 1", std::nullopt},
      {"[t]", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = splitKV(c.line);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.line;
    if (got) {
      EXPECT_EQ(got->key, c.want->first) << c.line;
      EXPECT_EQ(got->value, c.want->second) << c.line;
    }
  }
}

TEST(TomlEdit, HasSection) {
  struct Case {
    std::string text;
    bool want;
  };
  const std::vector<Case> cases = {
      {"a = 1\n[model_providers.orvel]\n", true},
      {"  [model_providers.orvel]  \r\n", true},
      {"[model_providers.orvel", false},
      {"[ model_providers.orvel ]\n", true},
      {"\xEF\xBB\xBF[model_providers.\"orvel\"] # station\n", true},
      {"s = \"\"\"\n[model_providers.orvel]\n\"\"\"\n", false},
      {"[[model_providers.orvel]]\n", false},
      {"[model_providers.orvel.sub]\n", false},
      {"x = \"[model_providers.orvel]\"\n", false},
      {"# [model_providers.orvel]\n", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tomlHasSection(c.text, "model_providers.orvel"), c.want) << c.text;
  }
}

// ---- quoting ----

TEST(TomlQuote, Escapes) {
  struct Case {
    std::string text, want;
  };
  const std::vector<Case> cases = {
      {"", "\"\""},
      {"say \"hi\"\nnow", R"("say \"hi\"\nnow")"},
      {"C:\\Users\\张三", R"("C:\\Users\\张三")"},
      {"\a\b\t\n\v\f\r\x01\x1f\x7f", R"("\u0007\b\t\n\u000b\f\r\u0001\u001f\u007f")"},
      {std::string("nul\0end", 7), R"("nul\u0000end")"},
      {"中文 🎉 e\u0301 ½ €", "\"中文 🎉 e\u0301 ½ €\""},
      {"a\u00a0b\u3000c\u200bd\ufeff\u2028", R"("a\u00a0b\u3000c\u200bd\ufeff\u2028")"},
      {"tag\U000E0001 \U000F0000", R"("tag\U000e0001 \U000f0000")"},
      {"👨\u200d👩", "\"👨\\u200d👩\""},
      // Bytes that are not UTF-8: a stray byte, a cut sequence, an overlong form, a
      // surrogate, and a sequence cut at the end of the text.
      {"a\xff\xc3"
       "b",
       R"("a\ufffd\ufffdb")"},
      {"\xc0\xaf|\xed\xa0\x80|\xe4\xb8", R"("\ufffd\ufffd|\ufffd\ufffd\ufffd|\ufffd\ufffd")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tomlQuote(c.text), c.want) << c.text;
  }
}

// Parses `source` with toml++; the parse error's description on failure.
std::optional<toml::table> parseToml(const std::string& source, std::string& error) {
  try {
    return toml::parse(source);
  } catch (const toml::parse_error& e) {
    error = std::string(e.description());
    return std::nullopt;
  }
}

std::string parsedValue(const std::string& quoted) {
  std::string error;
  auto table = parseToml("v = " + quoted + "\n", error);
  if (!table) return "<parse error: " + error + ">";
  auto value = (*table)["v"].value<std::string>();
  return value ? *value : "<not a string>";
}

TEST(TomlQuote, AwkwardTextsParseBackToThemselves) {
  const std::vector<std::string> texts = {
      "",
      "plain",
      "say \"hi\" and 'bye'",
      "C:\\Users\\张三\\.codex\\",
      "\\u0041 is not an escape here",
      "\"\"\"triple\"\"\"",
      "\a\b\t\n\v\f\r\x01\x1b\x1f\x7f",
      std::string("nul\0end", 7),
      "中转站：Orvel 中转站",
      "🎉 👨\u200d👩\u200d👧 🏴\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F",
      "e\u0301 \u00a0\u3000\u200b\ufeff\u2028\u2029 \U000F0000",
      "# not a comment = not a key [not.a.table]",
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(parsedValue(tomlQuote(text)), text) << tomlQuote(text);
  }
}

TEST(TomlQuote, InvalidUtf8BecomesReplacementCharacters) {
  EXPECT_EQ(parsedValue(tomlQuote("a\xff\xc3"
                                  "b\xed\xa0\x80")),
            "a\ufffd\ufffdb\ufffd\ufffd\ufffd");
}

// Every Unicode scalar value survives quoting and parsing, in chunks so that a
// failure names a small range.
TEST(TomlQuote, EveryScalarValueRoundTrips) {
  constexpr char32_t kChunk = 0x1000;
  for (char32_t start = 0; start < 0x110000; start += kChunk) {
    std::string text;
    for (char32_t c = start; c < start + kChunk; ++c) {
      if (c < 0xD800 || c > 0xDFFF) appendUTF8(text, c);
    }
    ASSERT_EQ(parsedValue(tomlQuote(text)), text) << "chunk at U+" << std::hex << static_cast<unsigned>(start);
  }
}

// Setting many tables at once gives exactly the bytes of setting them one by one,
// whether it takes the one-pass path or not.
TEST(TomlEdit, SetSectionsMatchesOneByOne) {
  const TomlPairs kv = {{"k", "\"v\""}, {"n", "1"}};
  const TomlSections two = {{"models.\"orvel/a\"", kv}, {"models.\"orvel/b.c\"", kv}};
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* name;
    std::string text;
    TomlSections sections;
  };
  const std::vector<Case> cases = {
      {"empty text", "", two},
      {"blank lines only", "\n\n", two},
      {"comments and trailing line feeds", "# mine\n[x]\ny = 1 # c\n\n\n", two},
      {"a table without pairs in the middle", "a = 1",
       {{"p", kv}, {"q", {}}, {"r", kv}}},
      {"no final line feed, carriage returns", "a = 1\r\n[x]\r\ny = 2", two},
      {"one table already there", "[x]\n[models.'orvel/b.c']\nold = 1\n[z]\n", two},
      {"an array of tables of the same name", "[[models.\"orvel/a\"]]\nold = 1\n", two},
      {"a name twice, spelled two ways", "a = 1\n", {{"t.\"u\"", kv}, {"t.u", {{"k", "2"}}}}},
      {"a value with a line feed", "a = 1\n", {{"p", {{"k", "\"x\"\n[q]"}}}, {"q", kv}}},
      {"a header swallowed by an open array", "a = [\n1,\n", two},
      {"a header-like line inside a multi-line string", "s = \"\"\"\n[models.\"orvel/a\"]\n\"\"\"\n", two},
      {"byte order mark", bom + "a = 1\n", two},
      {"two byte order marks", bom + bom + "a = 1\n", two},
      {"no tables", bom + "a = 1", {}},
  };
  for (const Case& c : cases) {
    std::string oneByOne = c.text;
    for (const auto& [name, pairs] : c.sections) oneByOne = tomlSetSection(oneByOne, name, pairs);
    EXPECT_EQ(tomlSetSections(c.text, c.sections), oneByOne) << c.name;
  }
  EXPECT_EQ(tomlSetSections("# mine\n[x]\ny = 1\n\n", two),
            "# mine\n[x]\ny = 1\n\n[models.\"orvel/a\"]\nk = \"v\"\nn = 1\n\n"
            "[models.\"orvel/b.c\"]\nk = \"v\"\nn = 1\n");
}

// A file built by the editors from a user's file stays valid TOML and says what was set.
TEST(TomlEdit, EditedFileParses) {
  const std::string user =
      "# my settings\r\n"
      "model = \"old\" # keep me? no\r\n"
      "approval = \"never\"\r\n"
      "\r\n"
      "[model_providers.orvel]\r\n"
      "name = \"stale\"\r\n"
      "extra = 1\r\n"
      "\r\n"
      "[profiles.work]\r\n"
      "model = \"gpt\"\r\n";
  const std::string model = "模型 \"quoted\" \\ \t🎉";
  std::string text = tomlSetTop(user, "model", tomlQuote(model));
  text = tomlSetTop(text, "model_provider", tomlQuote("orvel"));
  text = tomlSetSection(text, "model_providers.orvel",
                        {{"name", tomlQuote("Orvel 中转站")},
                         {"base_url", tomlQuote("http://127.0.0.1:9/v1")}});

  std::string error;
  auto table = parseToml(text, error);
  ASSERT_TRUE(table) << error << "\n" << text;
  EXPECT_EQ((*table)["model"].value<std::string>(), model);
  EXPECT_EQ((*table)["model_provider"].value<std::string>(), "orvel");
  EXPECT_EQ((*table)["approval"].value<std::string>(), "never");
  EXPECT_EQ((*table)["model_providers"]["orvel"]["name"].value<std::string>(), "Orvel 中转站");
  EXPECT_FALSE((*table)["model_providers"]["orvel"]["extra"]);
  EXPECT_EQ((*table)["profiles"]["work"]["model"].value<std::string>(), "gpt");
}


// The parser's own text joins a quoted table name's parts without their quotes
// ("models.\"ororvel/x\"" for models."orvel/x"); a refusal names the table or key as
// the file spells it.
TEST(TomlParses, NamesTheTableAsTheFileSpellsIt) {
  const struct {
    const char* text;
    const char* error;  // "" when valid
  } cases[] = {
      {"[models.\"orvel/gpt-4o\"]\na = 1\n", ""},
      {"[models.\"orvel/gpt-4o\"]\na = 1\n[models.\"orvel/gpt-4o\"] # again\nb = 2\n",
       "第 3 行的表 [models.\"orvel/gpt-4o\"] 重复定义了前面已有的表或键"},
      {"\xEF\xBB\xBF[model.'orvel/x']\r\n[ model . 'orvel/x' ]\r\n",
       "第 2 行的表 [ model . 'orvel/x' ] 重复定义了前面已有的表或键"},
      {"[models]\n\"orvel/m\" = {a = 1}\n[models.\"orvel/m\"]\n",
       "第 3 行的表 [models.\"orvel/m\"] 重复定义了前面已有的表或键"},
      {"[models.\"orvel/m\"]\na = 1\n[models]\n\"orvel/m\".b = 2\n",
       "第 4 行的键 \"orvel/m\".b 重复定义了前面已有的表或键"},
      {"[[providers]]\n[providers]\n", "第 2 行的表 [providers] 重复定义了前面已有的表或键"},
      {"a = \n", "第 1 行第 "},
      // Hostile headers that break the parser's own invariants: an error, not an abort.
      {"[[[not toml\n", "第 1 行第 "},
      {"[[[x]]]\n", "第 1 行第 "},
      {"[a]\n[[[\n", "第 2 行第 "},
  };
  for (const auto& c : cases) {
    const Status st = tomlParses(c.text);
    const Result<Json> values = tomlToJSON(c.text);
    if (!*c.error) {
      EXPECT_TRUE(st.ok()) << c.text << st.errorText();
      ASSERT_TRUE(values.ok()) << c.text;
      EXPECT_EQ((*values)["models"]["orvel/gpt-4o"]["a"], 1);
      continue;
    }
    ASSERT_FALSE(st.ok()) << c.text;
    EXPECT_TRUE(st.errorText().starts_with(c.error)) << st.errorText();
    EXPECT_EQ(st.errorText().find("ororvel"), std::string::npos) << st.errorText();
    EXPECT_EQ(values.errorText(), st.errorText());
  }
}

// toml++ describes faults in English and quotes the text at them; the user gets the
// place and the kind in Chinese, and never the text (it can be a key).
TEST(TomlParses, ErrorsAreChineseWithThePlace) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"api_key = sk-secret\n", "第 1 行第 11 列："},
      {"a = \"sk-secret\n", "第 1 行第 "},
      {"a = [1, 2,,]\n", "第 1 行第 "},
      {"a = { b = 1, }\n", "第 1 行第 "},
      {"a = \"x\\q\"\n", "第 1 行第 "},
      {"a = 1 b = 2\n", "第 1 行第 "},
      {"a = 1979-13-01\n", "第 1 行第 "},
      {"[models]\nkey \"sk-secret\"\n", "第 2 行第 "},
      {"[models\n", "第 1 行"},
  };
  for (const auto& c : cases) {
    const Status st = tomlParses(c.text);
    ASSERT_FALSE(st.ok()) << c.text;
    const std::string& e = st.errorText();
    EXPECT_TRUE(e.starts_with(c.error)) << e;
    EXPECT_EQ(e.find("sk-secret"), std::string::npos) << e;
    std::string word;
    for (char ch : e + " ") {
      if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) {
        word += ch;
        continue;
      }
      // The header the file spells is quoted back; English of the parser's is not.
      EXPECT_TRUE(word.size() < 3 || word == "TOML" || word == "Unicode" || word == "models") << e;
      word.clear();
    }
  }
}

TEST(TomlParses, ValuesAsJSON) {
  const Result<Json> v = tomlToJSON(
      "top = \"t\"\nn = 3\nf = 1.5\nb = true\nd = 1979-05-27\narr = [1, \"x\"]\n"
      "[a.\"b/c\"]\nk = 'v'\n[[list]]\nx = 1\n");
  ASSERT_TRUE(v.ok()) << v.errorText();
  EXPECT_EQ(*v, Json::parse(R"({"top": "t", "n": 3, "f": 1.5, "b": true, "d": "1979-05-27",
      "arr": [1, "x"], "a": {"b/c": {"k": "v"}}, "list": [{"x": 1}]})"));
}

}  // namespace
}  // namespace orvel
