#include <gtest/gtest.h>

#include "catalog/catalog.h"
#include "catalog/fake_station.h"
#include "platform/platform.h"

namespace orvel {
namespace {

using testing::FakeStation;
using testing::reply;
using testing::StationReply;

const std::string kKey = "sk-test-9f8e7d6c5b4a";
const std::string kUnreachable = "连不上中转站：";
const std::string kParseFailed = "模型清单解析失败：";

bool startsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

const char* kCatalogue = R"({
  "object": "list",
  "data": [
    {"id": "gpt-5.1", "object": "model", "owned_by": "openai", "credits": " x1.00 ",
     "landing_rate": "1.25", "type": "text", "supports_tool_call": true,
     "supports_reasoning": true, "only_reasoning": false,
     "reasoning_supported_efforts": ["low", "medium", "high"], "reasoning_default_effort": "medium",
     "supports_images": true, "supports_video": false, "context_length": 400000,
     "max_allowed_size": 272000, "max_output_tokens": 128000, "max_out_available": 0},
    {"id": "", "credits": "x9"},
    {"id": "veo-3", "type": "video", "credits": "x0.80", "landing_rate": "58.1",
     "video_specs": {"durations": [4, 8], "fps": 24}},
    {"id": "deepseek-v3.2", "type": "text", "context_length": 128000, "extra": [1, 2]}
  ]
})";

TEST(CatalogFetch, ReadsTheStationCatalogue) {
  FakeStation station(reply(200, kCatalogue));
  Result<std::vector<catalogItem>> got = fetchModels(station.base() + "/relay", kKey);
  ASSERT_TRUE(got) << got.errorText();

  const auto seen = station.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "/relay/v1/models");
  EXPECT_EQ(seen[0].authorization, "Bearer " + kKey);

  ASSERT_EQ(got->size(), 3u);
  EXPECT_EQ((*got)[0].ID, "gpt-5.1");
  EXPECT_EQ((*got)[0].Credits, "x1.00");
  EXPECT_EQ((*got)[0].MaxOutAvailable, std::optional<std::int64_t>(0));
  EXPECT_EQ((*got)[0].OutCap(), 128000);
  EXPECT_EQ((*got)[1].ID, "veo-3");
  EXPECT_TRUE((*got)[1].IsMedia());
  EXPECT_EQ(*(*got)[1].VideoSpecs, Json::parse(R"({"durations":[4,8],"fps":24})"));
  EXPECT_EQ((*got)[2].ID, "deepseek-v3.2");
  EXPECT_FALSE((*got)[2].SupportsToolCall);
}

TEST(CatalogFetch, StationRepliesThatFail) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string want;        // the whole error text, or
    std::string wantPrefix;  // only its start when the rest is the parser's message
  } cases[] = {
      {"401 two lines", 401, "invalid api key\n{\"error\":\"unauthorized\"}\n",
       "中转站返回 401：invalid api key", ""},
      {"500 one long line", 500, std::string(300, 'e'), "中转站返回 500：" + std::string(200, 'e'), ""},
      {"other 2xx", 203, R"({"data":[{"id":"m1"}]})", R"(中转站返回 203：{"data":[{"id":"m1"}]})", ""},
      {"redirect not taken as success", 302, "", "中转站返回 302：", ""},
      {"empty data", 200, R"({"data":[]})", "中转站模型清单为空", ""},
      {"only empty ids", 200, R"({"data":[{"id":""}]})", "中转站模型清单为空", ""},
      {"context_length as text", 200, R"({"data":[{"id":"m1","context_length":"128k"}]})", "",
       kParseFailed},
      {"fraction in max_output_tokens", 200,
       R"({"data":[{"id":"m1"},{"id":"m2","max_output_tokens":4096.5}]})", "", kParseFailed},
      {"not JSON", 200, "<html>502 Bad Gateway</html>", "", kParseFailed},
  };
  FakeStation station;
  for (const Case& c : cases) {
    station.setReply(reply(c.status, c.body));
    Result<std::vector<catalogItem>> got = fetchModels(station.base(), kKey);
    ASSERT_FALSE(got) << c.name;
    if (c.wantPrefix.empty()) {
      EXPECT_EQ(got.errorText(), c.want) << c.name;
    } else {
      EXPECT_TRUE(startsWith(got.errorText(), c.wantPrefix)) << c.name << ": " << got.errorText();
      EXPECT_GT(got.errorText().size(), c.wantPrefix.size()) << c.name;
    }
  }
}

