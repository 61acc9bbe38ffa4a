#include "store/apply.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "formats/jsonc.h"
#include "platform/platform.h"
#include "store/backup.h"
#include "store/state.h"
#include "clients/clients.h"
#include "writers/station.h"
#include "support/scratch.h"

namespace orvel {
namespace {

using platform::join;
using testing::IsolatedHome;
using testing::readText;

// A client of the test's own making: fixed paths under the home folder, a writer
// that returns whatever the test puts into `output`, and a managed test of the test's
// choosing (by default one that recognises anything).
struct TestClient {
  std::vector<std::string> relative;  // paths below home
  Result<FileMap> output = FileMap{};
  int builds = 0;
  std::function<bool(const std::string& home)> managed = [](const std::string&) { return true; };
  bool jsonComments = false;

  Client client() {
    Client c;
    c.ID = "testclient";
    c.Name = "Test Client";
    c.Kind = "CLI";
    c.Paths = [this](const std::string& home) {
      std::vector<std::string> out;
      for (const auto& r : relative) out.push_back(join(home, r));
      return out;
    };
    c.Detect = [](const std::string&) { return std::vector<std::string>{}; };
    c.Managed = [this](const std::string& home) { return managed(home); };
    c.JSONComments = jsonComments;
    c.Build = [this](const std::string&, const Params&) {
      ++builds;
      return output;
    };
    return c;
  }
};

Params params(const std::string& model = "m1") {
  Params p;
  p.Base = "https://relay.example";
  p.Key = "sk-test";
  p.Model = model;
  return p;
}

TEST(ApplyClient, WriterFailureTouchesNothing) {
  IsolatedHome env;
  TestClient t{{"cfg/a.json"}, Error{"写不了"}};
  auto r = applyClient(t.client(), params());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.errorText(), "写不了");
  EXPECT_FALSE(platform::fileExists(env.data())) << "no backup, no state";
  EXPECT_FALSE(platform::fileExists(join(env.home(), "cfg")));
}

TEST(ApplyClient, WritesFilesWithTheirFolderChainAndRecordsEverything) {
  IsolatedHome env;
  const std::string deep = join(env.home(), "new", "chain", "of", "folders", "config.toml");
  const std::string existing = env.scratch().file("home/old.json", "{\"old\":true}");
  TestClient t{{"new/chain/of/folders/config.toml", "old.json", "untouched.txt"}};
  t.output = FileMap{{deep, "key = 1\n"}, {existing, "{\"new\":true}\n"}};
  auto id = applyClient(t.client(), params("m7"));
  ASSERT_TRUE(id.ok()) << id.errorText();

  EXPECT_EQ(readText(deep), "key = 1\n");
  EXPECT_EQ(readText(existing), "{\"new\":true}\n");
  EXPECT_FALSE(platform::fileExists(join(env.home(), "untouched.txt")));

  auto latest = latestWrittenBackup("testclient");
  ASSERT_TRUE(latest.has_value());
  EXPECT_EQ(latest->ID, *id);
  ASSERT_EQ(latest->Files.size(), 3u);
  EXPECT_FALSE(latest->Files[0].Existed);
  EXPECT_TRUE(latest->Files[1].Existed);
  EXPECT_EQ(latest->Files[2].After, "") << "left out of the file map: backed up, not written";

  auto state = loadState();
  ASSERT_EQ(state.count("testclient"), 1u);
  EXPECT_EQ(state["testclient"].Backup, *id);
  EXPECT_EQ(state["testclient"].Model, "m7");
  EXPECT_EQ(state["testclient"].Base, "https://relay.example");
  EXPECT_FALSE(state["testclient"].AppliedAt.empty());
}

TEST(ApplyClient, SecondWriteBacksUpTheFirstWritesOutput) {
  IsolatedHome env;
  const std::string path = env.scratch().file("home/c.json", "original");
  TestClient t{{"c.json"}};
  t.output = FileMap{{path, "{\"n\": 1}"}};
  auto first = applyClient(t.client(), params());
  ASSERT_TRUE(first.ok());
  t.output = FileMap{{path, "{\"n\": 2}"}};
  auto second = applyClient(t.client(), params());
  ASSERT_TRUE(second.ok());
  ASSERT_NE(*first, *second);
  EXPECT_EQ(readText(join(backupsRoot("testclient"), *first, "file0.json")), "original");
  EXPECT_EQ(readText(join(backupsRoot("testclient"), *second, "file0.json")), "{\"n\": 1}");
  EXPECT_EQ(readText(join(backupsRoot("testclient"), *second, "file0.after.json")), "{\"n\": 2}");
  EXPECT_EQ(latestBackup("testclient")->ID, *second);

  // Undo goes back one write; undo again lands on the same place.
  ASSERT_TRUE(restoreBackup("testclient", *second, false, {path}).ok());
  EXPECT_EQ(readText(path), "{\"n\": 1}");
  ASSERT_TRUE(restoreBackup("testclient", *second, false, {path}).ok());
  EXPECT_EQ(readText(path), "{\"n\": 1}");
}

TEST(ApplyClient, SnapshotFailureStillSucceedsAndRecordsTheWrite) {
  IsolatedHome env;
  // A 245-character name is a valid file, but its after copy "file1.after" + name is
  // longer than any file system allows, so the snapshot fails half-way.
  const std::string longName = "." + std::string(244, 'n');
  const std::string a = join(env.home(), "a.json");
  const std::string b = join(env.home(), longName);
  TestClient t{{"a.json", longName}};
  t.output = FileMap{{a, "[\"A\"]"}, {b, "B"}};
  auto id = applyClient(t.client(), params());
  ASSERT_TRUE(id.ok()) << id.errorText();
  EXPECT_EQ(readText(a), "[\"A\"]");
  EXPECT_EQ(readText(b), "B");
  EXPECT_EQ(loadState()["testclient"].Backup, *id);
  EXPECT_EQ(latestBackup("testclient")->ID, *id);
  EXPECT_FALSE(latestWrittenBackup("testclient").has_value()) << "no complete snapshot, no written mark";
}

TEST(ApplyClient, UnreadableConfigurationRefusesTheWrite) {
  IsolatedHome env;
  const std::string blocked = env.scratch().dir("home/blocked.json");
  const std::string other = join(env.home(), "other.json");
  TestClient t{{"other.json", "blocked.json"}};
  t.output = FileMap{{other, "{}"}, {blocked, "{}"}};
  auto r = applyClient(t.client(), params());
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.errorText().find(blocked), std::string::npos) << r.errorText();
  EXPECT_FALSE(platform::fileExists(other)) << "nothing written";
  EXPECT_TRUE(platform::isDirectory(blocked));
  EXPECT_FALSE(platform::fileExists(env.data()));
}

