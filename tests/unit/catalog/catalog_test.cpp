#include "catalog/catalog.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

using Strings = std::vector<std::string>;

catalogItem item(std::string id, std::string type = "", std::string credits = "",
                 std::string landing = "") {
  catalogItem it;
  it.ID = std::move(id);
  it.Type = std::move(type);
  it.Credits = std::move(credits);
  it.LandingRate = std::move(landing);
  return it;
}

TEST(CatalogOrderedModels, Table) {
  struct Case {
    const char* name;
    std::string model;
    Strings models;
    Strings want;
  } cases[] = {
      {"chosen first, each once", "b", {"a", "b", "c", "a"}, {"b", "a", "c"}},
      {"nothing at all", "", {}, {""}},
      {"chosen only", "m", {}, {"m"}},
      {"no chosen model", "", {"a", "b"}, {"a", "b"}},
      {"empty id in the list stays once", "", {"a", "", "a", ""}, {"a", ""}},
      {"compared exactly", "A", {"a", "A"}, {"A", "a"}},
  };
  for (const Case& c : cases) {
    Params p;
    p.Model = c.model;
    p.Models = c.models;
    EXPECT_EQ(orderedModels(p), c.want) << c.name;
  }
}

TEST(CatalogAgentModels, Table) {
  const std::vector<catalogItem> catalog = {
      item("vid", "video"),    item("img", "image"),  item("img2", " Image "),
      item("t1", "text"),      item("t2"),            item("spaced", " Video "),
      item("dup", "text"),     item("dup", "image"),
  };
  struct Case {
    const char* name;
    std::string model;
    Strings models;
    Strings want;
    std::string wantDefault;
  } cases[] = {
      {"media chosen: first chat model is default", "vid", {"img", "t1", "t2"}, {"t1", "t2"}, "t1"},
      {"all media: everything stays, chosen default", "img2", {"img", "img2"}, {"img2", "img"}, "img2"},
      {"unknown model stays and is default", "x", {"img", "x", "t1"}, {"x", "t1"}, "x"},
      {"type with blanks and capitals is media", "t1", {"spaced", "t2"}, {"t1", "t2"}, "t1"},
      {"first duplicate entry decides", "dup", {"t1"}, {"dup", "t1"}, "dup"},
      {"empty model without entry is default", "", {"vid", "t1"}, {"t1"}, ""},
      {"nothing at all", "", {}, {""}, ""},
  };
  for (const Case& c : cases) {
    Params p;
    p.Model = c.model;
    p.Models = c.models;
    p.Catalog = catalog;
    auto [models, def] = agentModels(p);
    EXPECT_EQ(models, c.want) << c.name;
    EXPECT_EQ(def, c.wantDefault) << c.name;
  }
}