TEST(CatalogFetch, EmptyIdSkipped) {
  FakeStation station(reply(200, R"({"data":[{"id":"","credits":"x2"},{"id":"m1"}]})"));
  Result<std::vector<catalogItem>> got = fetchModels(station.base(), kKey);
  ASSERT_TRUE(got) << got.errorText();
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].ID, "m1");
  EXPECT_EQ((*got)[0].Credits, "");
}

// A reply body of exactly 4 MiB of valid JSON followed by junk: the junk is never read.
TEST(CatalogFetch, ReadsNoMoreThanFourMiB) {
  std::string body = R"({"data":[{"id":"m1"}]})";
  body.resize(kMaxModelsBody, ' ');
  body += "junk after the cap";
  FakeStation station(reply(200, body));
  Result<std::vector<catalogItem>> got = fetchModels(station.base(), kKey);
  ASSERT_TRUE(got) << got.errorText().substr(0, 300);
  EXPECT_EQ((*got)[0].ID, "m1");
}

TEST(CatalogFetch, OverlongReplyIsCutAndRejected) {
  std::string body = R"({"data":[)";
  for (int i = 0; body.size() <= kMaxModelsBody + 4096; ++i)
    body += R"({"id":"model-)" + std::to_string(i) + R"(","credits":"x1.00","type":"text"},)";
  body += R"({"id":"last"}]})";
  FakeStation station(reply(200, body));
  Result<std::vector<catalogItem>> got = fetchModels(station.base(), kKey);
  ASSERT_FALSE(got);
  EXPECT_TRUE(startsWith(got.errorText(), kParseFailed)) << got.errorText().substr(0, 300);
}

TEST(CatalogFetch, StationThatNeverAnswers) {
  StationReply silent;
  silent.never = true;
  FakeStation station(silent);
  Result<std::vector<catalogItem>> got = fetchModels(station.base(), kKey, 300);
  ASSERT_FALSE(got);
  EXPECT_TRUE(startsWith(got.errorText(), kUnreachable)) << got.errorText();
  EXPECT_GT(got.errorText().size(), kUnreachable.size());
}

// The limit covers the body too: a station that keeps trickling does not hold the call.
TEST(CatalogFetch, TricklingBodyEndsAtTheLimit) {
  std::string body = R"({"data":[{"id":"m1","credits":")" + std::string(4000, 'x') + R"("}]})";
  StationReply slow = reply(200, body);
  slow.trickleBytes = 16;
  slow.trickleGapMs = 50;  // about 13 s for the whole body
  FakeStation station(slow);
  Result<std::vector<catalogItem>> got = fetchModels(station.base(), kKey, 500);
  ASSERT_FALSE(got);
  // What was read so far is kept, so the cut body fails to parse.
  EXPECT_TRUE(startsWith(got.errorText(), kParseFailed) || startsWith(got.errorText(), kUnreachable))
      << got.errorText();
}

TEST(CatalogFetch, RefusedConnection) {
  std::string base;
  {
    FakeStation gone(reply(200, R"({"data":[{"id":"m1"}]})"));
    base = gone.base();
    ASSERT_TRUE(fetchModels(base, kKey, 5000));  // it was there, and now it is gone
  }
  Result<std::vector<catalogItem>> got = fetchModels(base, kKey, 5000);
  ASSERT_FALSE(got);
  EXPECT_TRUE(startsWith(got.errorText(), kUnreachable)) << got.errorText();
}