TEST(ApplyClient, FileOutsideTheClientsPathsIsRefused) {
  IsolatedHome env;
  const std::string mine = join(env.home(), "mine.json");
  const std::string stranger = env.scratch().file("home/stranger.json", "keep me");
  TestClient t{{"mine.json"}};
  t.output = FileMap{{mine, "x"}, {stranger, "overwritten"}};
  auto r = applyClient(t.client(), params());
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.errorText().find(stranger), std::string::npos);
  EXPECT_EQ(readText(stranger), "keep me");
  EXPECT_FALSE(platform::fileExists(mine));
  EXPECT_FALSE(platform::fileExists(env.data()));
}

// The check in front of every write: a text its client could not read is refused
// before anything is backed up or written.
TEST(ApplyClient, TextThatDoesNotReadBackIsRefusedBeforeAnyBackup) {
  const struct {
    const char* file;  // below home
    const char* text;
    bool jsonComments;
    const char* kind;  // "" when the text is fine
  } cases[] = {
      {"cfg/a.json", "{\"a\": 1,}\n", false, "JSON"},
      {"cfg/a.json", "// mine\n{\"a\": 1}\n", false, "JSON"},
      {"cfg/a.json", "// mine\n{\"a\": 1}\n", true, ""},
      {"cfg/a.json", "{\"a\": 1}\n", false, ""},
      {"cfg/c.toml", "a = 1\na = 2\n", false, "TOML"},
      {"cfg/c.toml", "s = \"\"\"open\n", false, "TOML"},
      {"cfg/c.toml", "[t] # mine\na = 'x'\n", false, ""},
      {"cfg/c.yaml", "a: [1, 2\n", false, "YAML"},
      {"cfg/c.yaml", "a: 1\n---\nb: [\n", false, "YAML"},
      {"cfg/c.yml", "a: 1\n---\nb: 2\n", false, ""},
      {"cfg/.env", "A=\"open\nB=2\n", false, ".env"},
      {"cfg/.env", "just words\n", false, ".env"},
      {"cfg/.env", "# c\nexport A = \"x\ny\"\nB=2\n", false, ""},
  };
  for (const auto& c : cases) {
    IsolatedHome env;
    const std::string path = env.scratch().file(std::string("home/") + c.file, "old");
    TestClient t{{c.file}};
    t.jsonComments = c.jsonComments;
    t.output = FileMap{{path, c.text}};
    auto r = applyClient(t.client(), params());
    if (*c.kind == 0) {
      EXPECT_TRUE(r.ok()) << c.file << " " << c.text << r.errorText();
      EXPECT_EQ(readText(path), c.text);
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.file << " " << c.text;
    EXPECT_TRUE(r.errorText().starts_with("Test Client 的新配置没有通过写入前的检查，没有写入任何文件："))
        << r.errorText();
    EXPECT_NE(r.errorText().find(path + " 不是合法"), std::string::npos) << r.errorText();
    EXPECT_NE(r.errorText().find(c.kind), std::string::npos) << r.errorText();
    EXPECT_EQ(readText(path), "old") << c.file;
    EXPECT_FALSE(platform::fileExists(env.data())) << "no backup, no state: " << c.file;
  }
}

TEST(ApplyClient, ResultTheManagedTestWouldNotRecogniseIsRefused) {
  IsolatedHome env;
  const std::string path = env.scratch().file("home/cfg/a.json", "{\"provider\": \"orvel\"}");
  TestClient t{{"cfg/a.json"}};
  // The managed test reads through readText, so it must see the new text, not the disk.
  t.managed = [&path](const std::string&) { return readJSON(path).value_or(Json{}).contains("provider"); };
  t.output = FileMap{{path, "{\"other\": 1}\n"}};
  auto r = applyClient(t.client(), params());
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.errorText().starts_with("Test Client 的新配置没有通过写入前的检查，没有写入任何文件："))
      << r.errorText();
  EXPECT_NE(r.errorText().find(path), std::string::npos) << r.errorText();
  EXPECT_EQ(readText(path), "{\"provider\": \"orvel\"}");
  EXPECT_FALSE(platform::fileExists(env.data()));

  // The same test on a result that carries the entry: accepted although the disk does not.
  (void)platform::writeFileAtomic(path, "{}");
  t.output = FileMap{{path, "{\"provider\": \"orvel\"}\n"}};
  auto ok = applyClient(t.client(), params());
  ASSERT_TRUE(ok.ok()) << ok.errorText();
  EXPECT_EQ(readText(path), "{\"provider\": \"orvel\"}\n");
}

