#include <gtest/gtest.h>

#include "api/handlers.h"
#include "catalog/fake_station.h"

namespace orvel {
namespace {

using testing::FakeStation;
using testing::reply;

Response callModels(const std::string& base, const std::string& key, bool withBase = true,
                    bool withKey = true) {
  Request req;
  req.method = "GET";
  req.path = "/api/models";
  if (withBase) req.query.emplace("base", base);
  if (withKey) req.query.emplace("key", key);
  Response res;
  handleModels(req, res);
  return res;
}

TEST(ApiModels, MissingBaseOrKey) {
  FakeStation station(reply(200, R"({"data":[{"id":"m1"}]})"));
  const Response cases[] = {
      callModels("", "sk-1", false, true),      callModels(station.base(), "", true, false),
      callModels("", "sk-1"),                   callModels("///", "sk-1"),
      callModels(station.base(), ""),
  };
  for (const Response& res : cases) {
    EXPECT_EQ(res.status, 400);
    EXPECT_EQ(res.body, "缺 base 或 key\n");
    EXPECT_EQ(res.header("Content-Type"), "text/plain; charset=utf-8");
  }
  EXPECT_TRUE(station.requests().empty());
}

TEST(ApiModels, CatalogueAndIdentifiers) {
  FakeStation station(reply(200, R"({"data":[
      {"id":"b-model","credits":" x2 ","supports_images":false,"context_length":0,"owned_by":"x"},
      {"id":"","credits":"dropped"},
      {"id":"a-model","type":"video","video_specs":{"fps":24}},
      {"id":"b-model"}]})"));
  Response res = callModels(station.base() + "/relay//", "sk-1");
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(res.header("Content-Type"), "application/json; charset=utf-8");
  ASSERT_EQ(station.requests().size(), 1u);
  EXPECT_EQ(station.requests()[0].path, "/relay/v1/models");

  const Json got = Json::parse(res.body);
  EXPECT_EQ(got.at("models"), Json::parse(R"(["b-model","a-model","b-model"])"));
  EXPECT_EQ(got.at("catalog"), Json::parse(R"([
      {"id":"b-model","credits":"x2","supports_images":false,"context_length":0},
      {"id":"a-model","type":"video","video_specs":{"fps":24}},
      {"id":"b-model"}])"));
  EXPECT_EQ(res.body.back(), '\n');
}

// Stations show their address with "/v1": it names the same station as without.
TEST(ApiModels, AnAddressEndingInV1IsTheSameStation) {
  FakeStation station(reply(200, R"({"data":[{"id":"m1"}]})"));
  for (const std::string tail : {"/v1", "/v1/", "/V1// ", "/relay/v1"}) {
    Response res = callModels(station.base() + tail, "sk-1");
    ASSERT_EQ(res.status, 200) << tail << res.body;
  }
  std::vector<std::string> paths;
  for (const auto& r : station.requests()) paths.push_back(r.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/v1/models", "/v1/models", "/v1/models", "/relay/v1/models"}));
}

TEST(ApiModels, ControlCharactersInTheKeyOrAddressAreRefused) {
  FakeStation station(reply(200, R"({"data":[{"id":"m1"}]})"));
  const std::pair<std::string, std::string> cases[] = {
      {station.base(), "abc\r\nX-Injected: yes"},
      {station.base(), std::string("abc\0def", 7)},
      {station.base(), "abc\tdef"},
      {station.base(), "abc\x7f"},
      {station.base() + "\r\nX-Injected: yes", "sk-1"},
  };
  for (const auto& [base, key] : cases) {
    Response res = callModels(base, key);
    EXPECT_EQ(res.status, 400);
    EXPECT_EQ(res.body, "地址或密钥含有控制字符（如换行），请检查后重新粘贴\n");
  }
  EXPECT_TRUE(station.requests().empty());
}

TEST(ApiModels, FetchErrorIsABadGateway) {
  FakeStation station(reply(401, "invalid key sk-secret-77\nmore"));
  Response res = callModels(station.base(), "sk-secret-77");
  EXPECT_EQ(res.status, 502);
  EXPECT_EQ(res.body, "中转站返回 401：invalid key ***\n");
  EXPECT_EQ(res.header("X-Content-Type-Options"), "nosniff");
}

}  // namespace
}  // namespace orvel