TEST(CatalogFetch, OnlyHttpAddresses) {
  for (const std::string base : {"ftp://127.0.0.1:21", "file:///etc", "127.0.0.1:8080",
                                 "relay.example.com", "", "http://", "javascript:alert(1)"}) {
    Result<std::vector<catalogItem>> got = fetchModels(base, kKey, 1000);
    ASSERT_FALSE(got) << base;
    // The address error itself, not wrapped as a failed connection.
    Status check = platform::checkHttpURL(base + "/v1/models");
    ASSERT_FALSE(check) << base;
    EXPECT_EQ(got.errorText(), check.errorText());
    EXPECT_FALSE(startsWith(got.errorText(), kUnreachable)) << got.errorText();
  }
}

TEST(CatalogFetch, KeyNeverInErrorText) {
  FakeStation station;
  const std::string echoes[] = {
      "Incorrect API key provided: " + kKey + "\n",
      R"({"data":[{"id":")" + kKey + R"(","context_length":"x"}]})",
      kKey,
  };
  for (const std::string& body : echoes) {
    station.setReply(reply(body.front() == '{' ? 200 : 401, body));
    Result<std::vector<catalogItem>> got = fetchModels(station.base(), kKey);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.errorText().find(kKey), std::string::npos) << got.errorText();
  }
  Result<std::vector<catalogItem>> bad = fetchModels("http://" + kKey + "@", kKey, 1000);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.errorText().find(kKey), std::string::npos) << bad.errorText();
}

// A station that echoes the key JSON-escaped still has it hidden, and so has the
// password of an address's user part.
TEST(CatalogFetch, EscapedKeyAndAddressPasswordNeverInErrorText) {
  const std::string slashKey = "sk-9f8e/7d6c+5b4a";
  const struct {
    std::string key, body;
  } echoes[] = {
      {slashKey, R"({"error":"bad key sk-9f8e\/7d6c+5b4a"})"},
      {kKey, R"({"error":"bad key sk-test-9f8e7d6c5b4a"})"},
      {kKey, R"({"error":"bad key sk-test-9f8e7d6c5b4a"})"},
  };
  FakeStation station;
  for (const auto& e : echoes) {
    station.setReply(reply(401, e.body));
    Result<std::vector<catalogItem>> got = fetchModels(station.base(), e.key);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.errorText(), R"(中转站返回 401：{"error":"bad key ***"})") << e.body;
  }
  station.setReply(reply(401, "no entry for user:hunter2-password"));
  const std::string withUser = "http://user:hunter2-password@127.0.0.1:" + std::to_string(station.port());
  Result<std::vector<catalogItem>> got = fetchModels(withUser, kKey);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.errorText().find("hunter2"), std::string::npos) << got.errorText();
  Result<std::vector<catalogItem>> bad = fetchModels("http://user:hunter2-password@", kKey, 1000);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.errorText().find("hunter2"), std::string::npos) << bad.errorText();
}

// A station that redirects elsewhere does not hand the key to the other host.
TEST(CatalogFetch, RedirectToAnotherHostKeepsTheKey) {
  FakeStation other(reply(200, R"({"data":[{"id":"elsewhere"}]})"));
  StationReply moved = reply(302, "");
  moved.headers = {{"Location", "http://localhost:" + std::to_string(other.port()) + "/v1/models"}};
  FakeStation station(moved);
  Result<std::vector<catalogItem>> got = fetchModels(station.base(), kKey, 5000);
  ASSERT_EQ(station.requests().size(), 1u);
  for (const auto& seen : other.requests())
    EXPECT_FALSE(seen.hasAuthorization) << seen.path;
  if (!got) {
    EXPECT_EQ(got.errorText(), "中转站返回 302：");
  }
}

}  // namespace
}  // namespace orvel