TEST(ApplyClient, ReadOnlyFileRefusesTheWriteBeforeAnythingIsWritten) {
  IsolatedHome env;
  const std::string first = env.scratch().file("home/a.json", "{\"a\": 0}");
  const std::string locked = env.scratch().file("home/z.json", "{\"z\": 0}");
  ASSERT_TRUE(platform::setMode(locked, 0444).ok());  // the read-only attribute on Windows
  TestClient t{{"a.json", "z.json"}};
  t.output = FileMap{{first, "{\"a\": 1}\n"}, {locked, "{\"z\": 1}\n"}};
  auto r = applyClient(t.client(), params());
  (void)platform::setMode(locked, 0644);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.errorText(), "文件是只读的：" + locked);
  EXPECT_EQ(readText(first), "{\"a\": 0}") << "files in front of it are not written either";
  EXPECT_EQ(readText(locked), "{\"z\": 0}");
  EXPECT_FALSE(platform::fileExists(env.data())) << "no backup, no state";
}

#ifndef _WIN32
TEST(ApplyClient, FilesKeepTheirBitsAndNewFilesWithTheKeyAreOwnerOnly) {
  IsolatedHome env;
  const auto& s = env.scratch();
  struct Case {
    std::string name;
    std::optional<unsigned> before;  // none: the file is new
    std::string text;
    unsigned after;
  } cases[] = {
      {"auth.json", 0600u, "{\"OPENAI_API_KEY\": \"sk-test\"}\n", 0600u},
      {"shared.toml", 0640u, "x = 1\n", 0640u},
      {"plain.json", 0644u, "{\"key\": \"sk-test\"}\n", 0644u},
      {"new-secret.json", std::nullopt, "{\"key\": \"sk-test\"}\n", 0600u},
      {"new-plain.json", std::nullopt, "{}\n", 0644u},
  };
  TestClient t;
  FileMap out;
  for (const auto& c : cases) {
    t.relative.push_back(c.name);
    const std::string p = join(env.home(), c.name);
    if (c.before) {
      s.file("home/" + c.name, "old\n");
      ASSERT_TRUE(platform::setMode(p, *c.before).ok());
    }
    out[p] = c.text;
  }
  t.output = out;
  auto id = applyClient(t.client(), params());
  ASSERT_TRUE(id.ok()) << id.errorText();
  for (const auto& c : cases) EXPECT_EQ(platform::fileMode(join(env.home(), c.name)), c.after) << c.name;

  // Undo puts the old texts back under the same bits; a restore recreates a removed
  // file with the bits it had.
  std::vector<std::string> paths;
  for (const auto& c : cases) paths.push_back(join(env.home(), c.name));
  ASSERT_TRUE(restoreBackup("testclient", *id, false, paths).ok());
  for (const auto& c : cases) {
    if (c.before) EXPECT_EQ(platform::fileMode(join(env.home(), c.name)), *c.before) << c.name;
    else EXPECT_FALSE(platform::fileExists(join(env.home(), c.name))) << c.name;
  }
  ASSERT_TRUE(restoreBackup("testclient", *id, true, paths).ok());
  for (const auto& c : cases) EXPECT_EQ(platform::fileMode(join(env.home(), c.name)), c.after) << c.name;
}

