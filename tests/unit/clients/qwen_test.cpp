/*
 * Tests the writer for the "qwen" client row, which builds settings.json and .env under .qwen from
 * the station parameters. buildQwen returns both texts keyed by path, and a local helper pulls
 * them out; most other tests go through applyClient with the table row, so the checks made before
 * writing run as well. qwenUses reads a home back and reports the address, key and model the
 * client would use, and whether they are the writer's own. row.Managed and qwenManaged judge the
 * same home after later edits. Cases cover fresh output, merging, .env line rules, refusals,
 * provider order in the file and awkward but valid settings.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clients/clients.h"
#include "clients/managed.h"
#include "clients/qwen.h"
#include "formats/json.h"
#include "platform/platform.h"
#include "store/apply.h"
#include "support/scratch.h"
#include "writers/station.h"
#include "writers/writers.h"

namespace orvel {
namespace {

using platform::join;
using testing::IsolatedHome;
using testing::stationParams;

// Rendered settings.json text, then .env text.
struct QwenFiles {
  std::string settings, env;
};

// Builds without writing and looks both files up under home/.qwen. A missing entry reads as
// "<missing>", and a failed build records its error and returns empty texts, so later comparisons
// fail instead of crashing.
QwenFiles write(const IsolatedHome& env, const Params& p = stationParams()) {
  Result<FileMap> files = buildQwen(env.home(), p);
  EXPECT_TRUE(files.ok()) << files.errorText();
  if (!files) return {};
  EXPECT_EQ(files->size(), 2u);
  auto text = [&](const char* name) {
    auto it = files->find(join(env.home(), ".qwen", name));
    return it == files->end() ? std::string("<missing>") : it->second;
  };
  return {text("settings.json"), text(".env")};
}

// The entry the writer is expected to put in modelProviders.openai for one model. Every entry
// points at the station address and names ORVEL_API_KEY as the variable holding the key, so tests
// can compare whole objects.
Json provider(const std::string& id, const std::string& name) {
  return {{"id", id}, {"name", name}, {"baseUrl", "https://relay.example.com/v1"},
          {"envKey", "ORVEL_API_KEY"}, {"wireApi", "chat-completions"}};
}

TEST(QwenWriter, CreatesBothFilesFromNothing) {
  IsolatedHome env;
  Params p = stationParams();
  // With veo-3 in the list, the expected text shows that model keeping its id but getting a longer
  // display name.
  p.Models = {"gpt-5", "veo-3"};
  const QwenFiles f = write(env, p);
  // The whole text is compared: the key appears in the settings env block and the .env file, the
  // login type is the openai one, and the model entry names gpt-5 at the station address.
  EXPECT_EQ(f.settings,
            "{\n"
            "  \"env\": {\n"
            "    \"ORVEL_API_KEY\": \"sk-test\"\n"
            "  },\n"
            "  \"model\": {\n"
            "    \"baseUrl\": \"https://relay.example.com/v1\",\n"
            "    \"name\": \"gpt-5\"\n"
            "  },\n"
            "  \"modelProviders\": {\n"
            "    \"openai\": [\n"
            "      {\n"
            "        \"baseUrl\": \"https://relay.example.com/v1\",\n"
            "        \"envKey\": \"ORVEL_API_KEY\",\n"
            "        \"id\": \"gpt-5\",\n"
            "        \"name\": \"gpt-5\",\n"
            "        \"wireApi\": \"chat-completions\"\n"
            "      },\n"
            "      {\n"
            "        \"baseUrl\": \"https://relay.example.com/v1\",\n"
            "        \"envKey\": \"ORVEL_API_KEY\",\n"
            "        \"id\": \"veo-3\",\n"
            "        \"name\": \"veo-3（生成类 · 走 chat 出片）\",\n"
            "        \"wireApi\": \"chat-completions\"\n"
            "      }\n"
            "    ]\n"
            "  },\n"
            "  \"security\": {\n"
            "    \"auth\": {\n"
            "      \"selectedType\": \"openai\"\n"
            "    }\n"
            "  }\n"
            "}\n");
  // The .env file holds only the key assignment, ending in a newline.
  EXPECT_EQ(f.env, "ORVEL_API_KEY=sk-test\n");
}

// A user's file with a comment, a non-object security value, ORVEL_API_KEY already set, a
// generationConfig to keep, an old entry using the writer's key variable, a non-object list item
// and a second provider list.
const char kUserSettings[] = R"({
  // my settings
  "$version": 3,
  "security": "strict",
  "env": {"DASHSCOPE_API_KEY": "sk-ds", "ORVEL_API_KEY": "sk-old"},
  "model": {"name": "qwen3-coder-plus", "generationConfig": {"timeout": 60000}},
  "modelProviders": {
    "openai": [
      {"id": "qwen3-coder-plus", "name": "Qwen3 Coder Plus", "envKey": "DASHSCOPE_API_KEY",
       "baseUrl": "https://dashscope.example.com/compatible-mode/v1"},
      {"id": "old-model", "envKey": "ORVEL_API_KEY", "baseUrl": "https://old.example.com/v1"},
      "not an object"
    ],
    "anthropic": [{"id": "claude-x", "envKey": "ANTHROPIC_API_KEY"}]
  }
})";

TEST(QwenWriter, KeepsTheUsersProvidersAndSettings) {
  IsolatedHome env;
  env.scratch().file("home/.qwen/settings.json", kUserSettings);
  // gpt-image-1 is requested, yet the model check below expects gpt-5, so an image model is added
  // to the list without becoming the chosen model.
  const QwenFiles f = write(env, stationParams("gpt-image-1"));
  Result<Json> doc = parseJSON(f.settings);
  ASSERT_TRUE(doc.ok()) << f.settings;
  EXPECT_EQ((*doc)["$version"], 3);
  // The user's other key stays untouched while the writer's variable takes the new key.
  EXPECT_EQ((*doc)["env"], (Json{{"DASHSCOPE_API_KEY", "sk-ds"}, {"ORVEL_API_KEY", "sk-test"}}));
  EXPECT_EQ((*doc)["security"], (Json{{"auth", {{"selectedType", "openai"}}}})) << "a text is replaced";
  // name and baseUrl are set, while generationConfig is kept from the user's model object.
  EXPECT_EQ((*doc)["model"], (Json{{"name", "gpt-5"},
                                    {"baseUrl", "https://relay.example.com/v1"},
                                    {"generationConfig", {{"timeout", 60000}}}}))
      << "an image model is listed but not chosen";
  EXPECT_EQ((*doc)["modelProviders"]["anthropic"], Json::array({Json{{"id", "claude-x"}, {"envKey", "ANTHROPIC_API_KEY"}}}));
  const Json& openai = (*doc)["modelProviders"]["openai"];
  // Six entries: four from the writer, then the user's qwen3-coder-plus entry and the non-object
  // item. The user's old-model entry, which named ORVEL_API_KEY, is gone.
  ASSERT_EQ(openai.size(), 6u) << openai.dump(2);
  // Ours first: Qwen Code takes the first entry of a model id.
  EXPECT_EQ(openai[0], provider("gpt-image-1", "gpt-image-1（生成类 · 走 chat 出片）"));
  EXPECT_EQ(openai[1], provider("gpt-5", "gpt-5"));
  EXPECT_EQ(openai[2], provider("claude-sonnet-4", "claude-sonnet-4"));
  EXPECT_EQ(openai[3], provider("veo-3", "veo-3（生成类 · 走 chat 出片）"));
  EXPECT_EQ(openai[4]["envKey"], "DASHSCOPE_API_KEY");
  EXPECT_EQ(openai[5], "not an object");
}

TEST(QwenWriter, TheEnvFileKeepsTheUsersLinesInOrder) {
  // Each case is a .env text before the write and the text expected after it.
  const struct {
    const char* before;
    const char* after;
  } cases[] = {
      {"", "ORVEL_API_KEY=sk-test\n"},
      {"# keys\nDASHSCOPE_API_KEY=sk-ds\nORVEL_API_KEY=sk-old\nexport HTTPS_PROXY=http://127.0.0.1:7890\n\n\n",
       "# keys\nDASHSCOPE_API_KEY=sk-ds\nexport HTTPS_PROXY=http://127.0.0.1:7890\nORVEL_API_KEY=sk-test\n"},
      {"  ORVEL_API_KEY=a\r\nOPENAI_MODEL=x\r\nORVEL_API_KEY=b", "OPENAI_MODEL=x\r\nORVEL_API_KEY=sk-test\n"},
      // A line inside another name's quoted value is that value's text.
      {"CERT=\"-----BEGIN-----\nORVEL_API_KEY=not-an-assignment\n-----END-----\"\nA=1\n",
       "CERT=\"-----BEGIN-----\nORVEL_API_KEY=not-an-assignment\n-----END-----\"\nA=1\nORVEL_API_KEY=sk-test\n"},
      // An old multi-line value of ours goes whole, its lines with it.
      {"ORVEL_API_KEY='old\nFOO=bar'\nB=2\n", "B=2\nORVEL_API_KEY=sk-test\n"},
  };
  // Across the cases, every old ORVEL_API_KEY assignment is removed, even when indented, repeated
  // or left without a final newline, and trailing blank lines go too. The new assignment goes
  // last, kept lines keep their CRLF endings, and the added line ends in a plain newline.
  for (const auto& c : cases) {
    IsolatedHome env;
    env.scratch().file("home/.qwen/.env", c.before);
    EXPECT_EQ(write(env).env, c.after) << c.before;
  }
}

TEST(QwenWriter, RefusesWithoutWriting) {
  // Two settings texts that do not parse as an object, then six keys the .env file cannot hold as
  // they are; every attempt must fail with nothing written.
  const struct {
    const char* settings;
    const char* key;
    const char* error;
  } cases[] = {
      {"{\"model\": {},}", "sk-test", "Qwen Code settings.json 不是合法 JSON："},
      {"\"openai\"", "sk-test", "Qwen Code settings.json 不是合法 JSON：顶层不是对象"},
  };
  // Each key holds a newline, space, #, quote or tab. Written raw, the first would add a second
  // assignment line to .env.
  const char* unsafeKeys[] = {"sk-a\nOPENAI_API_KEY=x", "sk a", "sk#a", "\"sk\"", "sk\ta", "'sk"};
  const std::string keyError = "API Key 含有空白、# 或引号等字符，无法原样写进 Qwen Code 的 .env 文件";
  // The ID check stops the test if position 14 holds another client.
  const Client row = allClients()[14];
  ASSERT_EQ(row.ID, "qwen");
  // Each call gets a fresh home, seeds settings.json, applies with the given key and expects the
  // given error. settings.json must be unchanged, no .env created and no data directory made.
  auto refused = [&](const char* settings, const std::string& key, const std::string& error) {
    IsolatedHome env;
    const std::string path = env.scratch().file("home/.qwen/settings.json", settings);
    Params p = stationParams();
    p.Key = key;
    Result<std::string> applied = applyClient(row, p);
    ASSERT_FALSE(applied.ok()) << key;
    EXPECT_TRUE(testing::isError(applied.errorText(), error));
    EXPECT_EQ(*platform::readFile(path), settings);
    EXPECT_FALSE(platform::fileExists(join(env.home(), ".qwen", ".env")));
    EXPECT_FALSE(platform::fileExists(env.data())) << "no backup, no state";
  };
  for (const auto& c : cases) refused(c.settings, c.key, c.error);
  // Unsafe keys are tried against an empty object, so only the key can cause the refusal.
  for (const char* key : unsafeKeys) refused("{}", key, keyError);
}

TEST(QwenWriter, WritingTwiceGivesTheSameFilesAndCountsAsManaged) {
  IsolatedHome env;
  env.scratch().file("home/.qwen/settings.json", kUserSettings);
  // Starting from user files means the idempotence check also covers merged content, not only
  // fresh output.
  env.scratch().file("home/.qwen/.env", "DASHSCOPE_API_KEY=sk-ds\n");
  Result<FileMap> first = buildQwen(env.home(), stationParams());
  ASSERT_TRUE(first.ok());
  testing::writeAll(*first);
  EXPECT_TRUE(qwenManaged(env.home()));
  Result<FileMap> second = buildQwen(env.home(), stationParams());
  ASSERT_TRUE(second.ok());
  // The second build reads the first build's output, so equal maps show that merging is stable.
  EXPECT_EQ(*second, *first);
}

// Each starting home, then a write through the table's row: either written and what
// Qwen Code will really use, or refused naming the setting that would win, with
// nothing written.
TEST(QwenUses, WritesOnlyWhatQwenWillUse) {
  // An entry of the user's with the same id gpt-5 but its own key variable and address, spliced
  // into several cases below.
  const std::string other = R"({"id": "gpt-5", "envKey": "MY_KEY", "baseUrl": "https://other.example/v1"})";
  const struct Case {
    const char* name;
    std::string settings;           // ~/.qwen/settings.json
    std::string system;             // the system settings file ("" none)
    std::vector<std::pair<const char*, const char*>> files;  // more files under the home
    std::vector<std::pair<const char*, const char*>> vars;   // process environment
    const char* refusal;            // "" when written
  } cases[] = {
      {"empty home", "", "", {}, {}, ""},
      {"ordinary", kUserSettings, "", {}, {}, ""},
      {"the user's entry with the same id first", R"({"modelProviders": {"openai": [)" + other + "]}}", "", {}, {}, ""},
      {"the same id under another key Qwen Code reads first",
       R"({"providerProtocol": {"custom": "openai"}, "modelProviders": {"custom": [)" + other + "]}}", "", {}, {}, ""},
      {"an old key in ~/.env, ours in .qwen/.env wins", "", "", {{"home/.env", "ORVEL_API_KEY=sk-old\n"}}, {}, ""},
      {"another key in the process environment", "", "", {}, {{"ORVEL_API_KEY", "sk-old"}},
       "环境变量 ORVEL_API_KEY 会覆盖这次写入（Qwen Code 会用它作为密钥）"},
      {"system settings choose another login", "", R"({"security": {"auth": {"selectedType": "qwen-oauth"}}})", {}, {},
       "system.json 里的 security.auth.selectedType 会覆盖这次写入"},
      {"system settings replace the providers", "",
       R"({"modelProviders": {"openai": [)" + other + "]}}", {}, {},
       "system.json 里的 modelProviders 会覆盖这次写入（Qwen Code 会用它作为中转站地址）"},
      {"system settings choose another model", "", R"({"model": {"name": "qwen3-coder"}})", {}, {},
       "system.json 里的 model.name 会覆盖这次写入"},
      // A login type enforced as another stops Qwen Code whatever the user selects.
      {"the user's settings enforce another login", R"({"security": {"auth": {"enforcedType": "qwen-oauth"}}})", "", {},
       {}, "settings.json 里的 security.auth.enforcedType（强制使用 qwen-oauth 登录）"},
      {"system settings enforce another login", "", R"({"security": {"auth": {"enforcedType": "gemini"}}})", {}, {},
       "system.json 里的 security.auth.enforcedType（强制使用 gemini 登录）"},
      {"system settings enforce the login we use", "", R"({"security": {"auth": {"enforcedType": "openai"}}})", {}, {}, ""},
      // The system defaults lose to the user's settings, save what these leave unset.
      {"system defaults choose another login", "", "",
       {{"system-defaults.json", R"({"security": {"auth": {"selectedType": "qwen-oauth"}}})"}}, {}, ""},
      {"system defaults enforce another login", "", "",
       {{"system-defaults.json", R"({"security": {"auth": {"enforcedType": "qwen-oauth"}}})"}}, {},
       "system-defaults.json 里的 security.auth.enforcedType"},
  };
  // A refusal is checked by its text, so the cases do not depend on which file the writer would
  // reject.
  const Client row = allClients()[14];
  ASSERT_EQ(row.ID, "qwen");
  for (const Case& c : cases) {
    IsolatedHome env;
    // Variables that could feed the key, address or home are cleared so the host environment
    // cannot change a verdict. The system settings path points into the scratch area, where the
    // file exists only when a case writes it.
    env.env().set("OPENAI_API_KEY", std::nullopt);
    env.env().set("OPENAI_BASE_URL", std::nullopt);
    env.env().set("ORVEL_API_KEY", std::nullopt);
    env.env().set("QWEN_HOME", std::nullopt);
    env.env().set("QWEN_CODE_SYSTEM_SETTINGS_PATH", env.scratch().at("system.json"));
    env.env().set("QWEN_CODE_SYSTEM_DEFAULTS_PATH", std::nullopt);
    // An empty settings string means no user file at all, not an empty file.
    if (!c.settings.empty()) env.scratch().file("home/.qwen/settings.json", c.settings);
    if (!c.system.empty()) env.scratch().file("system.json", c.system);
    for (const auto& [path, text] : c.files) env.scratch().file(path, text);
    for (const auto& [name, value] : c.vars) env.env().set(name, std::string(value));
    Result<std::string> applied = applyClient(row, stationParams());
    // Written cases must succeed and read back the station address, sk-test and gpt-5 as the
    // writer's own, and the row must count as managed.
    if (std::string(c.refusal).empty()) {
      EXPECT_TRUE(applied.ok()) << c.name << ": " << applied.errorText();
      const Effective e = qwenUses(env.home());
      EXPECT_TRUE(e.Ours) << c.name;
      EXPECT_EQ(e.Base.Value, "https://relay.example.com/v1") << c.name;
      EXPECT_EQ(e.Key.Value, "sk-test") << c.name;
      EXPECT_EQ(e.Model.Value, "gpt-5") << c.name;
      EXPECT_TRUE(row.Managed(env.home())) << c.name;
      continue;
    }
    // Refused cases must carry the general not-written heading plus the case's own text, with
    // neither .env nor the data directory present.
    ASSERT_FALSE(applied.ok()) << c.name;
    EXPECT_NE(applied.errorText().find("Qwen Code 的新配置没有通过写入前的检查，没有写入任何文件："), std::string::npos)
        << applied.errorText();
    EXPECT_NE(applied.errorText().find(c.refusal), std::string::npos) << c.name << ": " << applied.errorText();
    EXPECT_FALSE(platform::fileExists(join(env.home(), ".qwen", ".env"))) << c.name;
    EXPECT_FALSE(platform::fileExists(env.data())) << c.name;
  }
}

// A later edit of the user's that Qwen Code would follow instead of us shows as not managed.
TEST(QwenUses, AUserEditThatOverridesUsIsNotManaged) {
  const struct {
    const char* name;
    std::function<void(Json&)> edit;
  } edits[] = {
      {"model switched to the user's own entry", [](Json& s) { s["model"] = {{"name", "qwen3-coder-plus"}}; }},
      {"the user's entry of the same id and address moved first",
       [](Json& s) {
         // The user's entry has the same id and address as the writer's, and inserting it at the
         // front makes it the one found first.
         Json& list = s["modelProviders"]["openai"];
         list.insert(list.begin(), Json{{"id", "gpt-5"}, {"envKey", "MY_KEY"}, {"baseUrl", "https://relay.example.com/v1"}});
       }},
      {"another login", [](Json& s) { s["security"]["auth"]["selectedType"] = "qwen-oauth"; }},
  };
  const Client row = allClients()[14];
  for (const auto& e : edits) {
    IsolatedHome env;
    env.env().set("ORVEL_API_KEY", std::nullopt);
    // MY_KEY gets a value so the user's entry that names it is complete.
    env.env().set("MY_KEY", std::string("sk-mine"));
    // The system settings path names a file that is never created, so no system settings apply.
    env.env().set("QWEN_CODE_SYSTEM_SETTINGS_PATH", env.scratch().at("none.json"));
    env.scratch().file("home/.qwen/settings.json", kUserSettings);
    ASSERT_TRUE(applyClient(row, stationParams()).ok()) << e.name;
    EXPECT_TRUE(row.Managed(env.home())) << e.name;
    const std::string path = join(env.home(), ".qwen", "settings.json");
    // The written file is parsed, edited as a tree and rendered back. The writer's marker
    // therefore stays while the settings the client would follow change.
    Json s = *parseJSON(*platform::readFile(path));
    e.edit(s);
    testing::writeAll({{path, renderJSON(s)}});
    EXPECT_TRUE(qwenManaged(env.home())) << "our marker is still there: " << e.name;
    EXPECT_FALSE(row.Managed(env.home())) << e.name;
  }
}

// Qwen Code takes the first entry of the model's id in the order of its file; a parsed
// tree sorts the provider keys, which would judge the wrong entry.
TEST(QwenUses, ProvidersAreTakenInTheOrderOfTheFile) {
  // The same id at the same address: only the order of the file tells the two apart.
  const std::string mine = R"([{"id": "gpt-5", "envKey": "MY_KEY", "baseUrl": "https://relay.example.com/v1"}])";
  const struct {
    const char* name;
    const char* key;  // the user's provider, put into the file by hand
    bool before;      // before ours in the file
    bool ours;        // whose entry Qwen Code will use
  } cases[] = {
      {"sorted after ours, first in the file", "zz-mine", true, false},
      {"sorted before ours, last in the file", "aa-mine", false, true},
  };
  const Client row = allClients()[14];
  for (const auto& c : cases) {
    IsolatedHome env;
    env.env().set("ORVEL_API_KEY", std::nullopt);
    env.env().set("OPENAI_API_KEY", std::nullopt);
    env.env().set("MY_KEY", std::string("sk-mine"));
    env.env().set("QWEN_CODE_SYSTEM_SETTINGS_PATH", env.scratch().at("none.json"));
    env.scratch().file("home/.qwen/settings.json", kUserSettings);
    ASSERT_TRUE(applyClient(row, stationParams()).ok()) << c.name;
    const std::string path = join(env.home(), ".qwen", "settings.json");
    std::string text = *platform::readFile(path);
    // The insert points come from the rendered text: just after the opening brace of
    // modelProviders, or before the line that closes it, which at two-space indent is the first
    // "\n  }" after it.
    const std::string open = "\"modelProviders\": {";
    const std::size_t at = text.find(open);
    ASSERT_NE(at, std::string::npos) << text;
    const std::size_t close = text.find("\n  }", at);  // the end of modelProviders
    ASSERT_NE(close, std::string::npos) << text;
    const std::string entry = "\"" + std::string(c.key) + "\": " + mine;
    // The entry goes in with a trailing comma before the first existing key, or with a leading
    // comma after the last one.
    if (c.before) text.insert(at + open.size(), entry + ",");
    else text.insert(close, "," + entry);
    // The user's key speaks the OpenAI protocol too.
    text.insert(1, "\"providerProtocol\": {\"" + std::string(c.key) + "\": \"openai\"},");
    // The edited text must still parse; otherwise the verdict below would judge a broken file.
    ASSERT_TRUE(parseJSON(text).ok()) << text;
    testing::writeAll({{path, text}});
    // With zz-mine first in the file the user's entry wins and the key read back is sk-mine. With
    // aa-mine last the writer's wins, though a sorted tree would put aa-mine first.
    const Effective e = qwenUses(env.home());
    EXPECT_EQ(e.Ours, c.ours) << c.name;
    EXPECT_EQ(e.Key.Value, c.ours ? "sk-test" : "sk-mine") << c.name;
    // Managed has to agree with Ours in both orders.
    EXPECT_EQ(row.Managed(env.home()), c.ours) << c.name;
  }
}

// Settings files a user may well have, each ending in a file Qwen Code reads and uses
// (our entry, our key, our model), or in a refusal with every byte left as it was.
TEST(QwenUses, HostileButValidSettingsAreWrittenAndUsedOrRefused) {
  const struct {
    const char* name;
    std::string settings;
    const char* kept;  // a value of the user's the write keeps ("" none)
    // Set to false only for the hand-made provider listed before the writer's, which must be
    // refused.
    bool written;
  } cases[] = {
      {"byte order mark, CRLF lines, comments on the lines the write edits",
       "\xEF\xBB\xBF{\r\n  \"model\": {\"name\": \"qwen3-coder-plus\"}, // chosen by hand\r\n"
       "  \"modelProviders\": {\"openai\": []} /* mine */,\r\n  \"theme\": \"dark\"\r\n}\r\n",
       "dark", true},
      {"an escaped provider name that is openai, with the user's entry of the same id",
       R"({"modelProviders": {"open\u0061i": [{"id": "gpt-5", "envKey": "MY_KEY", "baseUrl": "https://relay.example.com/v1"}]}, "theme": "dark"})",
       "dark", true},
      {"modelProviders twice: the later one counts",
       R"({"modelProviders": {"zz": [{"id": "gpt-5", "envKey": "MY_KEY"}]}, "modelProviders": {}, "theme": "dark"})",
       "dark", true},
      {"a multi-line text",
       R"({"systemPrompt": "line one\nline two\r\n\u2028", "theme": "dark"})", "dark", true},
      {"a hand-made provider with our model at our address, listed before ours",
       R"({"providerProtocol": {"custom": "openai"}, "modelProviders": {"custom": [{"id": "gpt-5", "envKey": "MY_KEY", "baseUrl": "https://relay.example.com/v1"}]}})",
       "", false},
  };
  const Client row = allClients()[14];
  ASSERT_EQ(row.ID, "qwen");
  for (const auto& c : cases) {
    IsolatedHome env;
    // MY_KEY is cleared too, so no case can pass through a key taken from the environment.
    for (const char* name : {"ORVEL_API_KEY", "OPENAI_API_KEY", "OPENAI_BASE_URL", "QWEN_HOME", "MY_KEY"})
      env.env().set(name, std::nullopt);
    env.env().set("QWEN_CODE_SYSTEM_SETTINGS_PATH", env.scratch().at("none.json"));
    // The path is kept so a refusal can be checked to name it and to leave its exact bytes.
    const std::string path = env.scratch().file("home/.qwen/settings.json", c.settings);
    Result<std::string> applied = applyClient(row, stationParams());
    // Refused cases must say nothing was written, name the settings path, keep every byte of the
    // file, and create no data directory.
    if (!c.written) {
      ASSERT_FALSE(applied.ok()) << c.name;
      EXPECT_NE(applied.errorText().find("没有写入任何文件"), std::string::npos) << applied.errorText();
      EXPECT_NE(applied.errorText().find(path), std::string::npos) << applied.errorText();
      EXPECT_EQ(testing::readText(path), c.settings) << c.name;
      EXPECT_FALSE(platform::fileExists(env.data())) << c.name;
      continue;
    }
    // Written cases must read back the writer's address, key and model and count as managed, even
    // with a byte order mark, CRLF lines, escaped key names or duplicate keys in the file.
    ASSERT_TRUE(applied.ok()) << c.name << ": " << applied.errorText();
    const Effective e = qwenUses(env.home());
    EXPECT_TRUE(e.Ours) << c.name;
    EXPECT_EQ(e.Base.Value, "https://relay.example.com/v1") << c.name;
    EXPECT_EQ(e.Key.Value, "sk-test") << c.name;
    EXPECT_EQ(e.Model.Value, "gpt-5") << c.name;
    EXPECT_TRUE(row.Managed(env.home())) << c.name;
    Result<Json> doc = parseJSON(testing::readText(path));
    ASSERT_TRUE(doc.ok()) << c.name;
    // An empty kept string makes *c.kept the terminating zero, so that case skips the theme check.
    if (*c.kept) {
      EXPECT_EQ((*doc)["theme"], c.kept) << c.name;
    }
  }
}

}  // namespace
}  // namespace orvel
