#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "catalog/catalog.h"
#include "catalog/model_list.h"

namespace orvel {
namespace {

const std::string kParseFailed = "模型清单解析失败：";
const std::string kEmpty = "中转站模型清单为空";

bool startsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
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
      {std::string(250, 'z') + "\nrest", std::string(200, 'z')},
      {std::string(2 << 20, 'w') + "\nrest", std::string(200, 'w')},
      // One byte and 66 three-byte characters are 199 bytes: the 67th would not fit whole.
      {"a" + repeat("中", 100), "a" + repeat("中", 66)},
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


// Same kind and value at every node: a signed and an unsigned zero differ here.
bool sameTree(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!sameTree(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(), jt = b.begin(); it != a.end(); ++it, ++jt)
      if (it.key() != jt.key() || !sameTree(*it, *jt)) return false;
    return true;
  }
  if (a.is_number_float()) return std::memcmp(&a.get_ref<const double&>(), &b.get_ref<const double&>(), sizeof(double)) == 0;
  return a == b;
}

// Every field of every entry, video_specs compared node by node.
::testing::AssertionResult sameCatalogue(const std::vector<catalogItem>& a, const std::vector<catalogItem>& b) {
  if (a.size() != b.size())
    return ::testing::AssertionFailure() << a.size() << " entries against " << b.size();
  for (std::size_t i = 0; i < a.size(); ++i) {
    Json x = catalogItemToJSON(a[i]), y = catalogItemToJSON(b[i]);
    x.erase("video_specs");
    y.erase("video_specs");
    if (x != y) return ::testing::AssertionFailure() << "entry " << i << ": " << x.dump() << " / " << y.dump();
    if (a[i].VideoSpecs.has_value() != b[i].VideoSpecs.has_value() ||
        (a[i].VideoSpecs && !sameTree(*a[i].VideoSpecs, *b[i].VideoSpecs)))
      return ::testing::AssertionFailure() << "entry " << i << ": video_specs differ";
  }
  return ::testing::AssertionSuccess();
}

// The quick reader may decline anything, but what it reads it reads as the tree reader
// does, and it never takes what the tree reader refuses.
::testing::AssertionResult readersAgree(const std::string& body) {
  std::optional<std::vector<catalogItem>> quick = detail::quickModelList(body);
  Result<std::vector<catalogItem>> tree = detail::treeModelList(body);
  if (!quick) return ::testing::AssertionSuccess();
  if (!tree) return ::testing::AssertionFailure() << "quick reader took what the tree refuses: " << tree.errorText();
  return sameCatalogue(*quick, *tree);
}

std::string reply(const std::string& entry) { return R"({"data":[)" + entry + "]}"; }

TEST(CatalogModelList, HostileRepliesReadAsTheTreeReadsThem) {
  // The reply, data and the entry take three levels of the 256.
  const std::string atBound = std::string(253, '[') + std::string(253, ']');
  const std::string pastBound = std::string(254, '[') + std::string(254, ']');
  enum Reads { kQuick, kTreeOnly, kRefused };
  struct Case {
    std::string name, body;
    Reads reads;
  } cases[] = {
      {"nesting at the bound", reply(R"({"id":"v","video_specs":)" + atBound + "}"), kQuick},
      {"nesting past the bound", reply(R"({"id":"v","video_specs":)" + pastBound + "}"), kRefused},
      {"overlong slash", reply("{\"id\":\"a\xC0\xAF\"}"), kRefused},
      {"surrogate bytes", reply("{\"id\":\"a\xED\xA0\x80\"}"), kRefused},
      {"past U+10FFFF", reply("{\"id\":\"a\xF4\x90\x80\x80\"}"), kRefused},
      {"cut sequence", reply("{\"id\":\"\xE4\xB8\"}"), kRefused},
      {"lone continuation in a key", reply("{\"i\x80\":\"m\",\"id\":\"m\"}"), kRefused},
      {"four-byte character", reply("{\"id\":\"m\xF0\x9F\x98\x80\"}"), kQuick},
      {"lone high surrogate escape", reply(R"({"id":"m\ud800"})"), kRefused},
      {"lone low surrogate escape", reply(R"({"id":"m\udc00"})"), kRefused},
      {"high surrogate before a letter", reply(R"({"id":"m\ud800\u0041"})"), kRefused},
      {"surrogate pair escape", reply(R"({"id":"m\ud83d\ude00"})"), kQuick},
      {"escaped NUL", reply(R"({"id":"m\u0000x"})"), kQuick},
      {"raw control character", reply("{\"id\":\"m\x01\"}"), kRefused},
      {"raw tab", reply("{\"id\":\"m\tx\"}"), kRefused},
      {"NUL after the reply", reply(R"({"id":"m"})") + std::string(1, '\0') + "x", kRefused},
      {"NUL between values", R"({"data":[{"id":"m"})" + std::string(1, '\0') + "]}", kRefused},
      {"trailing text", reply(R"({"id":"m"})") + " x", kRefused},
      {"trailing white space", reply(R"({"id":"m"})") + " \r\n\t", kQuick},
      {"byte order mark", "\xEF\xBB\xBF" + reply(R"({"id":"m"})"), kTreeOnly},
      {"repeated id: last wins", reply(R"({"id":"a","id":"b"})"), kQuick},
      {"exact key wins over case", reply(R"({"ID":"a","id":"b","Id":"c"})"), kQuick},
      {"case only: first in byte order", reply(R"({"iD":"a","Id":"b","ID":"c"})"), kQuick},
      {"case only, repeated", reply(R"({"Id":"a","ID":"b","ID":"c"})"), kQuick},
      {"repeated data", R"({"data":[{"id":"a"}],"DATA":5,"data":[{"id":"b"}]})", kQuick},
      {"repeated key: earlier bad value ignored", reply(R"({"id":"m","context_length":"x","context_length":5})"), kQuick},
      {"repeated key: later bad value", reply(R"({"id":"m","context_length":5,"context_length":"x"})"), kRefused},
      {"negative zero", reply(R"({"id":"m","context_length":-0,"video_specs":[-0,0,-0.0]})"), kTreeOnly},
      {"negative zero as a fraction", reply(R"({"id":"m","video_specs":[-0.0,0]})"), kQuick},
      {"largest signed", reply(R"({"id":"m","context_length":9223372036854775807})"), kQuick},
      {"past signed", reply(R"({"id":"m","context_length":9223372036854775808})"), kRefused},
      {"smallest signed", reply(R"({"id":"m","context_length":-9223372036854775808})"), kQuick},
      {"past 64 bits", reply(R"({"id":"m","video_specs":[18446744073709551616,-9223372036854775809]})"), kQuick},
      {"integer as fraction", reply(R"({"id":"m","context_length":128000.0})"), kRefused},
      {"integer with exponent", reply(R"({"id":"m","context_length":1E5})"), kRefused},
      {"number overflow", reply(R"({"id":"m","video_specs":1e400})"), kRefused},
      {"negative overflow", reply(R"({"id":"m","video_specs":-1e400})"), kRefused},
      {"underflow", reply(R"({"id":"m","video_specs":[1e-400,2.2250738585072011e-308,4.9e-324]})"), kQuick},
      {"long digits", reply(R"({"id":"m","video_specs":[0.1000000000000000055511151231257827,)" + std::string(400, '1') + "]})"), kRefused},
      {"nearest doubles", reply(R"({"id":"m","video_specs":[0.1,24.5,1.7976931348623157e308,9007199254740993]})"), kQuick},
      {"leading zero", reply(R"({"id":"m","context_length":01})"), kRefused},
      {"bare minus", reply(R"({"id":"m","context_length":-})"), kRefused},
      {"not a literal", reply(R"({"id":"m","supports_video":True})"), kRefused},
      {"NaN", reply(R"({"id":"m","video_specs":NaN})"), kRefused},
      {"comment", reply(R"({"id":"m"} /* x */)"), kRefused},
      {"single quotes", reply("{'id':'m'}"), kRefused},
      {"trailing comma", reply(R"({"id":"m"},)"), kRefused},
      {"null entry and null fields", reply(R"(null,{"id":"m","credits":null,"reasoning_supported_efforts":[null,"low"]})"), kQuick},
      {"list with a number", reply(R"({"id":"m","reasoning_supported_efforts":["low",1]})"), kRefused},
      {"repeated video_specs keys", reply(R"({"id":"m","video_specs":{"a":1,"b":[true],"a":{"c":null}}})"), kQuick},
      {"root array", R"([{"id":"m"}])", kRefused},
      {"empty", "", kRefused},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(readersAgree(c.body)) << c.name;
    EXPECT_EQ(detail::quickModelList(c.body).has_value(), c.reads == kQuick) << c.name;
    Result<std::vector<catalogItem>> list = parseModelList(c.body);
    EXPECT_EQ(bool(list), c.reads != kRefused) << c.name << ": " << (list ? "" : list.errorText());
    // Refusals carry the tree reader's own text.
    Result<std::vector<catalogItem>> tree = detail::treeModelList(c.body);
    if (!list) {
      EXPECT_EQ(list.errorText(), tree ? "" : tree.errorText()) << c.name;
    }
  }
}

TEST(CatalogModelList, QuickReaderReadsAPlainCatalogue) {
  // The usual reply must not fall back to the tree: that is what makes reading fast.
  const std::string body = R"({"object":"list","data":[
    {"id":"a","credits":" x1 ","supports_tool_call":true,"reasoning_supported_efforts":["low","high"],
     "context_length":128000,"max_output_tokens":8192,"video_specs":{"fps":24.5,"durations":[5,10]}},
    {"ID":"b","Type":"image","max_out_available":-1}]})";
  std::optional<std::vector<catalogItem>> quick = detail::quickModelList(body);
  ASSERT_TRUE(quick);
  Result<std::vector<catalogItem>> tree = detail::treeModelList(body);
  ASSERT_TRUE(tree) << tree.errorText();
  EXPECT_TRUE(sameCatalogue(*quick, *tree));
  EXPECT_EQ((*quick)[0].Credits, " x1 ");  // trimming is parseModelList's
}

