/*
 * Unit tests for the YAML module, covering reading, writing, the helpers that edit a parsed tree
 * in place, JSON-to-YAML encoding with its key order, and round trips of hand-edited configuration
 * files. Most tests follow the same path: parseOK reads text, helpers such as yamlMapSetScalar or
 * yamlMapRemove change the tree, and render writes it for a byte-for-byte comparison. rewrite
 * chains the reading and writing steps. A failed read or write records a test failure but still
 * returns an empty document or string, so one bad case does not stop the rest of a test.
 */
#include "formats/yaml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvel {
namespace {

// The value node under `key` as the document holds it: an alias stays an alias
// (yamlMapNode looks through it).
YamlNodePtr rawValue(const YamlNodePtr& map, std::string_view key) {
  // Content holds key and value alternately, so keys sit at even indexes. The `i + 1` bound skips
  // a trailing key that has no value, and the first matching key wins. Only the key node's text is
  // compared, with no lookup through aliases.
  for (std::size_t i = 0; i + 1 < map->content.size(); i += 2)
    if (map->content[i]->text == key) return map->content[i + 1];
  return nullptr;
}

// On failure the reader's error and the input text go into the test log. The fallback is an empty
// document, so rootOf and the helpers called afterwards get a node rather than null.
YamlNodePtr parseOK(const std::string& text) {
  auto doc = parseYAML(text);
  EXPECT_TRUE(doc.ok()) << (doc.ok() ? "" : doc.errorText()) << "\n" << text;
  return doc.ok() ? *doc : newYamlDocument(nullptr);
}

// Like parseOK, this records the writer's error and returns an empty string, so the expected-text
// comparison that follows fails too.
std::string render(const YamlNodePtr& node) {
  auto text = renderYAML(*node);
  EXPECT_TRUE(text.ok()) << (text.ok() ? "" : text.errorText());
  return text.ok() ? *text : std::string();
}

// Parsing and writing again gives the writer's form of the text.
std::string rewrite(const std::string& text) { return render(parseOK(text)); }

// ---- reading ----

TEST(YamlRead, ScalarStylesTextsAndTags) {
  struct Case {
    std::string yaml;
    YamlStyle style;
    std::string text;
    std::string tag;
  };
  // Each document maps the key v to one scalar, and text is the value after escapes, folding and
  // chomping. For example, "|2" fixes the indentation at two, so a content line with three spaces
  // keeps one leading space. The expected tag is stored in its short form: the verbatim core tag
  // becomes "!!int" and the %TAG handle is expanded. A '#' only starts a comment after white
  // space, so "a#b" stays whole while " # c" is dropped.
  const std::vector<Case> cases = {
      {"v: plain text here\n", YamlStyle::Plain, "plain text here", ""},
      {"v: 'it''s'\n", YamlStyle::SingleQuoted, "it's", ""},
      {"v: \"tab\\there \\u00e9 \\x41 \\\"q\\\"\"\n", YamlStyle::DoubleQuoted, "tab\there \xC3\xA9 A \"q\"", ""},
      {"v: \"folded\n  line\n\n  next\"\n", YamlStyle::DoubleQuoted, "folded line\nnext", ""},
      {"v: |\n  a\n   b\n\n", YamlStyle::Literal, "a\n b\n", ""},
      {"v: |-\n  a\n", YamlStyle::Literal, "a", ""},
      {"v: |+\n  a\n\n", YamlStyle::Literal, "a\n\n", ""},
      {"v: >\n  a\n  b\n\n  c\n", YamlStyle::Folded, "a b\nc\n", ""},
      {"v: |2\n   indented\n", YamlStyle::Literal, " indented\n", ""},
      {"v: multi\n  line plain\n", YamlStyle::Plain, "multi line plain", ""},
      {"v: !!str 12\n", YamlStyle::Plain, "12", "!!str"},
      {"v: !<tag:yaml.org,2002:int> 7\n", YamlStyle::Plain, "7", "!!int"},
      {"%TAG !e! tag:example.com,2000:\n---\nv: !e!point%21 x\n", YamlStyle::Plain, "x", "tag:example.com,2000:point!"},
      {"v: !local x\n", YamlStyle::Plain, "x", "!local"},
      {"v: 中文：值\n", YamlStyle::Plain, "中文：值", ""},
      {"v: a#b\n", YamlStyle::Plain, "a#b", ""},
      {"v: http://x:8080/p # c\n", YamlStyle::Plain, "http://x:8080/p", ""},
  };
  for (const Case& c : cases) {
    // yamlMapNode looks through aliases and returns null for a missing key, which the ASSERT
    // catches before the node is dereferenced.
    YamlNodePtr v = yamlMapNode(rootOf(parseOK(c.yaml)), "v");
    ASSERT_TRUE(v) << c.yaml;
    EXPECT_EQ(v->kind, YamlKind::Scalar) << c.yaml;
    EXPECT_EQ(v->style, c.style) << c.yaml;
    EXPECT_EQ(v->text, c.text) << c.yaml;
    EXPECT_EQ(v->tag, c.tag) << c.yaml;
  }
}

TEST(YamlRead, CollectionsAnchorsAliasesAndPositions) {
  YamlNodePtr doc = parseOK(
      "base: &b {x: 1, y: [2, 3]}\n"
      "list:\n"
      "- one\n"
      "- k: v\n"
      "  k2: v2\n"
      "copy: *b\n");
  YamlNodePtr root = rootOf(doc);
  ASSERT_EQ(root->kind, YamlKind::Mapping);
  // Six entries means three key/value pairs, because mapping content is flat.
  ASSERT_EQ(root->content.size(), 6u);
  YamlNodePtr base = yamlMapNode(root, "base");
  EXPECT_EQ(base->style, YamlStyle::Flow);
  EXPECT_EQ(base->anchor, "b");
  EXPECT_EQ(yamlMapNode(base, "y")->content.size(), 2u);
  YamlNodePtr list = yamlMapNode(root, "list");
  ASSERT_EQ(list->kind, YamlKind::Sequence);
  ASSERT_EQ(list->content.size(), 2u);
  EXPECT_EQ(yamlMapGet(list->content[1], "k2"), "v2");
  YamlNodePtr copy = rawValue(root, "copy");
  EXPECT_EQ(copy->kind, YamlKind::Alias);
  EXPECT_EQ(copy->text, "b");
  // The alias must point to the very node that carries the anchor (pointer equality), not to a
  // copy.
  EXPECT_EQ(copy->aliasTarget, base);
  // Lines and columns are 1-based: "  k2: v2" is the fifth line, and its key starts at column 3.
  EXPECT_EQ(list->content[1]->content[2]->line, 5);  // k2
  EXPECT_EQ(list->content[1]->content[2]->column, 3);

  // Nodes kept from a document stay whole once the document and the reader are gone.
  doc.reset();
  root.reset();
  auto other = parseYAML("base: [9]\n");
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(yamlMapGet(list->content[1], "k"), "v");
  EXPECT_EQ(yamlDeref(copy), base);
  EXPECT_EQ(yamlMapNode(base, "y")->content[1]->text, "3");
}

TEST(YamlRead, DocumentsAndEmptyInput) {
  auto docs = parseYAMLStream("%YAML 1.2\n---\na: 1\n...\n---\n- b\n");
  ASSERT_TRUE(docs.ok()) << docs.errorText();
  ASSERT_EQ(docs->size(), 2u);
  // The "---" and "..." markers are recorded on each document, which lets a writer of the stream
  // keep them.
  EXPECT_TRUE((*docs)[0]->explicitStart);
  EXPECT_TRUE((*docs)[0]->explicitEnd);
  EXPECT_EQ(rootOf((*docs)[1])->kind, YamlKind::Sequence);
  // parseYAML gives the first document.
  EXPECT_EQ(yamlMapGet(rootOf(parseOK("a: 1\n---\na: 2\n")), "a"), "1");

  // Every text without content yields a Document with empty content. For such a document, rootOf
  // returns the document itself.
  for (const std::string text : {"", "\n\n", "# only a comment\n", "---\n", "--- # c\n...\n"}) {
    YamlNodePtr doc = parseOK(text);
    EXPECT_EQ(doc->kind, YamlKind::Document) << text;
    EXPECT_TRUE(doc->content.empty()) << text;
    EXPECT_EQ(rootOf(doc), doc) << text;
  }
  // Comments of a text without a document survive a rewrite.
  EXPECT_EQ(rewrite("# one\n\n  # two\n"), "# one\n# two\n");
}

// A flow collection whose closing bracket stands at the indentation of its key is
// common in real files, and libyaml and the npm yaml package read it.
TEST(YamlRead, FlowCollectionClosedAtTheParentsIndentation) {
  struct Case {
    std::string yaml;
    std::string key;
    std::size_t items;
  };
  // items counts content entries, so a mapping with two pairs counts 4. Under "outer" the checked
  // node is the parent mapping, which holds key and after in the third case and only key in the
  // fourth.
  const std::vector<Case> cases = {
      {"key: [a,\n  b\n]\nnext: 1\n", "key", 2},
      {"key: [\n  a,\n  b,\n]\n", "key", 2},
      {"outer:\n  key: {x: 1,\n    y: 2\n  }\n  after: 2\n", "outer", 4},
      {"outer:\n  key: [a,\n    b\n]\n", "outer", 2},
  };
  for (const Case& c : cases) {
    YamlNodePtr root = rootOf(parseOK(c.yaml));
    YamlNodePtr node = yamlMapNode(root, c.key);
    ASSERT_TRUE(node) << c.yaml;
    EXPECT_EQ(node->content.size(), c.items) << c.yaml;
  }
  // The flow sequence that spans lines is written back on one line in the writer's spacing.
  EXPECT_EQ(rewrite("key: [a,\n  b\n]\nnext: 1\n"), "key: [a, b]\nnext: 1\n");
  // Only the closing bracket may stand there; an entry may not.
  EXPECT_FALSE(parseYAML("key: [a,\nb]\n").ok());
  EXPECT_FALSE(parseYAML("outer:\n  key: [a,\n  b]\n").ok());
}

TEST(YamlRead, ErrorsNameLineAndColumn) {
  struct Case {
    std::string yaml;
    std::string where;
  };
  const std::vector<Case> cases = {
      {"a: 1\nb: [1, 2\n", "第 3 行第 1 列"},          // unclosed flow sequence
      {"a: 1\n  b: 2\n", "第 2 行第 4 列"},            // value where none may be
      {"key: \"open\n", "第 1 行第 6 列"},             // unclosed quote
      {"a: *nowhere\n", "第 1 行第 4 列"},             // unknown anchor
      {"a:\n\t- b\n", "第 2 行第 2 列"},               // tab as indentation
      {"a: 1\na: 2\n- x\n", "第 3 行第 1 列"},         // sequence entry inside a mapping
      {"a: !e!x y\n", "第 1 行第 4 列"},               // undeclared tag handle
      {"v: \"bad \\q\"\n", "第 1 行第 9 列"},          // invalid escape
      {"a: 1\n---\nb: 2\n%YAML 1.2\n---\n", "第 4 行第 1 列"},  // directive without "..."
      {"ok: \xC3\x28\n", "第 1 行第 5 列"},            // invalid UTF-8
      // Columns count characters and "\r\n" is one line break, past runs of plain text.
      {"名字: 中转站\r\nlonger-key: a value of some length\x7F\n", "第 2 行第 35 列"},
      {"a: [中文, 名字]\nb: 中文 c: d\n", "第 2 行第 8 列"},
  };
  for (const Case& c : cases) {
    auto doc = parseYAML(c.yaml);
    ASSERT_FALSE(doc.ok()) << c.yaml;
    // `rfind(x, 0) == 0` tests that the message starts with the position followed by a full-width
    // colon, not merely that it contains it.
    EXPECT_EQ(doc.errorText().rfind(c.where + "：", 0), 0u) << c.yaml << " -> " << doc.errorText();
  }
}

// ---- hostile input: an error or a bounded result, fast ----

TEST(YamlRead, HostileInputIsBounded) {
  // The 200000 nested brackets must be refused through the nesting limit. The out parameter
  // reports that the refusal was a limit and not invalid text.
  std::string deepFlow(200000, '[');
  bool deepLimit = false;
  auto r1 = parseYAML(deepFlow + std::string(200000, ']'), &deepLimit);
  ASSERT_FALSE(r1.ok());
  EXPECT_TRUE(deepLimit);
  EXPECT_NE(r1.errorText().find("嵌套层数过深"), std::string::npos) << r1.errorText();

  std::string deepBlock;
  // Line i is indented i spaces, so each of the 1000 keys opens one level deeper than the last.
  for (int i = 0; i < 1000; ++i) deepBlock += std::string(static_cast<std::size_t>(i), ' ') + "k:\n";
  auto r2 = parseYAML(deepBlock);
  ASSERT_FALSE(r2.ok());
  EXPECT_NE(r2.errorText().find("嵌套层数过深"), std::string::npos) << r2.errorText();

  std::string dashes;
  // The 100000 "- " pairs on one line each open a nested sequence, which tests block depth along
  // one line.
  for (int i = 0; i < 100000; ++i) dashes += "- ";
  EXPECT_FALSE(parseYAML(dashes + "x\n").ok());

  // Billion laughs: nine levels of ten aliases each.
  std::string bomb = "a: &a [\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\"]\n";
  for (char c = 'b'; c <= 'i'; ++c) {
    std::string prev(1, static_cast<char>(c - 1));
    bomb += std::string(1, c) + ": &" + c + " [";
    for (int k = 0; k < 9; ++k) bomb += (k ? ",*" : "*") + prev;
    bomb += "]\n";
  }
  auto r3 = parseYAML(bomb);
  ASSERT_FALSE(r3.ok());
  EXPECT_NE(r3.errorText().find("别名"), std::string::npos) << r3.errorText();
  // A few aliases of a small anchor are fine.
  EXPECT_TRUE(parseYAML("a: &a [1, 2]\nb: [*a, *a, *a]\n").ok());

  // A megabyte of tiny nodes is a valid file and is read; millions of comment lines
  // are refused before memory runs away, as a limit, not as invalid text.
  std::string dense;
  while (dense.size() < 1024 * 1024) dense += "a: b\n";
  auto r6 = parseYAML(dense);
  ASSERT_TRUE(r6.ok()) << r6.errorText();
  // Each "a: b\n" is 5 bytes and two nodes. The loop stops at 1048580 bytes, the first multiple of
  // 5 past 1 MiB, giving 419432 entries. The repeated key a is accepted.
  EXPECT_EQ(rootOf(*r6)->content.size(), 2 * dense.size() / 5);
  std::string comments;
  while (comments.size() < 5 * 1024 * 1024) comments += "#\n";
  bool limit = false;
  auto r8 = parseYAML(comments, &limit);
  ASSERT_FALSE(r8.ok());
  EXPECT_NE(r8.errorText().find("过多"), std::string::npos) << r8.errorText();
  EXPECT_TRUE(limit);
  // The same flag is passed again after it was set, so this check shows the reader writes false on
  // a plain syntax error.
  EXPECT_FALSE((parseYAML("a: [\n", &limit).ok()));
  EXPECT_FALSE(limit) << "invalid text is not a limit";
  // Empty lines count once per run.
  auto r7 = parseYAML("a: 1\n" + std::string(3 * 1024 * 1024, '\n') + "b: 2\n");
  ASSERT_TRUE(r7.ok()) << r7.errorText();
  EXPECT_TRUE(rootOf(*r7)->content[2]->blankLineBefore);  // the key b

  // A 10 MB scalar, plain and double-quoted: read in full.
  std::string big(10 * 1024 * 1024, 'x');
  auto r4 = parseYAML("k: " + big + "\n");
  ASSERT_TRUE(r4.ok()) << r4.errorText();
  EXPECT_EQ(yamlMapGet(rootOf(*r4), "k").size(), big.size());
  auto r5 = parseYAML("k: \"" + big + "\"\n");
  ASSERT_TRUE(r5.ok()) << r5.errorText();
  EXPECT_EQ(yamlMapGet(rootOf(*r5), "k").size(), big.size());
  auto w5 = renderYAML(**r5);
  ASSERT_TRUE(w5.ok());
  EXPECT_EQ(w5->size(), big.size() + 6);  // k: "…"\n

  // Invalid UTF-8: a stray continuation byte, an overlong form, an encoded surrogate,
  // a truncated sequence; and a control character.
  for (const std::string bad : {"a: \x80\n", "a: \xC0\xAF\n", "a: \xED\xA0\x80\n", "a: \xE4\xB8\n", "a: \x01\n"}) {
    auto r = parseYAML(bad);
    EXPECT_FALSE(r.ok()) << bad;
  }
}

// ---- writing ----

TEST(YamlWrite, OutputConvention) {
  struct Case {
    const char* name;
    std::string yaml;
    std::string written;
  };
  // Several expected forms change the input. The tag of "!!str 5" is dropped because quoting alone
  // keeps it a string. Plain or single-quoted text that spans lines is written in a form that
  // keeps its line feed. A top-level "|1" counts from indentation -1 and is written as "|3" at two
  // spaces of indentation.
  const std::vector<Case> cases = {
      {"sequence under a key is indented two spaces", "a:\n- 1\n- 2\n", "a:\n  - 1\n  - 2\n"},
      {"mapping in a sequence starts on the dash's line", "-\n    x: 1\n    y: 2\n", "- x: 1\n  y: 2\n"},
      {"nested sequences", "- - a\n  - b\n", "- - a\n  - b\n"},
      {"four-space input becomes two", "a:\n    b:\n        c: d\n", "a:\n  b:\n    c: d\n"},
      {"no line wrapping", "k: " + std::string(300, 'w') + " " + std::string(300, 'v') + "\n",
       "k: " + std::string(300, 'w') + " " + std::string(300, 'v') + "\n"},
      {"UTF-8 as it is", "名字: \"Orvel · 中转站\"\n", "名字: \"Orvel · 中转站\"\n"},
      {"quotes inside single quotes doubled", "a: 'it''s ''x'''\n", "a: 'it''s ''x'''\n"},
      {"quoted and block styles kept", "a: 'x'\nb: \"y\"\nc: |\n  z\nd: >-\n  w\n",
       "a: 'x'\nb: \"y\"\nc: |\n  z\nd: >-\n  w\n"},
      {"empty collections", "a: {}\nb: []\nc: !!set {}\n", "a: {}\nb: []\nc: !!set {}\n"},
      {"flow collections stay on one line", "a: [1, {b: c}]\n", "a: [1, {b: c}]\n"},
      {"document markers dropped, final line feed added", "--- \nk: v\n...", "k: v\n"},
      {"null value", "a:\nb: ~\n", "a:\nb: ~\n"},
      {"anchors, tags and aliases", "a: &x !!str 5\nb: *x\nc: !custom v\n", "a: &x \"5\"\nb: *x\nc: !custom v\n"},
      {"complex key", "? [a, b]\n: c\n", "? [a, b]\n: c\n"},
      {"alias as key", "a: &k key\n*k : v\n", "a: &k key\n*k : v\n"},
      {"root scalar", "just text\n", "just text\n"},
      {"multi-line plain text becomes a literal block", "k: a\n\n  b\n", "k: |-\n  a\n  b\n"},
      {"single-quoted text with a line feed becomes double-quoted", "k: 'a\n\n  b'\n", "k: \"a\\nb\"\n"},
      {"literal whose first line starts with a blank gets an indentation indicator", "k: |2\n    x\n  y\n",
       "k: |2\n    x\n  y\n"},
      {"keep chomping", "k: |+\n  x\n\n\nn: 1\n", "k: |+\n  x\n\n\nn: 1\n"},
      {"indentation indicator at the top level counts from -1", "--- |1\n  x\n", "|3\n    x\n"},
      // libyaml-based readers refuse a tab where they look for the indentation.
      {"kept literal style, tab first", "k: |2\n  \tx\n  y\n", "k: |2\n  \tx\n  y\n"},
      {"kept folded style, tab first", "k: >2\n  \tx\n", "k: >2\n  \tx\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(rewrite(c.yaml), c.written) << c.name;
}

TEST(YamlWrite, ScalarQuotingOfNewNodes) {
  struct Case {
    std::string text;
    std::string tag;
    std::string written;  // the value as it follows "k: "
  };
  // With "!!str", text that a plain reading would type otherwise is double-quoted: numbers,
  // booleans including "yes", nulls, dates, ".inf", or text starting like YAML syntax or with a
  // blank. Control bytes are escaped. For typed tags, text that matches the type is written plain;
  // otherwise the tag stays, for example "!!int abc".
  const std::vector<Case> cases = {
      {"hello", "!!str", "hello"},
      {"1.0", "!!str", "\"1.0\""},
      {"42", "!!str", "\"42\""},
      {"true", "!!str", "\"true\""},
      {"yes", "!!str", "\"yes\""},
      {"null", "!!str", "\"null\""},
      {"~", "!!str", "\"~\""},
      {"2024-01-02", "!!str", "\"2024-01-02\""},
      {"0x1F", "!!str", "\"0x1F\""},
      {".inf", "!!str", "\".inf\""},
      {"", "!!str", "\"\""},
      {"a: b", "!!str", "\"a: b\""},
      {"x #y", "!!str", "\"x #y\""},
      {"- item", "!!str", "\"- item\""},
      {"*star", "!!str", "\"*star\""},
      {"---x", "!!str", "\"---x\""},  // would start a document
      {"...x", "!!str", "\"...x\""},
      {"--x", "!!str", "--x"},
      {" lead", "!!str", "\" lead\""},
      {"sk-abc_123", "!!str", "sk-abc_123"},
      {"https://relay.example.com/v1", "!!str", "https://relay.example.com/v1"},
      {"Orvel · 中转站", "!!str", "Orvel · 中转站"},
      {"bell\a", "!!str", "\"bell\\a\""},
      {"del\x7F", "!!str", "\"del\\x7F\""},  // the first byte past printable ASCII
      {"1", "!!int", "1"},
      {"-7", "!!int", "-7"},
      {"abc", "!!int", "!!int abc"},
      {"1.5", "!!float", "1.5"},
      {"1", "!!float", "!!float 1"},
      {"true", "!!bool", "true"},
      {"null", "!!null", "null"},
      // The type of a plain text follows from its first character on.
      {"nullable", "!!str", "nullable"},
      {"~x", "!!str", "~x"},
      {"FALSE", "!!str", "\"FALSE\""},
      {"+.5", "!!str", "\"+.5\""},
      {"NULL", "!!null", "NULL"},
      {"nullable", "!!null", "!!null nullable"},
      {"Trueish", "!!bool", "!!bool Trueish"},
      {"x", "", "x"},
  };
  for (const Case& c : cases) {
    YamlNodePtr map = newYamlMapping();
    yamlMapSetNode(*map, "k", newYamlScalar(c.text, c.tag));
    EXPECT_EQ(render(map), "k: " + c.written + "\n") << c.text << " " << c.tag;
    // What is written reads back as the same text.
    EXPECT_EQ(yamlMapGet(rootOf(parseOK(render(map))), "k"), c.text) << c.text;
  }
  // A text with a line feed and no style is a literal block; one whose first line
  // starts with white space says how deep its indentation is (libyaml-based readers
  // refuse a tab where they look for it).
  YamlNodePtr map = newYamlMapping();
  // A line feed and no chosen style give a literal block. Text whose first line starts with a
  // space or tab adds the indicator 2, because the indentation can't be inferred from that line.
  yamlMapSetScalar(*map, "script", "line one\nline two\n");
  yamlMapSetScalar(*map, "tabbed", "\tx\ny\n");
  yamlMapSetScalar(*map, "spaced", " x\ny\n");
  EXPECT_EQ(render(map), "script: |\n  line one\n  line two\ntabbed: |2\n  \tx\n  y\nspaced: |2\n   x\n  y\n");
  EXPECT_EQ(yamlMapGet(rootOf(parseOK(render(map))), "tabbed"), "\tx\ny\n");
}

TEST(YamlWrite, WriterErrors) {
  // The 0xFF byte can't be written as UTF-8, and the error message must say so.
  YamlNodePtr map = newYamlMapping();
  yamlMapSetScalar(*map, "k", "bad \xFF byte");
  auto r = renderYAML(*map);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.errorText().find("UTF-8"), std::string::npos);

  // A mapping with an odd number of content entries has a key without a value, so the writer
  // refuses it.
  YamlNodePtr odd = newYamlMapping();
  odd->content.push_back(newYamlScalar("lonely"));
  EXPECT_FALSE(renderYAML(*odd).ok());

  // An anchor name containing a space can't be written, so the writer fails instead of producing
  // unreadable text.
  YamlNodePtr anchored = newYamlScalar("v");
  anchored->anchor = "has space";
  EXPECT_FALSE(renderYAML(*anchored).ok());
}

TEST(YamlWrite, AliasesNeverDangle) {
  // The anchored value is removed: its first alias takes its place, later ones stay.
  YamlNodePtr root = rootOf(parseOK("defaults: &d {timeout: 30}\na: *d\nb: *d\n"));
  yamlMapRemove(*root, "defaults");
  // The first alias receives the anchor and the full flow mapping, and the second stays an alias
  // to it.
  EXPECT_EQ(render(root), "a: &d {timeout: 30}\nb: *d\n");

  // An anchor defined twice: removing the second definition must not hand its alias
  // to the first one.
  root = rootOf(parseOK("a: &x first\nb: &x second\nc: *x\nd: *x\n"));
  yamlMapRemove(*root, "b");
  const std::string written = render(root);
  // Both aliases were bound to the later definition "second". After b goes, c takes "&x second"
  // and d stays "*x", so the rereading confirms d still means "second" while a keeps "first".
  EXPECT_EQ(written, "a: &x first\nc: &x second\nd: *x\n");
  YamlNodePtr again = rootOf(parseOK(written));
  EXPECT_EQ(yamlMapGet(again, "a"), "first");
  ASSERT_EQ(rawValue(again, "d")->kind, YamlKind::Alias);
  EXPECT_EQ(rawValue(again, "d")->aliasTarget->text, "second");
  // Nothing removed: the redefinition stands as it was read.
  EXPECT_EQ(rewrite("a: &x 1\nb: &x 2\nc: *x\n"), "a: &x 1\nb: &x 2\nc: *x\n");

  // The alias no longer has a node to stand for.
  YamlNodePtr map = newYamlMapping();
  // This alias has no aliasTarget, so the writer has no node to write for it. The error must name
  // the alias as "*gone".
  auto alias = std::make_shared<YamlNode>();
  alias->kind = YamlKind::Alias;
  alias->text = "gone";
  yamlMapSetNode(*map, "k", alias);
  auto r = renderYAML(*map);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.errorText().find("*gone"), std::string::npos) << r.errorText();
}

// ---- helpers ----

TEST(YamlHelpers, Lookups) {
  YamlNodePtr doc = parseOK(
      "name: a\n"
      "name: b\n"
      "nested: {x: 1}\n"
      "list:\n"
      "  - id: one\n"
      "    v: 1\n"
      "  - just text\n"
      "  - id: two\n"
      "  - id: two\n"
      "    v: second\n");
  YamlNodePtr root = rootOf(doc);
  // Duplicate keys are kept as read; lookups return the first pair, and yamlMapGet gives an empty
  // string for anything that isn't a scalar or isn't found.
  EXPECT_EQ(yamlMapGet(root, "name"), "a");  // the first pair counts
  EXPECT_EQ(yamlMapGet(root, "nested"), "");  // not a scalar
  EXPECT_EQ(yamlMapGet(root, "missing"), "");
  EXPECT_EQ(yamlMapGet(nullptr, "name"), "");
  EXPECT_EQ(yamlMapGet(yamlMapNode(root, "list"), "id"), "");  // not a mapping
  EXPECT_EQ(yamlMapNode(root, "missing"), nullptr);
  YamlNodePtr list = yamlMapNode(root, "list");
  YamlNodePtr two = yamlSeqEntryByID(list, "two");
  ASSERT_TRUE(two);
  // The search for "two" matches the third entry, content[2]: the plain text at content[1] is
  // passed over, and the later duplicate is never reached.
  EXPECT_EQ(two, list->content[2]);  // the first match
  EXPECT_EQ(yamlSeqEntryByID(list, "three"), nullptr);
  EXPECT_EQ(yamlSeqEntryByID(root, "one"), nullptr);  // not a sequence
  EXPECT_EQ(yamlSeqEntryByID(nullptr, "one"), nullptr);
  EXPECT_EQ(rootOf(root), root);
}

TEST(YamlHelpers, MapAndSeqFindReplaceOrAppend) {
  YamlNodePtr root = rootOf(parseOK(
      "# about model\n"
      "model: gpt-4o # old\n"
      "keep: {a: 1}\n"
      "tools: [x]\n"
      "empty: []\n"));
  // Replacing the scalar drops the value's trailing "# old" comment, as the rendered text shows,
  // while "# about model" above the key stays.
  YamlNodePtr model = yamlMapMap(*root, "model");  // a text becomes an empty mapping
  ASSERT_EQ(model->kind, YamlKind::Mapping);
  EXPECT_TRUE(model->content.empty());
  yamlMapSetScalar(*model, "default", "m1");
  EXPECT_EQ(yamlMapMap(*root, "keep"), yamlMapNode(root, "keep"));  // found in place
  YamlNodePtr tools = yamlMapSeq(*root, "tools");
  EXPECT_EQ(tools->content.size(), 1u);
  // A key that is missing is appended at the end of the mapping with a new empty sequence.
  YamlNodePtr added = yamlMapSeq(*root, "added");
  added->content.push_back(newYamlScalar("z"));
  yamlMapSeq(*root, "empty")->content.push_back(newYamlScalar("filled"));  // "[]" once filled is a block
  EXPECT_EQ(render(root),
            "# about model\n"
            "model:\n"
            "  default: m1\n"
            "keep: {a: 1}\n"
            "tools: [x]\n"
            "empty:\n"
            "  - filled\n"
            "added:\n"
            "  - z\n");
}

TEST(YamlHelpers, SetScalarIntNodeAndRemove) {
  YamlNodePtr root = rootOf(parseOK(
      "quoted: 'old'\n"
      "dup: first\n"
      "other: 1\n"
      "dup: second\n"
      "tagged: !!int 3\n"));
  // The render below shows the rules in effect. An existing value keeps its quoting style. "1.0"
  // is quoted so it stays text. The !!int tag is dropped and "4" is quoted as a string. Values are
  // replaced in place. Removing a duplicate key takes only the first pair, removing a missing key
  // does nothing, and new keys follow in call order.
  yamlMapSetScalar(*root, "quoted", "new");     // stays single-quoted
  yamlMapSetScalar(*root, "version", "1.0");    // new key: double quotes
  yamlMapSetScalar(*root, "greeting", "hello"); // new key: plain
  yamlMapSetScalar(*root, "tagged", "4");       // becomes a text
  yamlMapSetInt(*root, "count", 1);
  yamlMapSetInt(*root, "other", 250000);
  yamlMapRemove(*root, "dup");                   // only the first pair goes
  yamlMapRemove(*root, "absent");
  yamlMapSetNode(*root, "list", newYamlSequence());
  EXPECT_EQ(render(root),
            "quoted: 'new'\n"
            "other: 250000\n"
            "dup: second\n"
            "tagged: \"4\"\n"
            "version: \"1.0\"\n"
            "greeting: hello\n"
            "count: 1\n"
            "list: []\n");
}

TEST(YamlHelpers, SetScalarKeepsCommentsOfTheValue) {
  YamlNodePtr root = rootOf(parseOK("# head\nkey: old # why\nnext: 1\n"));
  // The value's trailing comment stays attached to the key when the value is replaced, unlike the
  // mapping replacement in the test above.
  yamlMapSetScalar(*root, "key", "new value");
  EXPECT_EQ(render(root), "# head\nkey: new value # why\nnext: 1\n");
}

TEST(YamlEncode, KeyOrder) {
  // The pairs show the expected order. Digit runs compare by number (9 before 10), and with equal
  // numbers the one with fewer leading zeros comes first. A prefix sorts first, 'A' precedes 'a',
  // digits precede letters, '_' precedes 'a', and '.' precedes a digit.
  const std::vector<std::pair<std::string, std::string>> before = {
      {"model9", "model10"}, {"a", "b"},     {"a", "a_b"},       {"A", "a"},         {"api", "apiKeyEnv"},
      {"ab1", "ab01"},       {"a1b", "a01b"}, {"a1", "a1b"},     {"x_y", "xa"},      {"1", "a"},
      {"a9z", "a10"},        {"v1.9", "v1.10"}, {"a.1", "a1"},   {"file2", "file02"},
  };
  for (const auto& [x, y] : before) {
    EXPECT_TRUE(yamlKeyLess(x, y)) << x << " < " << y;
    EXPECT_FALSE(yamlKeyLess(y, x)) << x << " < " << y;
  }
  EXPECT_FALSE(yamlKeyLess("same", "same"));

  // Keys are sorted with yamlKeyLess at every level, so in compat the key a precedes z, and model9
  // precedes model10.
  auto node = encodeYAML(Json::parse(R"({"model10": 1, "model9": 2, "baseURL": "u", "api": "x",
                                        "apiKeyEnv": "K", "displayName": "Orvel", "compat": {"z": true, "a": null}})"));
  ASSERT_TRUE(node.ok());
  EXPECT_EQ(render(*node),
            "api: x\n"
            "apiKeyEnv: K\n"
            "baseURL: u\n"
            "compat:\n"
            "  a: null\n"
            "  z: true\n"
            "displayName: Orvel\n"
            "model9: 2\n"
            "model10: 1\n");
}

TEST(YamlEncode, ValuesAndTheirTags) {
  // JSON strings get "!!str", so "1.0" and "" are quoted. The double 2.0 keeps its ".0" and stays
  // a float. A string ending without a line feed becomes a literal with "|-". The key "n" is
  // quoted.
  auto node = encodeYAML(Json::parse(R"({"s": "1.0", "i": 128000, "f": 0.25, "g": 2.0, "b": false,
                                        "n": null, "l": ["a", 1, [], {}], "e": "", "m": "a\nb"})"));
  ASSERT_TRUE(node.ok());
  EXPECT_EQ((*node)->kind, YamlKind::Mapping);
  EXPECT_EQ(yamlMapNode(*node, "s")->tag, "!!str");
  EXPECT_EQ(yamlMapNode(*node, "i")->tag, "!!int");
  EXPECT_EQ(render(*node),
            "b: false\n"
            "e: \"\"\n"
            "f: 0.25\n"
            "g: 2.0\n"
            "i: 128000\n"
            "l:\n"
            "  - a\n"
            "  - 1\n"
            "  - []\n"
            "  - {}\n"
            "m: |-\n"
            "  a\n"
            "  b\n"
            "\"n\": null\n"  // "n" is a boolean to YAML 1.1 readers
            "s: \"1.0\"\n");
  auto scalar = encodeYAML(Json("text"));
  ASSERT_TRUE(scalar.ok());
  EXPECT_EQ((*scalar)->kind, YamlKind::Scalar);
  // Invalid UTF-8 is refused when the JSON is encoded, before any writing.
  EXPECT_FALSE(encodeYAML(Json("bad \xFF")).ok());
}

// ---- round trips of configuration files ----

// A file of several documents is written back whole; the edit goes to the first
// document that has content.
TEST(YamlRoundTrip, EveryDocumentOfTheFileIsKept) {
  struct Case {
    const char* name;
    std::string yaml;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"two documents", "a: 1\n---\nb: 2\n", "a: 1\nk: v\n---\nb: 2\n"},
      {"empty first document", "---\n---\na: 1\n---\nc: 3\n", "---\n---\na: 1\nk: v\n---\nc: 3\n"},
      // A comment on a marker line comes out on the line below it.
      {"empty first document with an end marker", "--- # c\n...\n---\na: 1\n", "---\n# c\n---\na: 1\nk: v\n"},
      {"three documents, markers and comments", "# one\nx: 1\n...\n--- # two\n- y\n---\nz: 3 # three\n",
       "# one\nx: 1\nk: v\n---\n# two\n- y\n---\nz: 3 # three\n"},
  };
  for (const Case& c : cases) {
    // rootOf gives the root of the first document that has content, so "k: v" lands there.
    // Rendering the document node writes the whole stream.
    YamlNodePtr doc = parseOK(c.yaml);
    YamlNodePtr root = rootOf(doc);
    ASSERT_EQ(root->kind, YamlKind::Mapping) << c.name;
    yamlMapSetScalar(*root, "k", "v");
    const std::string written = render(doc);
    EXPECT_EQ(written, c.written) << c.name;
    auto before = parseYAMLStream(c.yaml);
    auto after = parseYAMLStream(written);
    ASSERT_TRUE(before.ok() && after.ok()) << c.name;
    // Equal document counts before and after show no document was merged or lost in writing.
    EXPECT_EQ(after->size(), before->size()) << c.name;
  }
}

