#include "store/apply.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "formats/jsonc.h"
#include "platform/platform.h"
#include "store/backup.h"
#include "store/change.h"
#include "store/state.h"
#include "clients/clients.h"
#include "formats/json.h"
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
  t.managed = [&path](const std::string&) { return jsonObjectOrEmpty(readJSON(path)).contains("provider"); };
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


// A reader that takes each setting from one line of the planned file "eff.txt"
// ("base|key|model|ours"), so each case states what the client would really use.
TEST(ApplyClient, WritesOnlyWhatTheClientWillReallyUse) {
  struct Case {
    const char* planned;
    const char* why;  // part of the refusal, or "" for a write
  };
  const Case cases[] = {
      {"https://relay.example/v1/|sk-test|m1|1", ""},
      {"HTTPS://Relay.Example|sk-test|m1|1", ""},
      {"https://other.example|sk-test|m1|0", "eff.txt 里的 base 会覆盖这次写入（Test Client 会用它作为中转站地址）"},
      {"https://relay.example|sk-old|m1|0", "eff.txt 里的 key 会覆盖这次写入（Test Client 会用它作为密钥）"},
      {"https://relay.example|sk-test|gpt-4o|0", "eff.txt 里的 model 会覆盖这次写入（Test Client 会用它作为默认模型）"},
      {"https://relay.example||m1|1", "写入后 Test Client 找不到可用的密钥"},
      {"https://relay.example/v1/chat|sk-test|m1|1", "会用它作为中转站地址"},
  };
  for (const Case& c : cases) {
    IsolatedHome env;
    const std::string path = join(env.home(), "eff.txt");
    TestClient t{{"eff.txt"}};
    t.output = FileMap{{path, c.planned}};
    Client client = t.client();
    client.Uses = [](const std::string& home) {
      std::string text = orvel::readText(join(home, "eff.txt"));
      std::vector<std::string> f;
      for (std::size_t at = 0;;) {
        std::size_t bar = text.find('|', at);
        f.push_back(text.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
        if (bar == std::string::npos) break;
        at = bar + 1;
      }
      f.resize(4);
      Effective e;
      e.Base = {f[0], "eff.txt 里的 base"};
      e.Key = {f[1], f[1].empty() ? "" : "eff.txt 里的 key"};
      e.Model = {f[2], "eff.txt 里的 model"};
      e.Ours = f[3] == "1";
      return e;
    };
    auto id = applyClient(client, params());
    if (std::string(c.why).empty()) {
      EXPECT_TRUE(id.ok()) << c.planned << ": " << id.errorText();
      continue;
    }
    ASSERT_FALSE(id.ok()) << c.planned;
    EXPECT_NE(id.errorText().find(c.why), std::string::npos) << id.errorText();
    EXPECT_EQ(id.errorText().find("sk-"), std::string::npos) << "no key in the text: " << id.errorText();
    EXPECT_FALSE(platform::fileExists(path)) << c.planned;
    EXPECT_FALSE(platform::fileExists(env.data())) << "no backup, no state";
  }
}

TEST(Clients, SameStation) {
  EXPECT_TRUE(sameStation("https://a.example", "https://A.EXAMPLE/v1/"));
  EXPECT_TRUE(sameStation("http://127.0.0.1:8080/v1", "http://127.0.0.1:8080"));
  EXPECT_TRUE(sameStation("https://a.example/api", "https://a.example/api/v1"));
  EXPECT_FALSE(sameStation("https://a.example", "https://b.example"));
  EXPECT_FALSE(sameStation("https://a.example/API", "https://a.example/api")) << "the path keeps its case";
  EXPECT_FALSE(sameStation("https://a.example/v1/chat", "https://a.example"));
  EXPECT_FALSE(sameStation("", ""));
}

// The rows of one request are written in order; a refused row stops nothing, and every
// row that wrote has its record in state.json.
TEST(ApplyClients, EveryRowThatWroteIsRecordedAndARefusedRowStopsNothing) {
  IsolatedHome env;
  TestClient first{{"one.json"}}, refused{{"two.json"}, Error{"写不了"}}, last{{"three.toml"}};
  first.output = FileMap{{join(env.home(), "one.json"), "{\"a\":1}\n"}};
  last.output = FileMap{{join(env.home(), "three.toml"), "a = 1\n"}};
  std::vector<ApplyRow> rows = {{first.client(), params("m1"), std::nullopt},
                                {refused.client(), params("m2"), std::nullopt},
                                {last.client(), params("m3"), std::nullopt}};
  rows[1].client.ID = "refused";
  rows[2].client.ID = "last";
  const auto results = applyClients(rows);
  ASSERT_EQ(results.size(), 3u);
  ASSERT_TRUE(results[0].ok()) << results[0].errorText();
  ASSERT_FALSE(results[1].ok());
  EXPECT_NE(results[1].errorText().find("写不了"), std::string::npos);
  ASSERT_TRUE(results[2].ok()) << results[2].errorText();
  EXPECT_EQ(readText(join(env.home(), "three.toml")), "a = 1\n");

  auto state = loadState();
  EXPECT_EQ(state.count("refused"), 0u);
  ASSERT_EQ(state.count("testclient"), 1u);
  ASSERT_EQ(state.count("last"), 1u);
  EXPECT_EQ(state["testclient"].Backup, *results[0]);
  EXPECT_EQ(state["last"].Backup, *results[2]);
  EXPECT_EQ(state["last"].Model, "m3");
}

// The after copies of a request's rows are made together; one that cannot be made (a
// name too long for its after copy) costs only its own row the "restore" choice.
TEST(ApplyClients, EachRowKeepsItsAfterCopyWhenAnotherRowsCannotBeMade) {
  IsolatedHome env;
  const std::string longName = "." + std::string(244, 'n');
  TestClient first{{"one.json"}}, broken{{longName}}, last{{"three.json"}};
  first.output = FileMap{{join(env.home(), "one.json"), "[1]"}};
  broken.output = FileMap{{join(env.home(), longName), "B"}};
  last.output = FileMap{{join(env.home(), "three.json"), "[3]"}};
  std::vector<ApplyRow> rows = {{first.client(), params(), std::nullopt},
                                {broken.client(), params(), std::nullopt},
                                {last.client(), params(), std::nullopt}};
  rows[1].client.ID = "broken";
  rows[2].client.ID = "last";
  const auto results = applyClients(rows);
  ASSERT_EQ(results.size(), 3u);
  for (const auto& r : results) ASSERT_TRUE(r.ok()) << r.errorText();
  EXPECT_EQ(readText(join(env.home(), longName)), "B") << "the write stands without its after copy";
  EXPECT_FALSE(latestWrittenBackup("broken").has_value());
  for (const char* id : {"testclient", "last"}) {
    SCOPED_TRACE(id);
    auto written = latestWrittenBackup(id);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->ID, *results[std::string(id) == "last" ? 2 : 0]);
    // After "restore to after" the file holds what the write put there.
    const std::string path = join(env.home(), std::string(id) == "last" ? "three.json" : "one.json");
    ASSERT_TRUE(platform::writeFileAtomic(path, "changed by hand"));
    ASSERT_TRUE(restoreBackup(id, written->ID, true, {path}).ok());
    EXPECT_EQ(readText(path), std::string(id) == "last" ? "[3]" : "[1]");
  }
  EXPECT_EQ(loadState().size(), 3u);
}