// Random edits of a small catalogue (fixed seed): wherever the quick reader takes the
// result, it is the tree reader's.
TEST(CatalogModelList, QuickReaderAgreesWithTheTreeOnEditedReplies) {
  const std::string seed = R"({"object":"list","data":[{"id":"m1","credits":" x0.5 ","type":"video",)"
                           R"("supports_tool_call":true,"reasoning_supported_efforts":["low",null],)"
                           R"("context_length":128000,"max_out_available":-5,"Max_Output_Tokens":4096,)"
                           R"("video_specs":{"durations":[5,10],"fps":24.5,"n":null,"s":"\u4e2d\ud83d\ude00"}},)"
                           R"(null,{"ID":"m2","Id":"m3","landing_rate":"1"}]})";
  const std::string pieces[] = {"\"", "\\", "{", "}", "[", "]", ":", ",", "-", "0", "1e9", ".5", "E",
                                "null", "true", "\"id\"", "\"ID\"", "\\u", "\\ud800", "\xC3", "\xA9",
                                "\xED\xA0\x80", "\xF0\x9F\x98\x80", "\x01", " ", "18446744073709551616"};
  std::mt19937 rng(20261217);
  int agreedQuick = 0, refused = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string body = seed;
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = rng() % (body.size() + 1);
      switch (rng() % 4) {
        case 0: body.insert(at, pieces[rng() % std::size(pieces)]); break;
        case 1: if (at < body.size()) body.erase(at, 1 + rng() % 4); break;
        case 2: if (at < body.size()) body[at] = static_cast<char>(rng() % 256); break;
        default: body.insert(at, 1, static_cast<char>(rng() % 128)); break;
      }
    }
    ASSERT_TRUE(readersAgree(body)) << body;
    if (detail::quickModelList(body)) ++agreedQuick;
    if (!detail::treeModelList(body)) ++refused;
  }
  // Both outcomes were met, so the comparison above was not empty.
  EXPECT_GT(agreedQuick, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace orvel
