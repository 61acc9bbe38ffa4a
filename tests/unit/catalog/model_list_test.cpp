#include <gtest/gtest.h>

#include "catalog/catalog.h"

namespace orvel {
namespace {

const std::string kParseFailed = "模型清单解析失败：";
const std::string kEmpty = "中转站模型清单为空";

bool startsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

TEST(CatalogFirstLine, Table) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"", ""},
      {"unauthorized\nsecond line", "unauthorized"},
      {"bad\r\nnext", "bad\r"},
      {"\nafter", ""},
      {std::string(300, 'x'), std::string(200, 'x')},
      {std::string(200, 'y'), std::string(200, 'y')},
      {std::string(250, 'z') + "\nrest", std::string(250, 'z')},
  };
  for (const Case& c : cases) EXPECT_EQ(firstLine(c.text), c.want) << c.text.size();
}

TEST(CatalogModelList, ReadsInStationOrder) {
  Result<std::vector<catalogItem>> list = parseModelList(R"({
    "object": "list",
    "DATA": [
      {"id": "", "credits": "skipped"},
      {"id": " m1 ", "credits": "  x0.80 ", "landing_rate": "\t0.8 ", "type": " Video ",
       "reasoning_default_effort": " high ", "owned_by": "relay"},
      null,
      {"ID": "m0", "Supports_Tool_Call": false},
      {"id": " m1 ", "credits": "again"}
    ]})");
  ASSERT_TRUE(list) << list.errorText();
  ASSERT_EQ(list->size(), 3u);
  const catalogItem& m1 = (*list)[0];
  EXPECT_EQ(m1.ID, " m1 ");  // identifiers are taken as given
  EXPECT_EQ(m1.Credits, "x0.80");
  EXPECT_EQ(m1.LandingRate, "0.8");
  EXPECT_EQ(m1.Type, "Video");
  EXPECT_EQ(m1.DefaultEffort, "high");
  EXPECT_EQ((*list)[1].ID, "m0");
  EXPECT_EQ((*list)[1].SupportsToolCall, std::optional<bool>(false));
  EXPECT_EQ((*list)[2].Credits, "again");  // duplicates are kept, not merged
}

TEST(CatalogModelList, EmptyLists) {
  for (const char* body : {R"({"data":[]})", R"({"data":null})", R"({"object":"list"})",
                           R"({"data":[{"id":""},{"credits":"x1"}]})", "null"}) {
    Result<std::vector<catalogItem>> list = parseModelList(body);
    ASSERT_FALSE(list) << body;
    EXPECT_EQ(list.errorText(), kEmpty) << body;
  }
}

TEST(CatalogModelList, OneBadValueRejectsTheWholeList) {
  const std::string bodies[] = {
      R"({"data":[{"id":"ok"},{"id":"m","context_length":"128000"}]})",
      // A hostile station: 20,000 levels of video_specs.
      R"({"data":[{"id":"v","video_specs":)" + std::string(20000, '[') + std::string(20000, ']') + "}]}",
      R"({"data":[{"id":"ok"},{"id":"m","max_output_tokens":4096.5}]})",
      R"({"data":[{"id":"m","supports_reasoning":"yes"},{"id":"ok"}]})",
      R"({"data":[{"id":"ok"},"m2"]})",
      R"({"data":{"id":"m"}})",
      R"([{"id":"m"}])",
      R"({"data":[{"id":"m"}]} trailing)",
      R"({"data":[{"id":"m"})",
      "",
      "<html>bad gateway</html>",
  };
  for (const std::string& body : bodies) {
    Result<std::vector<catalogItem>> list = parseModelList(body);
    ASSERT_FALSE(list) << body;
    EXPECT_TRUE(startsWith(list.errorText(), kParseFailed)) << list.errorText();
    EXPECT_GT(list.errorText().size(), kParseFailed.size()) << body;  // carries the reason
  }
}

TEST(CatalogModelList, VideoSpecsPassedThrough) {
  Result<std::vector<catalogItem>> list = parseModelList(
      R"({"data":[{"id":"v","video_specs":{"durations":[5,10],"fps":24.5,"hd":true,"n":null}},
                  {"id":"w","video_specs":"free text"},{"id":"x","video_specs":null}]})");
  ASSERT_TRUE(list) << list.errorText();
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ(catalogItemToJSON((*list)[0]).at("video_specs"),
            Json::parse(R"({"durations":[5,10],"fps":24.5,"hd":true,"n":null})"));
  EXPECT_EQ(*(*list)[1].VideoSpecs, Json("free text"));
  EXPECT_FALSE((*list)[2].VideoSpecs);
  EXPECT_FALSE(catalogItemToJSON((*list)[2]).contains("video_specs"));
}

}  // namespace
}  // namespace orvel