// A file of the row cannot be replaced (its name is longer than the file system takes):
// the file replaced before it goes back from the copy just taken, no record is kept,
// and the error says so.
TEST(ApplyClient, AFileThatCannotBeReplacedSendsTheOthersBack) {
  IsolatedHome env;
  const std::string a = join(env.home(), "a.json");
  const std::string longName = std::string(300, 'z');
  ASSERT_TRUE(platform::writeFileAtomic(a, "{\"mine\":1}").ok());
  TestClient t{{"a.json", longName}};
  t.output = FileMap{{a, "{\"ours\":1}"}, {join(env.home(), longName), "{}"}};
  auto r = applyClient(t.client(), params());
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.errorText().find("失败"), std::string::npos) << r.errorText();
  EXPECT_EQ(readText(a), "{\"mine\":1}");
  EXPECT_EQ(loadState().count("testclient"), 0u);
  EXPECT_FALSE(platform::fileExists(join(dataDir(), "pending.json")));
}

// An update whose texts the files already hold writes nothing and adds no backup.
TEST(ApplyClients, AnUpdateThatChangesNothingWritesNothing) {
  IsolatedHome env;
  const std::string a = join(env.home(), "a.json");
  TestClient t{{"a.json"}};
  t.output = FileMap{{a, "{\"ours\":1}"}};
  auto first = applyClient(t.client(), params("m1"));
  ASSERT_TRUE(first.ok()) << first.errorText();
  auto again = applyClients({ApplyRow{t.client(), params("m1"), FileMap{{a, "{\"ours\":1}"}}, true}});
  ASSERT_TRUE(again[0].ok()) << again[0].errorText();
  EXPECT_EQ(*again[0], *first);
  EXPECT_EQ(listBackups("testclient").size(), 1u);
  EXPECT_EQ(loadState()["testclient"].Backup, *first);
}