TEST(CatalogRateHint, Table) {
  Params p;
  p.Catalog = {
      item("text", "text", "x0.80", "0.8"),      item("video", "video", "x0.80", "0.8"),
      item("vland", "Video", "", " 58.1 "),      item("tcred", "", " x2 ", ""),
      item("bare", "image"),                     item("icred", "image", "\xE3\x80\x80x3\xE3\x80\x80", "9"),
      item("blank", "text", "  ", " \t"),
  };
  p.Rates = {{"bare", " page rate "}, {"unknown", "\t7 积分 "}, {"text", "ignored"},
             {"blank", "from page"}};
  struct Case {
    std::string id;
    std::string want;
  } cases[] = {
      {"text", "0.8 积分/千token"},   // text: landing rate first
      {"video", "x0.80"},              // media: credits first
      {"vland", "≈58.1 积分/秒"},
      {"tcred", "x2"},
      {"icred", "x3"},                 // ideographic spaces trimmed
      {"bare", "page rate"},           // in the catalogue without rates: the page's text
      {"blank", "from page"},          // blank rates count as none
      {"unknown", "7 积分"},
      {"absent", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(p.rateHint(c.id), c.want) << c.id;
}

TEST(CatalogItemOf, ExactFirstMatch) {
  Params p;
  p.Catalog = {item("m", "text", "first"), item("m", "image", "second"), item("M", "video")};
  ASSERT_TRUE(p.itemOf("m"));
  EXPECT_EQ(p.itemOf("m")->Credits, "first");
  EXPECT_EQ(p.itemOf("M")->Type, "video");
  EXPECT_FALSE(p.itemOf("m "));
  EXPECT_FALSE(p.itemOf(""));
}

TEST(CatalogParams, OpenaiBase) {
  Params p;
  p.Base = "https://relay.example.com/api";
  EXPECT_EQ(p.openaiBase(), "https://relay.example.com/api/v1");
}

TEST(CatalogItemMethods, DefaultEffortOf) {
  catalogItem it;
  EXPECT_EQ(it.DefaultEffortOf(), "");
  it.ReasoningEfforts = {"low", "medium", " high "};
  EXPECT_EQ(it.DefaultEffortOf(), " high ");  // the last element, unchanged
  it.DefaultEffort = "  ";
  EXPECT_EQ(it.DefaultEffortOf(), " high ");
  it.DefaultEffort = " medium\t";
  EXPECT_EQ(it.DefaultEffortOf(), "medium");
}

TEST(CatalogItemMethods, OutCapTable) {
  using I = std::optional<std::int64_t>;
  struct Case {
    I available, output;
    std::int64_t want;
  } cases[] = {
      {0, 8192, 8192},         {std::nullopt, std::nullopt, 0}, {100, 8192, 100},
      {-1, std::nullopt, 0},   {std::nullopt, -5, -5},          {std::nullopt, 0, 0},
      {32000, std::nullopt, 32000},
  };
  for (const Case& c : cases) {
    catalogItem it;
    it.MaxOutAvailable = c.available;
    it.MaxOutputTokens = c.output;
    EXPECT_EQ(it.OutCap(), c.want);
  }
}

TEST(CatalogItemMethods, IsMedia) {
  EXPECT_TRUE(item("a", " Video ").IsMedia());
  EXPECT_TRUE(item("a", "IMAGE").IsMedia());
  EXPECT_TRUE(item("a", "\xE3\x80\x80image\xC2\xA0").IsMedia());
  EXPECT_FALSE(item("a", "").IsMedia());
  EXPECT_FALSE(item("a", "images").IsMedia());
  EXPECT_FALSE(item("a", "text").IsMedia());
}

TEST(CatalogInts, IntOfAndFirstInt) {
  EXPECT_EQ(intOf(std::nullopt), 0);
  EXPECT_EQ(intOf(-3), -3);
  EXPECT_EQ(firstInt({std::nullopt, 0, -3, 7, 9}), 7);
  EXPECT_EQ(firstInt({std::nullopt, 0}), 0);
  EXPECT_EQ(firstInt({}), 0);
}

TEST(CatalogTrimSpace, AsciiAndUnicode) {
  EXPECT_EQ(trimSpace(" \t\r\n x y \v\f"), "x y");
  EXPECT_EQ(trimSpace("\xE3\x80\x80\xC2\xA0" "a\xE2\x80\x83"), "a");
  EXPECT_EQ(trimSpace("\xE3\x80\x80"), "");
  EXPECT_EQ(trimSpace("中文"), "中文");  // multi-byte text that is not white space
}

catalogItem fullItem() {
  catalogItem it;
  it.ID = "gpt-x";
  it.Credits = "x0.80";
  it.LandingRate = "0.8";
  it.Type = "text";
  it.SupportsToolCall = true;
  it.SupportsReasoning = false;
  it.OnlyReasoning = false;
  it.ReasoningEfforts = {"low", "high"};
  it.DefaultEffort = "high";
  it.SupportsImages = false;
  it.SupportsVideo = true;
  it.ContextLength = 0;
  it.MaxAllowedSize = 1000000;
  it.MaxOutputTokens = 8192;
  it.MaxOutAvailable = 0;
  it.VideoSpecs = Json::parse(R"({"z":[1,2.5,"s",null,{"b":false}],"a":-7})");
  return it;
}

TEST(CatalogItemJSON, EmptyKeysLeftOutPresentOptionalsKept) {
  EXPECT_EQ(catalogItemToJSON(catalogItem{}), Json::parse(R"({"id":""})"));

  catalogItem it;
  it.ID = "m";
  it.SupportsImages = false;
  it.ContextLength = 0;
  it.VideoSpecs = Json();  // null is an empty raw value
  EXPECT_EQ(catalogItemToJSON(it),
            Json::parse(R"({"id":"m","supports_images":false,"context_length":0})"));
}

TEST(CatalogItemJSON, RoundTripKeepsEveryField) {
  const catalogItem it = fullItem();
  const Json j = catalogItemToJSON(it);
  EXPECT_EQ(j.size(), 16u);
  EXPECT_EQ(j.at("video_specs"), *it.VideoSpecs);
  Result<catalogItem> back = catalogItemFromJSON(j);
  ASSERT_TRUE(back) << back.errorText();
  EXPECT_EQ(catalogItemToJSON(*back), j);
  EXPECT_EQ(back->SupportsReasoning, std::optional<bool>(false));
  EXPECT_EQ(back->MaxOutAvailable, std::optional<std::int64_t>(0));
}

TEST(CatalogItemJSON, KeysWithoutCaseNullAsAbsent) {
  Result<catalogItem> it = catalogItemFromJSON(Json::parse(R"({
    "ID": "M1", "Credits": " x1 ", "SUPPORTS_IMAGES": true, "Context_Length": 4096,
    "supports_video": null, "max_output_tokens": null, "video_specs": null,
    "reasoning_supported_efforts": null, "owned_by": "someone", "extra": {"deep": [1]}
  })"));
  ASSERT_TRUE(it) << it.errorText();
  EXPECT_EQ(it->ID, "M1");
  EXPECT_EQ(it->Credits, " x1 ");  // reading does not trim
  EXPECT_EQ(it->SupportsImages, std::optional<bool>(true));
  EXPECT_EQ(it->ContextLength, std::optional<std::int64_t>(4096));
  EXPECT_FALSE(it->SupportsVideo);
  EXPECT_FALSE(it->MaxOutputTokens);
  EXPECT_FALSE(it->VideoSpecs);
  EXPECT_TRUE(it->ReasoningEfforts.empty());
}

TEST(CatalogItemJSON, WrongTypesRejected) {
  const char* cases[] = {
      R"({"id":"m","context_length":"128000"})",
      R"({"id":"m","max_output_tokens":8192.5})",
      R"({"id":"m","max_output_tokens":8192.0})",
      R"({"id":"m","max_allowed_size":1e30})",
      R"({"id":"m","max_out_available":9223372036854775808})",
      R"({"id":"m","supports_tool_call":"true"})",
      R"({"id":"m","supports_images":1})",
      R"({"id":"m","credits":0.8})",
      R"({"id":7})",
      R"({"id":"m","reasoning_supported_efforts":"high"})",
      R"({"id":"m","reasoning_supported_efforts":["low",2]})",
      R"(["m"])",
      R"("m")",
  };
  for (const char* c : cases) EXPECT_FALSE(catalogItemFromJSON(Json::parse(c))) << c;
}

TEST(CatalogItemJSON, LargestWholeNumbersAccepted) {
  Result<catalogItem> it = catalogItemFromJSON(Json::parse(
      R"({"id":"m","context_length":9223372036854775807,"max_allowed_size":-9223372036854775808})"));
  ASSERT_TRUE(it) << it.errorText();
  EXPECT_EQ(*it->ContextLength, INT64_MAX);
  EXPECT_EQ(*it->MaxAllowedSize, INT64_MIN);
}

}  // namespace
}  // namespace orvel