TEST(YamlRoundTrip, HandEditedConfigKeepsCommentsAndLayout) {
  const std::string original =
      "# Hermes Agent configuration\n"
      "# (edited by hand)\n"
      "\n"
      "model:\n"
      "  default: gpt-4o   # the model used by default\n"
      "  provider: openrouter\n"
      "\n"
      "# Providers below\n"
      "custom_providers:\n"
      "  - name: local\n"
      "    base_url: 'http://localhost:8080/v1'\n"
      "    api_key: \"sk-local\"\n"
      "    models:\n"
      "      - a\n"
      "      - b\n"
      "    # end of local\n"
      "  - name: other   # another\n"
      "    base_url: http://x\n"
      "\n"
      "terminal:\n"
      "  env: &env\n"
      "    A: 1\n"
      "  env2: *env\n"
      "  script: |\n"
      "    echo hi\n"
      "    echo there\n"
      "\n"
      "# trailing notes\n";
  YamlNodePtr doc = parseOK(original);
  YamlNodePtr model = yamlMapMap(*rootOf(doc), "model");
  // Only provider changes. The render differs from the original solely where comments after values
  // had extra spaces, which the writer reduces to one.
  yamlMapSetScalar(*model, "provider", "orvel");
  // Every other line comes out as the writer writes it: comments in place, one blank
  // before a trailing comment, quoting kept.
  EXPECT_EQ(render(doc),
            "# Hermes Agent configuration\n"
            "# (edited by hand)\n"
            "\n"
            "model:\n"
            "  default: gpt-4o # the model used by default\n"
            "  provider: orvel\n"
            "\n"
            "# Providers below\n"
            "custom_providers:\n"
            "  - name: local\n"
            "    base_url: 'http://localhost:8080/v1'\n"
            "    api_key: \"sk-local\"\n"
            "    models:\n"
            "      - a\n"
            "      - b\n"
            "    # end of local\n"
            "  - name: other # another\n"
            "    base_url: http://x\n"
            "\n"
            "terminal:\n"
            "  env: &env\n"
            "    A: 1\n"
            "  env2: *env\n"
            "  script: |\n"
            "    echo hi\n"
            "    echo there\n"
            "\n"
            "# trailing notes\n");
}

