#include "api/settings.h"

#include <gtest/gtest.h>

#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "api/handlers.h"
#include "platform/plain_file.h"
#include "platform/platform.h"
#include "store/state.h"
#include "support/scratch.h"

namespace orvel {
namespace {

using testing::IsolatedHome;

Response call(const std::string& method, const std::string& body = "") {
  Request req;
  req.method = method;
  req.path = "/api/settings";
  req.body = body;
  Response res;
  handleSettings(req, res);
  return res;
}

Json replyOf(const Response& res) {
  auto j = parseJSON(res.body);
  return j ? *j : Json();
}

TEST(Base64, StandardAlphabetWithPadding) {
  struct Case {
    std::string plain, encoded;
  } cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
      {std::string("\xfb\xff\xbf\x00", 4), "+/+/AA=="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64Encode(c.plain), c.encoded);
    auto back = base64Decode(c.encoded);
    ASSERT_TRUE(back.ok()) << c.encoded;
    EXPECT_EQ(*back, c.plain);
  }
  for (const char* bad : {"Zg=", "Z===", "Zm9v!A==", "Zm-_"}) EXPECT_FALSE(base64Decode(bad).ok()) << bad;
}

TEST(Settings, FirstStartIsEmpty) {
  IsolatedHome env;
  auto res = call("GET");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(replyOf(res), (Json{{"base", ""}, {"key", ""}}));
}

TEST(Settings, PlainKeyIsReadAndBadFilesGiveEmptyValues) {
  IsolatedHome env;
  struct Case {
    const char* file;
    const char* base;
    const char* key;
  } cases[] = {
      {"{\"base\":\"https://a.example\",\"key\":\"sk-plain\"}", "https://a.example", "sk-plain"},
      // Protected by someone else (or garbage): the base survives, the key does not.
      {"{\"base\":\"https://b.example\",\"keyProtected\":\"AQID\",\"key\":\"sk-plain\"}", "https://b.example", ""},
      {"{\"base\":\"https://c.example\",\"keyProtected\":\"%%%\"}", "https://c.example", ""},
      {"[1]", "", ""},
      {"{\"base\":7}", "", ""},
      {"not json", "", ""},
  };
  for (const auto& c : cases) {
    env.scratch().file("data/settings.json", c.file);
    auto s = loadSettings();
    EXPECT_EQ(s.Base, c.base) << c.file;
    EXPECT_EQ(s.Key, c.key) << c.file;
  }
}

TEST(Settings, PostWithoutKeyKeepsTheFile) {
  IsolatedHome env;
  const std::string before = "{\"base\":\"https://old.example\",\"key\":\"sk-old\"}";
  std::string path = env.scratch().file("data/settings.json", before);
  auto res = call("POST", "{\"base\":\"https://new.example\",\"key\":\"   \"}");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(replyOf(res), (Json{{"ok", true}, {"saved", false}}));
  EXPECT_EQ(*platform::readFile(path), before);
}

TEST(Settings, MethodsAndBadBodies) {
  IsolatedHome env;
  auto put = call("PUT");
  EXPECT_EQ(put.status, 405);
  EXPECT_EQ(put.body, "只支持 GET/POST\n");
  for (const char* body : {"", "[]", "{\"key\":5}", "{oops"}) {
    auto res = call("POST", body);
    EXPECT_EQ(res.status, 400) << body;
    EXPECT_EQ(res.body, "请求体不是合法 JSON\n") << body;
  }
}

TEST(Settings, KeyIsStoredProtectedOrNotAtAll) {
  IsolatedHome env;
  auto res = call("POST", "{\"base\":\"  https://relay.example/// \",\"key\":\"  sk-secret-1  \"}");
  ASSERT_EQ(res.status, 200) << res.body;
  auto text = platform::readFile(settingsPath());
  if (!platform::canProtectSecrets()) {
    EXPECT_EQ(replyOf(res), (Json{{"ok", true}, {"saved", false}}));
    EXPECT_FALSE(text.ok()) << "nothing may be stored without protection";
    return;
  }
  EXPECT_EQ(replyOf(res), (Json{{"ok", true}, {"saved", true}}));
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text->find("sk-secret-1"), std::string::npos) << "the key is never in the clear";
  auto doc = parseJSON(*text);
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ((*doc)["base"], "https://relay.example");
  EXPECT_FALSE(doc->contains("key"));
  EXPECT_TRUE(base64Decode((*doc)["keyProtected"].get<std::string>()).ok());
  EXPECT_NE(text->back(), '\n');
  EXPECT_EQ(replyOf(call("GET")), (Json{{"base", "https://relay.example"}, {"key", "sk-secret-1"}}));
}

#ifndef _WIN32
// settings.json that is a link to another file: read as nothing, and a save replaces
// the link instead of writing through it.
TEST(Settings, ALinkInPlaceOfTheFileIsNeitherReadNorWrittenThrough) {
  IsolatedHome env;
  const std::string outsider = env.scratch().file("elsewhere/other.json", "{\"base\":\"https://x.example\",\"key\":\"sk-other\"}");
  ASSERT_TRUE(platform::makeDirs(dataDir()).ok());
  ASSERT_EQ(::symlink(outsider.c_str(), settingsPath().c_str()), 0);
  EXPECT_EQ(replyOf(call("GET")), (Json{{"base", ""}, {"key", ""}}));
  auto res = call("POST", "{\"base\":\"https://relay.example\",\"key\":\"sk-secret-1\"}");
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(testing::readText(outsider), "{\"base\":\"https://x.example\",\"key\":\"sk-other\"}");
  if (platform::canProtectSecrets()) {
    EXPECT_FALSE(platform::isLink(settingsPath()));
  }
}
#endif

}  // namespace
}  // namespace orvel