TEST(ApplyClient, CredentialsFileIsOwnerOnly) {
  IsolatedHome env;
  const std::string cred = env.scratch().file("home/.dsh/.credentials.yaml", "old: 1\n");
  (void)platform::setMode(cred, 0644);
  const std::string patch = join(env.home(), ".dsh", "profiles", "desktop", "cordis.patch.yml");
  TestClient t{{".dsh/profiles/desktop/cordis.patch.yml", ".dsh/.credentials.yaml"}};
  t.output = FileMap{{patch, "- id: x\n"}, {cred, "token: s\n"}};
  ASSERT_TRUE(applyClient(t.client(), params()).ok());
  EXPECT_EQ(platform::fileMode(cred), 0600u);
  EXPECT_EQ(platform::fileMode(patch), 0644u);
}
#endif

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

// A preview shows planClient's texts; a write must put exactly those on disk, and
// planning alone must leave every file, backup and record as it was.
TEST(PlanClient, WriteAppliesExactlyThePlannedTextsAndPlanningTouchesNothing) {
  for (const std::string id : {"claude-code", "codex"}) {
    IsolatedHome env;
    env.scratch().file("home/.claude/settings.json", "// mine\n{\"env\": {\"HTTPS_PROXY\": \"http://127.0.0.1:1\"}}\n");
    env.scratch().file("home/.codex/config.toml", "# mine\nmodel = \"o3\"\n\n[profiles.fast]\nmodel = \"x\"\n");
    Client client;
    for (auto& c : allClients())
      if (c.ID == id) client = c;
    Params p = testing::stationParams();

    auto plan = planClient(client, p);
    ASSERT_TRUE(plan.ok()) << id << ": " << plan.errorText();
    ASSERT_FALSE(plan->empty()) << id;
    EXPECT_FALSE(platform::fileExists(env.data())) << id << ": planning takes no backup, keeps no record";
    for (const auto& [path, text] : *plan) EXPECT_NE(readText(path), text) << id << ": not written yet: " << path;

    auto written = applyClient(client, p);
    ASSERT_TRUE(written.ok()) << id << ": " << written.errorText();
    for (const auto& [path, text] : *plan) EXPECT_EQ(readText(path), text) << id << ": " << path;
  }
}

}  // namespace
}  // namespace orvel