#ifndef _WIN32
// A write killed at any moment, again and again: each configuration file is either its
// old or its new text, every backup that is listed holds whole copies, and state.json
// reads. The kill lands at a different point of the write each round.
TEST(ApplyClient, KilledAnywhereLeavesFilesOldOrNewAndBackupsWholeOrAbsent) {
  IsolatedHome env;
  const std::string a = join(env.home(), "cfg", "a.json"), b = join(env.home(), "cfg", "b.json");
  auto body = [](const std::string& word) { return "{\"v\":\"" + std::string(400000, word[0]) + "\"}\n"; };
  const std::string oldA = body("a"), oldB = body("b"), newA = body("x"), newB = body("y");
  TestClient t{{"cfg/a.json", "cfg/b.json"}};
  t.output = FileMap{{a, newA}, {b, newB}};
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(platform::removeTree(dataDir()));
    ASSERT_TRUE(platform::makeDirs(platform::dirName(a)));
    ASSERT_TRUE(platform::writeFileAtomic(a, oldA));
    ASSERT_TRUE(platform::writeFileAtomic(b, oldB));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0; i < 50; ++i) (void)applyClient(t.client(), params());
      ::_exit(0);
    }
    ::usleep(static_cast<useconds_t>(round * 2500));  // only varies where the kill lands
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    const std::string nowA = readText(a), nowB = readText(b);
    EXPECT_TRUE(nowA == oldA || nowA == newA);
    EXPECT_TRUE(nowB == oldB || nowB == newB);
    // Once the next program has looked, the client is in a state it had: both old or
    // both new, never one of each.
    recoverChanges();
    EXPECT_EQ(readText(a) == newA, readText(b) == newB) << "a client half written";
    for (const backupMeta& m : listBackups("testclient")) {
      const std::string dir = join(backupsRoot("testclient"), m.ID);
      ASSERT_EQ(m.Files.size(), 2u);
      for (std::size_t i = 0; i < 2; ++i) {
        const backupFile& f = m.Files[i];
        ASSERT_TRUE(f.Existed);
        const std::string copy = readText(join(dir, f.Name));
        EXPECT_TRUE(copy == (i ? oldB : oldA) || copy == (i ? newB : newA)) << m.ID << " " << f.Name;
        if (!f.After.empty()) {
          EXPECT_EQ(readText(join(dir, f.After)), i ? newB : newA) << m.ID;
        }
      }
    }
    if (platform::fileExists(statePath())) {
      auto text = platform::readFile(statePath());
      ASSERT_TRUE(text);
      EXPECT_TRUE(parseJSON(*text).ok()) << "state.json is whole";
    }
  }
}
#endif

}  // namespace
}  // namespace orvel
