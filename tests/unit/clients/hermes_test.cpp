/*
 * Tests the writer that merges the station's provider entry and default model into the YAML config
 * of the hermes client, and the reader that judges whether that client will still use them. Writer
 * tests call buildHermes directly and compare the exact text produced, or parse it back with
 * testing::readBack and inspect nodes. Reader tests go through applyClient with the hermes client
 * row, which refuses instead of writing when another setting would win, and must then leave the
 * file and data directory untouched. Each case builds a fresh IsolatedHome, so files and variables
 * set in one case do not carry into the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "clients/hermes.h"
#include "clients/managed.h"
#include "formats/yaml.h"
#include "platform/platform.h"
#include "store/apply.h"
#include "support/scratch.h"
#include "writers/station.h"
#include "writers/writers.h"
#include "writers/yaml_check.h"

namespace orvel {
namespace {

using platform::join;
using testing::IsolatedHome;
using testing::stationParams;

// Path of the config relative to the scratch root; ORVEL_TEST_HERMES is a macro joined to the
// neighbouring literals by string-literal concatenation.
const char kConfig[] = "home/" ORVEL_TEST_HERMES "/config.yaml";

// Builds the hermes files for env's home and returns the config text, expecting exactly one file
// in the map. A failed build is recorded and gives an empty string, and a map without the config
// path gives the marker text "<missing>", so a later EXPECT_EQ fails with a readable difference
// instead of dereferencing end().
std::string writeHermes(const IsolatedHome& env, const Params& p = stationParams()) {
  Result<FileMap> files = buildHermes(env.home(), p);
  EXPECT_TRUE(files.ok()) << files.errorText();
  if (!files) return {};
  EXPECT_EQ(files->size(), 1u);
  auto it = files->find(env.scratch().at(kConfig));
  return it == files->end() ? "<missing>" : it->second;
}

// The provider entry the writer emits for stationParams(): keys in alphabetical order, each model
// as a key with an empty flow map, indented as one list item under custom_providers.
const char kEntry[] =
    "  - api_key: sk-test\n"
    "    api_mode: chat_completions\n"
    "    base_url: https://relay.example.com/v1\n"
    "    model: gpt-5\n"
    "    models:\n"
    "      claude-sonnet-4: {}\n"
    "      gpt-5: {}\n"
    "    name: orvel\n";

TEST(HermesWriter, CreatesTheFileFromNothing) {
  // Four empty starting points: no file (nullptr), an empty file, whitespace only, and a lone
  // comment; every one must produce the same document.
  for (const char* before : {(const char*)nullptr, "", "  \n", "# only a comment\n"}) {
    IsolatedHome env;
    if (before) env.scratch().file(kConfig, before);
    // Only the comment case carries text forward: before = "# only a comment\n" makes head that
    // line, while "" and "  \n" give an empty head, and nullptr short-circuits before before[0] is
    // read.
    const std::string head = before && before[0] == '#' ? before : "";
    EXPECT_EQ(writeHermes(env), head + "custom_providers:\n" + kEntry +
                                    "model:\n"
                                    "  default: gpt-5\n"
                                    "  provider: orvel\n")
        << (before ? before : "no file");
  }
}

// The first case shows the entry named exactly orvel removed and the new entry appended after the
// user's entries, while the differently cased Orvel stays; the anchor &relay moves onto the entry
// whose alias used it, CRLF becomes LF, two spaces before an inline comment become one, and model
// gains provider while keeping max_turns and its inline comment. The second case replaces plain
// scalar values of custom_providers and model with the list and mapping the writer needs.
TEST(HermesWriter, KeepsTheUsersProvidersCommentsAndOrder) {
  // after is a std::string so expected text can be built by concatenating kEntry between literals.
  const struct {
    const char* name;
    const char* before;
    std::string after;
  } cases[] = {
      {"comments above, beside and below; an anchor on the old entry that a user's entry uses; "
       "a flow list; CRLF",
       "# Hermes settings\r\n"
       "toolsets: [web, terminal]  # flow\r\n"
       "\r\n"
       "# providers I use\r\n"
       "custom_providers:\r\n"
       "  - name: local\r\n"
       "    base_url: http://127.0.0.1:8080/v1  # llama.cpp\r\n"
       "  # the relay\r\n"
       "  - name: orvel\r\n"
       "    api_key: &relay sk-old\r\n"
       "  - name: Orvel\r\n"
       "    api_key: *relay\r\n"
       "model:\r\n"
       "  default: old-model  # the old default\r\n"
       "  max_turns: 30\r\n"
       "# the end\r\n",
       // Line feeds throughout, one blank before a line comment; the anchor moves to the
       // entry that still uses it, and the comment above the old entry goes with ours.
       std::string("# Hermes settings\n"
                   "toolsets: [web, terminal] # flow\n"
                   "\n"
                   "# providers I use\n"
                   "custom_providers:\n"
                   "  - name: local\n"
                   "    base_url: http://127.0.0.1:8080/v1 # llama.cpp\n"
                   "  - name: Orvel\n"
                   "    api_key: &relay sk-old\n"
                   "  # the relay\n") +
           kEntry +
           "model:\n"
           "  default: gpt-5 # the old default\n"
           "  max_turns: 30\n"
           "  provider: orvel\n"
           "# the end\n"},
      {"custom_providers a plain text, model a plain model name",
       "custom_providers: none\nmodel: gpt-4o\nterminal: {backend: local}\n",
       std::string("custom_providers:\n") + kEntry +
           "model:\n"
           "  default: gpt-5\n"
           "  provider: orvel\n"
           "terminal: {backend: local}\n"},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    env.scratch().file(kConfig, c.before);
    EXPECT_EQ(writeHermes(env), c.after) << c.name;
  }
}

// Invalid YAML, a sequence root and a plain scalar root are each refused through applyClient; the
// message must match the expected prefix, the file must be byte-for-byte unchanged, and no data
// directory may exist, so a refusal leaves no backup or state.
TEST(HermesWriter, RefusesWhatItCannotEditAndWritesNothing) {
  const struct {
    const char* file;
    const char* error;
  } cases[] = {
      {"model: [unclosed\n", "Hermes config.yaml 不是合法 YAML："},
      {"- a\n- b\n", "Hermes config.yaml 根节点必须是映射"},
      {"just text\n", "Hermes config.yaml 根节点必须是映射"},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    const std::string path = env.scratch().file(kConfig, c.file);
    Result<std::string> applied = applyClient(testing::clientRow("hermes"), stationParams());
    ASSERT_FALSE(applied.ok()) << c.file;
    EXPECT_TRUE(testing::isError(applied.errorText(), c.error));
    EXPECT_EQ(*platform::readFile(path), c.file);
    EXPECT_FALSE(platform::fileExists(env.data()));
  }
}

TEST(HermesWriter, DefaultsReadBackAsTheyWereMeant) {
  // A chosen model that reads as a number stays a text; a video model stays the user's
  // default while the provider's own model is the first chat model.
  IsolatedHome env;
  // stationParams("4.5") makes 4.5 the chosen model and pushing it into Models lists it as a chat
  // model; the style check proves it was written double-quoted, since a plain 4.5 would read back
  // as a float.
  Params p = stationParams("4.5");
  p.Models.push_back("4.5");
  YamlNodePtr root = testing::readBack(writeHermes(env, p));
  ASSERT_TRUE(root);
  YamlNodePtr model = yamlMapNode(root, "model");
  EXPECT_EQ(yamlMapGet(model, "default"), "4.5");
  EXPECT_EQ(yamlMapNode(model, "default")->style, YamlStyle::DoubleQuoted);

  IsolatedHome env2;
  root = testing::readBack(writeHermes(env2, stationParams("veo-3")));
  ASSERT_TRUE(root);
  EXPECT_EQ(yamlMapGet(yamlMapNode(root, "model"), "default"), "veo-3");
  // content.at(0) throws instead of reading past the end if the provider list came out empty.
  YamlNodePtr entry = yamlMapNode(root, "custom_providers")->content.at(0);
  EXPECT_EQ(yamlMapGet(entry, "model"), "gpt-5");
  EXPECT_EQ(testing::keys(yamlMapNode(entry, "models")),
            (std::vector<std::string>{"claude-sonnet-4", "gpt-5"}));
}

// Ids with quotes, a backslash, colons, a space before a hash, leading spaces, non-ASCII text, a
// leading dash and a YAML boolean word, plus a key holding a colon-space and quotes, all need
// quoting or escaping to read back unchanged.
TEST(HermesWriter, AwkwardModelNamesReadBackExactly) {
  const std::vector<std::string> ids = {"a\"quoted\"", "back\\slash", "vendor:model:v1", "tag #1",
                                        "  leading", "通义千问-max", "- dash", "true"};
  IsolatedHome env;
  Params p = stationParams(ids[0]);
  p.Models = ids;
  p.Key = "sk-#1: 'x'";
  YamlNodePtr root = testing::readBack(writeHermes(env, p));
  ASSERT_TRUE(root);
  YamlNodePtr entry = yamlMapNode(root, "custom_providers")->content.at(0);
  EXPECT_EQ(yamlMapGet(entry, "api_key"), p.Key);
  EXPECT_EQ(yamlMapGet(entry, "model"), ids[0]);
  // Key order in the models mapping is not under test, so both sides are sorted before comparing.
  std::vector<std::string> got = testing::keys(yamlMapNode(entry, "models"));
  std::sort(got.begin(), got.end());
  std::vector<std::string> want = ids;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  EXPECT_EQ(yamlMapGet(yamlMapNode(root, "model"), "default"), ids[0]);
}

// hermesManaged is false for a file holding only the user's provider and true once the first build
// is written to disk; rebuilding over that output must give an identical FileMap, so repeated
// applies leave the file as it is.
TEST(HermesWriter, WritingTwiceGivesTheSameTextAndCountsAsManaged) {
  IsolatedHome env;
  env.scratch().file(kConfig, "# mine\ncustom_providers:\n  - name: local\n    base_url: x\n");
  EXPECT_FALSE(hermesManaged(env.home()));
  Result<FileMap> first = buildHermes(env.home(), stationParams());
  ASSERT_TRUE(first.ok());
  testing::writeAll(*first);
  EXPECT_TRUE(hermesManaged(env.home()));
  Result<FileMap> second = buildHermes(env.home(), stationParams());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, *first);
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

// Starting homes → written and used, or refused naming what Hermes would take instead.
TEST(HermesReader, WritesOnlyWhatHermesWillUse) {
  // Each case has a starting config (nullptr for none) and, for refusals, a fragment of the
  // expected message naming the key path that would take precedence.
  const struct {
    const char* name;
    const char* before;
    std::string refusal;  // part of the error; "" = written
  } cases[] = {
      {"no file", nullptr, ""},
      {"an ordinary file: the user's providers and a model of theirs",
       "custom_providers:\n  - name: mine\n    base_url: https://mine.example/v1\n    api_key: sk-mine\n"
       "model:\n  default: gpt-4o\n  provider: custom:mine\n",
       ""},
      {"an address and key left under model for an earlier provider are dropped",
       "model:\n  default: gpt-4o\n  provider: custom\n  base_url: https://old.example/v1\n  api_key: sk-old\n", ""},
      {"a hand-made provider of our name in another case comes first",
       "custom_providers:\n  - name: Orvel\n    base_url: https://old.example/v1\n    api_key: sk-old\n",
       "config.yaml 里的 custom_providers 的第 1 项（name: Orvel） 会覆盖这次写入"},
      {"the newer providers mapping is looked at before custom_providers",
       "providers:\n  orvel:\n    base_url: https://old.example/v1\n    api_key: sk-old\n",
       "config.yaml 里的 providers.orvel 会覆盖这次写入"},
      {"a second model key: PyYAML keeps the last",
       "model:\n  default: gpt-4o\nother: 1\nmodel:\n  provider: openrouter\n  default: x\n",
       "config.yaml 里的 model.provider 会覆盖这次写入"},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    // HERMES_INFERENCE_PROVIDER is unset so a value in the runner's environment cannot decide the
    // provider and change the outcome.
    env.env().set("HERMES_INFERENCE_PROVIDER", std::nullopt);
    if (c.before) env.scratch().file(kConfig, c.before);
    Result<std::string> id = applyClient(testing::clientRow("hermes"), stationParams());
    if (c.refusal.empty()) {
      ASSERT_TRUE(id.ok()) << c.name << ": " << id.errorText();
      // A successful apply must also be recognised as managed by the client row's Managed check.
      EXPECT_TRUE(testing::clientRow("hermes").Managed(env.home())) << c.name;
      continue;
    }
    ASSERT_FALSE(id.ok()) << c.name;
    EXPECT_NE(id.errorText().find(c.refusal), std::string::npos) << c.name << ": " << id.errorText();
    // No refusal may echo a key; every key in these cases starts with sk-.
    EXPECT_EQ(id.errorText().find("sk-"), std::string::npos) << id.errorText();
    // No data directory means nothing was backed up or recorded for the refused apply.
    EXPECT_FALSE(platform::fileExists(env.data())) << c.name;
  }
}

// Hermes runs in the profile `hermes profile use` made the default (active_profile in
// its root), or in the one HERMES_HOME names: that profile's config.yaml is the one
// written and read; the root's stays as it was.
TEST(HermesReader, TheActiveProfilesConfigurationIsTheOneWritten) {
  const std::string mine = "model:\n  default: gpt-4o\n  provider: openrouter\n";
  // The second case shows the profile name trimmed and lowercased (" Coder " gives profiles/coder)
  // even before that directory exists; the fourth shows a name like ../../x is not used as a path
  // and the root config.yaml is written instead; the last shows HERMES_HOME winning over
  // active_profile.
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // relative to the Hermes root
    bool homeIsProfile;  // HERMES_HOME names profiles/coder
    const char* written;  // relative to the Hermes root
  } cases[] = {
      {"the active profile", {{"active_profile", "coder\n"}, {"profiles/coder/config.yaml", mine}}, false,
       "profiles/coder/config.yaml"},
      {"an active profile not created yet", {{"active_profile", " Coder "}}, false, "profiles/coder/config.yaml"},
      {"the default profile by name", {{"active_profile", "default\n"}}, false, "config.yaml"},
      {"a name Hermes refuses is no path", {{"active_profile", "../../x\n"}}, false, "config.yaml"},
      {"HERMES_HOME names a profile", {{"active_profile", "other\n"}, {"profiles/coder/config.yaml", mine}}, true,
       "profiles/coder/config.yaml"},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    env.env().set("HERMES_INFERENCE_PROVIDER", std::nullopt);
    // The root where Hermes keeps it by default; HERMES_HOME is a variable of the user's
    // that the home override leaves aside, so that case runs on the account's own home.
    const std::string root = platform::dirName(env.scratch().at(kConfig));
    // Skipped on Windows; elsewhere ORVEL_ONBOARD_HOME is unset and HOME points at the isolated
    // home, so the lookup that honours HERMES_HOME still stays inside the scratch tree.
    if (c.homeIsProfile) {
#ifdef _WIN32
      continue;
#else
      env.env().set("ORVEL_ONBOARD_HOME", std::nullopt);
      env.env().set("HOME", env.home());
      env.env().set("HERMES_HOME", join(root, "profiles", "coder"));
#endif
    }
    // The root config always holds the user's own settings, so cases that write a profile can
    // check the root file is left as it was.
    env.scratch().file(kConfig, mine);
    // Creates each file's directory before writing it; the comma operator runs both calls in order
    // within one statement, and both results are discarded.
    for (const auto& [path, text] : c.files) (void)platform::makeDirs(platform::dirName(join(root, path))), (void)platform::writeFileAtomic(join(root, path), text);
    const Client& row = testing::clientRow("hermes");
    // Paths must resolve to exactly the expected file before the apply, so the reader and the
    // writer agree on which config is the live one.
    ASSERT_EQ(row.Paths(env.home()), std::vector<std::string>{join(root, c.written)}) << c.name;
    Result<std::string> id = applyClient(row, stationParams());
    ASSERT_TRUE(id.ok()) << c.name << ": " << id.errorText();
    EXPECT_TRUE(row.Managed(env.home())) << c.name;
    EXPECT_NE(testing::readText(join(root, c.written)).find("name: orvel"), std::string::npos) << c.name;
    // Only when a profile file was written is the root config compared against its original text.
    if (std::string(c.written) != "config.yaml") {
      EXPECT_EQ(testing::readText(join(root, "config.yaml")), mine) << c.name;
    }
  }
}

// The active profile's file with anchors and aliases, on the keys the write edits and on
// others: written with every other key reading as before and the aliases still there,
// or refused naming the file; never another key changed along with ours.
TEST(HermesReader, AnchorsAndAliasesInTheActiveProfile) {
  using Check = std::function<void(const YamlNodePtr& root, const std::string& text)>;
  // Reads map[a][b] as text, used to show values seen through an alias still resolve as before the
  // write.
  auto scalar = [](const YamlNodePtr& map, const char* a, const char* b) {
    return yamlMapGet(yamlMapNode(map, a), b);
  };
  const struct {
    const char* name;
    const char* before;
    const char* refusal;  // part of the refusal; "" = written
    // Runs on the parsed result and on the raw text; the third case needs the raw text because
    // anchors and aliases are no longer visible once parsed. It is nullptr for the refused case,
    // which never reaches the call.
    Check check;
  } cases[] = {
      {"the model mapping anchored, another key its alias",
       "model: &defaults\n  default: gpt-4o\n  provider: openrouter\nfallback_model: *defaults\n", "",
       [&](const YamlNodePtr& root, const std::string&) {
         EXPECT_EQ(scalar(root, "fallback_model", "default"), "gpt-4o");
         EXPECT_EQ(scalar(root, "fallback_model", "provider"), "openrouter");
       }},
      {"the model an alias of another key's mapping",
       "base: &defaults\n  default: gpt-4o\n  provider: openrouter\nmodel: *defaults\n", "",
       [&](const YamlNodePtr& root, const std::string&) {
         EXPECT_EQ(scalar(root, "base", "default"), "gpt-4o");
         EXPECT_EQ(scalar(root, "base", "provider"), "openrouter");
       }},
      {"a provider and its key anchored and aliased elsewhere",
       "custom_providers:\n  - &mine\n    name: mine\n    base_url: https://mine.example/v1\n    api_key: &k sk-mine\n"
       "backup: *mine\nkey_copy: *k\nmodel:\n  default: gpt-4o\n  provider: custom:mine\n",
       "",
       [&](const YamlNodePtr& root, const std::string& text) {
         EXPECT_EQ(yamlMapGet(yamlMapNode(root, "backup"), "name"), "mine");
         EXPECT_EQ(yamlMapGet(root, "key_copy"), "sk-mine");
         for (const char* mark : {"&mine", "*mine", "&k ", "*k"}) EXPECT_NE(text.find(mark), std::string::npos) << mark;
       }},
      {"the provider list an alias of another key's list",
       "mine_list: &list\n  - name: mine\n    base_url: https://mine.example/v1\n    api_key: sk-mine\n"
       "custom_providers: *list\n",
       "",
       [&](const YamlNodePtr& root, const std::string&) {
         const YamlNodePtr list = yamlMapNode(root, "mine_list");
         ASSERT_TRUE(list && list->kind == YamlKind::Sequence);
         ASSERT_EQ(list->content.size(), 1u);
         EXPECT_EQ(yamlMapGet(list->content[0], "name"), "mine");
       }},
      {"a merge key brings another address in under model",
       "old: &old\n  base_url: https://old.example/v1\n  api_key: sk-old\nmodel:\n  <<: *old\n  default: gpt-4o\n",
       "config.yaml 里的 model.base_url", nullptr},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    env.env().set("HERMES_INFERENCE_PROVIDER", std::nullopt);
    const std::string root = platform::dirName(env.scratch().at(kConfig));
    // Replaces the trailing config.yaml (11 characters) of kConfig with active_profile, placing
    // the marker beside the root config and making coder the active profile.
    env.scratch().file(std::string(kConfig).replace(std::string(kConfig).size() - 11, 11, "active_profile"), "coder\n");
    const std::string path = join(root, "profiles", "coder", "config.yaml");
    (void)platform::makeDirs(platform::dirName(path));
    ASSERT_TRUE(platform::writeFileAtomic(path, c.before).ok());
    const Client& row = testing::clientRow("hermes");
    Result<std::string> id = applyClient(row, stationParams());
    if (std::string(c.refusal).empty()) {
      ASSERT_TRUE(id.ok()) << c.name << ": " << id.errorText();
      EXPECT_TRUE(row.Managed(env.home())) << c.name;
      const std::string text = testing::readText(path);
      const YamlNodePtr doc = testing::readBack(text);
      // Every written case must end with model.provider set to orvel, including the one where
      // model began as an alias of another key's mapping.
      EXPECT_EQ(scalar(doc, "model", "provider"), "orvel") << c.name;
      c.check(doc, text);
      continue;
    }
    ASSERT_FALSE(id.ok()) << c.name;
    EXPECT_NE(id.errorText().find(c.refusal), std::string::npos) << c.name << ": " << id.errorText();
    // The refusal must name the profile's directory, so the user can tell which of several config
    // files is meant.
    EXPECT_NE(id.errorText().find(join("profiles", "coder")), std::string::npos) << id.errorText();
    EXPECT_EQ(testing::readText(path), c.before) << c.name;
  }
}

// After a clean apply, swapping our provider line for another provider makes Managed false, and
// hermesUses reports the base setting as coming from model.provider.
TEST(HermesReader, ManagedUntilTheUserOverridesUs) {
  IsolatedHome env;
  ASSERT_TRUE(applyClient(testing::clientRow("hermes"), stationParams()).ok());
  ASSERT_TRUE(testing::clientRow("hermes").Managed(env.home()));
  const std::string path = env.scratch().at(kConfig);
  std::string text = testing::readText(path);
  const std::size_t at = text.find("provider: orvel");
  ASSERT_NE(at, std::string::npos);
  // 15 is the length of "provider: orvel", so replace splices the other provider in at exactly
  // that spot.
  env.scratch().file(kConfig, text.replace(at, 15, "provider: openrouter"));
  EXPECT_FALSE(testing::clientRow("hermes").Managed(env.home()));
  EXPECT_NE(hermesUses(env.home()).Base.From.find("model.provider"), std::string::npos);
}

}  // namespace
}  // namespace orvel
