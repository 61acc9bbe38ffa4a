// The YAML writers edit the user's file where the client reads it without changing
// any other place: a collection given as an alias gets a copy of its own, an anchored
// value leaves its old value to its aliases, and a large file is read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/json.h"
#include "formats/yaml.h"
#include "platform/platform.h"
#include "store/apply.h"
#include "support/scratch.h"
#include "writers/station.h"
#include "writers/station_row.h"

namespace orvel {
namespace {

using testing::clientRow;
using testing::IsolatedHome;
using testing::stationParams;

const char kHermes[] = "home/" ORVEL_TEST_HERMES "/config.yaml";
const char kMinimax[] = "home/.minimax/config.yaml";
const char kTrae[] = "home/" ORVEL_TEST_ROAMING "/trae_cli/trae_cli.yaml";
const char kDshPatch[] = "home/.dsh/profiles/desktop/cordis.patch.yml";
const char kDshCredentials[] = "home/.dsh/.credentials.yaml";

// The document as a client reads it: aliases stand for their nodes, the first of two
// equal keys counts, scalars are their texts.
Json plain(const YamlNodePtr& node) {
  YamlNodePtr n = yamlDeref(node);
  if (!n) return nullptr;
  switch (n->kind) {
    case YamlKind::Document:
      return n->content.empty() ? Json(nullptr) : plain(n->content[0]);
    case YamlKind::Mapping: {
      Json out = Json::object();
      for (std::size_t k = 0; k + 1 < n->content.size(); k += 2) {
        const std::string key = yamlDeref(n->content[k])->text;
        if (!out.contains(key)) out[key] = plain(n->content[k + 1]);
      }
      return out;
    }
    case YamlKind::Sequence: {
      Json out = Json::array();
      for (const YamlNodePtr& element : n->content) out.push_back(plain(element));
      return out;
    }
    default:
      return n->text;
  }
}

Json plainText(const std::string& text) {
  Result<YamlNodePtr> doc = parseYAML(text);
  EXPECT_TRUE(doc.ok()) << (doc ? "" : doc.errorText()) << "\n" << text;
  return doc ? plain(*doc) : Json(nullptr);
}

// Each case: a client's file (and, for DSH, the credentials), and what must hold of the
// plain reading of the new text: pointer → expected JSON value.
struct Case {
  const char* name;
  const char* client;
  const char* file;
  std::string before;
  std::vector<std::pair<std::string, Json>> after;
};

std::vector<Case> cases() {
  const Json mine = {{"name", "mine"}, {"base_url", "https://mine.example/v1"}};
  return {
      // Alias collections, one per collection the writers own.
      {"hermes custom_providers: *plist", "hermes", kHermes,
       "base: &plist\n  - name: mine\n    base_url: https://mine.example/v1\ncustom_providers: *plist\n",
       {{"/base", Json::array({mine})},
        {"/custom_providers/0", mine},
        {"/custom_providers/1/name", "orvel"},
        {"/model/provider", "orvel"}}},
      {"hermes model: *d", "hermes", kHermes,
       "defaults: &d\n  default: gpt-4o\n  provider: mine\n  max_turns: 30\nmodel: *d\n",
       {{"/defaults", {{"default", "gpt-4o"}, {"provider", "mine"}, {"max_turns", "30"}}},
        {"/model", {{"default", "gpt-5"}, {"provider", "orvel"}, {"max_turns", "30"}}}}},
      {"hermes anchored custom_providers with an alias elsewhere", "hermes", kHermes,
       "custom_providers: &plist\n  - name: mine\n    base_url: https://mine.example/v1\nbackup: *plist\n",
       {{"/backup", Json::array({mine})}, {"/custom_providers/0", mine}, {"/custom_providers/1/name", "orvel"}}},
      {"minimax custom_provider: *cp", "minimax-code", kMinimax,
       "shared: &cp\n  mine:\n    name: Mine\ncustom_provider: *cp\n",
       {{"/shared", {{"mine", {{"name", "Mine"}}}}},
        {"/custom_provider/mine", {{"name", "Mine"}}},
        {"/custom_provider/orvel/name", "Orvel 中转站"}}},
      {"trae models: *mm", "trae", kTrae,
       "shared: &mm\n  - name: Mine\n    open_ai: {model: m1}\nmodels: *mm\n",
       {{"/shared", Json::parse(R"([{"name": "Mine", "open_ai": {"model": "m1"}}])")},
        {"/models/0/name", "Mine"},
        {"/models/1/name", "Orvel · gpt-5"}}},
      {"dsh plugin config: *cfg", "dsh", kDshPatch,
       "- id: other\n  config: &cfg\n    providers:\n      mine: {baseURL: https://mine.example/v1}\n"
       "- id: llm-pi-ai\n  name: \"@deepseek-ai/dsh-llm-pi-ai\"\n  config: *cfg\n",
       {{"/0/config", Json::parse(R"({"providers": {"mine": {"baseURL": "https://mine.example/v1"}}})")},
        {"/1/config/providers/mine/baseURL", "https://mine.example/v1"},
        {"/1/config/providers/orvel/baseURL", "https://relay.example.com/v1"}}},
      {"dsh providers: *p", "dsh", kDshPatch,
       "- id: keep\n  config:\n    list: &p\n      mine: {api: openai-completions}\n"
       "- id: llm-pi-ai\n  config:\n    providers: *p\n",
       {{"/0/config/list", Json::parse(R"({"mine": {"api": "openai-completions"}})")},
        {"/1/config/providers/mine/api", "openai-completions"},
        {"/1/config/providers/orvel/api", "openai-completions"}}},
      {"dsh agent config: *ac and the plugin as an alias element", "dsh", kDshPatch,
       "- &plugin\n  id: llm-pi-ai\n  config:\n    providers:\n      mine: {api: x}\n"
       "- id: saved\n  config: &ac\n    provider: orvel\n    model: old\n"
       "- id: agent-default-model\n  config: *ac\n- *plugin\n",
       // DSH applies the last patch of a row: the alias element gets our provider.
       {{"/0/config/providers", {{"mine", {{"api", "x"}}}}},
        {"/1/config", {{"provider", "orvel"}, {"model", "old"}}},
        {"/2/config", {{"provider", "orvel"}, {"model", "gpt-5"}}},
        {"/3/config/providers/mine/api", "x"},
        {"/3/config/providers/orvel/api", "openai-completions"}}},
      // Anchored scalars: the other places keep the old value.
      {"hermes default: &main gpt-4o", "hermes", kHermes,
       "model:\n  default: &main gpt-4o\n  provider: mine\nfallback_model: *main\n",
       {{"/model/default", "gpt-5"}, {"/fallback_model", "gpt-4o"}}},
      {"hermes provider: &p mine", "hermes", kHermes,
       "model:\n  provider: &p mine\n  default: gpt-4o\nsmall_model:\n  provider: *p\n",
       {{"/model/provider", "orvel"}, {"/small_model/provider", "mine"}}},
      {"dsh agent model: &m old", "dsh", kDshPatch,
       "- id: agent-default-model\n  config:\n    provider: orvel\n    model: &m old\n- id: x\n  config:\n    model: *m\n",
       {{"/0/config/model", "gpt-5"}, {"/1/config/model", "old"}}},
      {"dsh credentials key: &k", "dsh", kDshCredentials, "ORVEL_API_KEY: &k sk-old\nBACKUP_KEY: *k\n",
       {{"/ORVEL_API_KEY", "sk-test"}, {"/BACKUP_KEY", "sk-old"}}},
  };
}

// Trae CLI has no known configuration folder outside Windows: its row refuses there.
bool writesHere(const std::string& client) {
#ifdef _WIN32
  return true;
#else
  return client != "trae";
#endif
}

TEST(YamlWriters, EditOnlyThePlaceTheClientReads) {
  for (const Case& c : cases()) {
    if (!writesHere(c.client)) continue;
    IsolatedHome env;
    const std::string path = env.scratch().file(c.file, c.before);
    Result<FileMap> files = planClient(clientRow(c.client), stationParams());
    ASSERT_TRUE(files.ok()) << c.name << ": " << files.errorText();
    auto it = files->find(path);
    ASSERT_NE(it, files->end()) << c.name;
    const Json got = plainText(it->second);
    for (const auto& [pointer, want] : c.after) {
      const Json::json_pointer at(pointer);
      EXPECT_EQ(got.contains(at) ? got.at(at) : Json(), want)
          << c.name << " at " << pointer << "\n" << it->second;
    }
  }
}

// A valid configuration of a few megabytes (a long list of the user's own providers or
// models) is read and kept whole; a text beyond the reader's limits gets its own message.
TEST(YamlWriters, ReadLargeFilesAndNameALimitAsSuch) {
  struct Big {
    const char* client;
    const char* file;
    std::string head, item, tail;
    const char* pointer;  // an array or object that must keep every item
  };
  const std::vector<Big> bigs = {
      {"hermes", kHermes, "custom_providers:\n", "  - name: p{}\n    base_url: https://p{}.example/v1\n    models: {a: {}, b: {}}\n", "",
       "/custom_providers"},
      {"minimax-code", kMinimax, "custom_provider:\n", "  p{}:\n    name: P{}\n    options: {baseURL: https://p.example/v1}\n", "",
       "/custom_provider"},
      {"trae", kTrae, "models:\n", "  - name: m{}\n    open_ai: {model: m{}, base_url: https://p.example/v1}\n", "", "/models"},
      {"dsh", kDshPatch, "- id: llm-pi-ai\n  config:\n    providers:\n      mine:\n        models:\n",
       "          - id: m{}\n            contextWindow: 128000\n", "", "/0/config/providers/mine/models"},
  };
  for (const Big& b : bigs) {
    if (!writesHere(b.client)) continue;
    std::string text = b.head;
    std::size_t items = 0;
    while (text.size() < 2 * 1024 * 1024) {
      std::string item = b.item;
      for (std::size_t at; (at = item.find("{}")) != std::string::npos;) item.replace(at, 2, std::to_string(items));
      text += item;
      ++items;
    }
    text += b.tail;
    IsolatedHome env;
    const std::string path = env.scratch().file(b.file, text);
    Result<FileMap> files = planClient(clientRow(b.client), stationParams());
    ASSERT_TRUE(files.ok()) << b.client << ": " << files.errorText();
    const Json got = plainText(files->at(path));
    const Json& kept = got.at(Json::json_pointer(b.pointer));
    EXPECT_GE(kept.size(), items) << b.client;
    // At most one entry of ours per station model beside them.
    EXPECT_LE(kept.size(), items + stationParams().Models.size()) << b.client;
  }

  // Nesting beyond the reader's depth: valid YAML, refused as too deep, not as invalid.
  std::string deep = "x: ";
  for (int i = 0; i < 300; ++i) deep += "[";
  for (int i = 0; i < 300; ++i) deep += "]";
  deep += "\n";
  const struct {
    const char* client;
    const char* file;
    std::string text;
    const char* want;
  } limits[] = {
      {"hermes", kHermes, deep, "Hermes config.yaml 超出本程序能读取的 YAML 范围："},
      {"minimax-code", kMinimax, deep, "MiniMax Code config.yaml 超出本程序能读取的 YAML 范围："},
      {"trae", kTrae, deep, "Trae CLI trae_cli.yaml 超出本程序能读取的 YAML 范围："},
      {"dsh", kDshPatch, "- " + deep, "profile patch 超出本程序能读取的 YAML 范围："},
      {"dsh", kDshCredentials, deep, "凭据文件超出本程序能读取的 YAML 范围："},
  };
  for (const auto& l : limits) {
    if (!writesHere(l.client)) continue;
    IsolatedHome env;
    env.scratch().file(l.file, l.text);
    Result<FileMap> files = planClient(clientRow(l.client), stationParams());
    ASSERT_FALSE(files.ok()) << l.client;
    EXPECT_NE(files.errorText().find(l.want), std::string::npos) << files.errorText();
    EXPECT_EQ(files.errorText().find("不是合法"), std::string::npos) << files.errorText();
  }
}

}  // namespace
}  // namespace orvel