TEST(YamlRoundTrip, CommentPlacesSurviveEditsAndRewrites) {
  const std::string text =
      "- id: llm-pi-ai   # plugin\n"
      "  config:   # cfg\n"
      "    providers:\n"
      "      # the providers\n"
      "      openai: {api: x}\n"
      "      orvel:\n"
      "        api: old\n"
      "        models: [a, b]  # list\n"
      "    # after providers\n"
      "  # after config\n"
      "\n"
      "# about the agent\n"
      "- id: agent-default-model\n"
      "  config:\n"
      "    provider: orvel\n"
      "    reasoningEffort: high\n"
      "# end\n";
  YamlNodePtr doc = parseOK(text);
  YamlNodePtr root = rootOf(doc);
  // The nested helpers walk from the sequence entry whose id matches, through config, to
  // providers. They find these maps in place rather than replacing them.
  YamlNodePtr providers = yamlMapMap(*yamlMapMap(*yamlSeqEntryByID(root, "llm-pi-ai"), "config"), "providers");
  auto profile = encodeYAML(Json::parse(R"({"api": "openai-completions", "baseURL": "https://r/v1"})"));
  ASSERT_TRUE(profile.ok());
  // Replacing orvel's whole value drops its old child comments such as "# list". The comments
  // after the providers and config mappings stay where they were.
  yamlMapSetNode(*providers, "orvel", *profile);
  yamlMapRemove(*yamlMapMap(*yamlSeqEntryByID(root, "agent-default-model"), "config"), "reasoningEffort");
  const std::string expected =
      "- id: llm-pi-ai # plugin\n"
      "  config: # cfg\n"
      "    providers:\n"
      "      # the providers\n"
      "      openai: {api: x}\n"
      "      orvel:\n"
      "        api: openai-completions\n"
      "        baseURL: https://r/v1\n"
      "    # after providers\n"
      "  # after config\n"
      "\n"
      "# about the agent\n"
      "- id: agent-default-model\n"
      "  config:\n"
      "    provider: orvel\n"
      "# end\n";
  EXPECT_EQ(render(doc), expected);
  // Rewriting the writer's own output must give the same text, so a second edit won't reshuffle
  // comments.
  EXPECT_EQ(rewrite(expected), expected);  // the writer's output is stable
}

// Texts already in the writer's form come out unchanged, every comment in its place.
TEST(YamlRoundTrip, CommentsStayWhereTheyWere) {
  // Each text places a comment somewhere different: before a key or an item, at the end of a
  // collection, on a key with a nested value, on a block header, after a flow value, on an empty
  // value, and as head or tail comments separated by blank lines.
  const std::vector<std::string> texts = {
      "a: 1\n# about b\nb: 2\n",
      "outer:\n  x: 1\n  # about y\n  y: 2\n",
      "list:\n  - a\n  # about b\n  - b\n",
      "list:\n  # about first\n  - k: v\n    # about k2\n    k2: v2\n",
      "a:\n  x: 1\n  # end of a, part one\n\n  # part two\nb: 2\n",
      "a:\n  - 1\n  # end of the list\n# about b\nb: 2\n",
      "key: # on the key\n  nested: 1\n",
      "- # on the item\n  a: 1\n",
      "text: | # on the header\n  body\n",
      "- | # on the header\n  body\n",
      "flow: [a, b] # after the flow\n",
      "empty: # on the empty value\nnext: 1\n",
      "# only a head\n\n# and more\n\nkey: v\n\n# at the end\n",
  };
  for (const std::string& t : texts) EXPECT_EQ(rewrite(t), t);
}

}  // namespace
}  // namespace orvel
