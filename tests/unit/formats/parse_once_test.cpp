#include "formats/parse_once.h"

#include <gtest/gtest.h>

#include <string>

#include "formats/jsonc.h"
#include "formats/toml_values.h"
#include "platform/platform.h"
#include "support/tempdir.h"
#include "writers/yaml_file.h"

namespace orvel {
namespace {

using orvel::testing::TempDir;

// What a reader finds in each format: the value of "a" (a number) or "" when none.
struct Format {
  const char* name;
  const char* file;
  std::string (*text)(int a);
  std::string (*read)(const std::string& path);
};

std::string valueOf(const Json* doc) {
  return doc && doc->is_object() && doc->contains("a") ? (*doc)["a"].dump() : "";
}

const Format kFormats[] = {
    {"JSON", "c.json", [](int a) { return "// mine\n{\"a\": " + std::to_string(a) + "}\n"; },
     [](const std::string& p) { return valueOf(readJSON(p).get()); }},
    {"TOML", "c.toml", [](int a) { return "a = " + std::to_string(a) + "\n"; },
     [](const std::string& p) {
       auto doc = tomlToJSONShared(readText(p));
       return doc ? valueOf(doc->get()) : "";
     }},
    {"YAML", "c.yaml", [](int a) { return "# mine\na: " + std::to_string(a) + "\n"; },
     [](const std::string& p) { return yamlMapGet(yamlReadRoot(readText(p)), "a"); }},
};

// Inside one scope a file rewritten between two reads is read anew: results follow
// the text, never the path.
TEST(ParseOnce, ATextThatChangesIsReadAnew) {
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    TempDir dir;
    const std::string path = dir / f.file;
    ParseOnce once;
    ASSERT_TRUE(platform::writeFileAtomic(path, f.text(1)));
    EXPECT_EQ(f.read(path), "1");
    ASSERT_TRUE(platform::writeFileAtomic(path, f.text(2)));
    EXPECT_EQ(f.read(path), "2");
    ASSERT_TRUE(platform::writeFileAtomic(path, f.text(1)));
    EXPECT_EQ(f.read(path), "1");
  }
}

// The same text read through two paths, or by the check and then a reader, is one
// parse: the readers get the very same object.
TEST(ParseOnce, TheSameTextIsParsedOnceInAScope) {
  TempDir dir;
  const std::string text = "{\"a\": [1, 2, 3]}";
  ASSERT_TRUE(platform::writeFileAtomic(dir / "one.json", text));
  ASSERT_TRUE(platform::writeFileAtomic(dir / "two.json", text));
  {
    ParseOnce once;
    auto checked = parseJSONShared(text);
    ASSERT_TRUE(checked);
    EXPECT_EQ(readJSON(dir / "one.json"), *checked);
    EXPECT_EQ(readJSON(dir / "two.json"), *checked);
  }
  EXPECT_NE(readJSON(dir / "one.json"), readJSON(dir / "one.json")) << "outside a scope every read parses";
}

// A writer edits its own parse: a reader of the same text in the same scope still
// finds the text's values.
TEST(ParseOnce, AWritersEditsNeverReachAReader) {
  const std::string text = "a: 1\n";
  ParseOnce once;
  EXPECT_EQ(yamlMapGet(yamlReadRoot(text), "a"), "1");
  auto doc = yamlDocumentFor(text, YamlKind::Mapping, "bad", "root", "beyond");
  ASSERT_TRUE(doc);
  yamlMapSetScalar(*rootOf(*doc), "a", "2");
  EXPECT_EQ(yamlMapGet(yamlReadRoot(text), "a"), "1");
}

}  // namespace
}  // namespace orvel
