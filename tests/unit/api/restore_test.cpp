#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/http.h"
#include "api/router.h"
#include "clients/clients.h"
#include "platform/platform.h"
#include "store/backup.h"
#include "store/state.h"
#include "support/scratch.h"

namespace orvel {
namespace {

using platform::join;
using testing::IsolatedHome;
using testing::readText;

Response call(const std::string& method, const std::string& path, const std::string& body,
              const std::string& client = {}) {
  Request r;
  r.method = method;
  r.path = path;
  r.headers = {{"Host", "127.0.0.1:1"}};
  r.body = body;
  if (!client.empty() || path == "/api/backups") r.query.emplace("client", client);
  Response res;
  newMux(1)(r, res);
  return res;
}

Response restore(const std::string& id, const std::string& mode) {
  return call("POST", "/api/restore", Json{{"id", id}, {"mode", mode}}.dump());
}

// A Codex configuration with one backup to undo, made the way a write makes it.
struct CodexWithBackup {
  IsolatedHome env;
  std::vector<std::string> paths;
  std::string config;
  std::string id;

  CodexWithBackup() {
    for (auto& c : allClients())
      if (c.ID == "codex") paths = c.Paths(env.home());
    config = paths.at(0);
    env.scratch().file("home/.codex/" + platform::baseName(config), "before = 1\n");
    auto made = createBackup("codex", paths, "https://relay.example", "m");
    EXPECT_TRUE(made.ok());
    id = made.ok() ? *made : "";
    env.scratch().file("home/.codex/" + platform::baseName(config), "written = 1\n");
  }
};

// Windows opens Codex's backup folder for "codex." and "CODEX"; only the table's own
// spelling may reach it.
TEST(RestoreRoutes, TakeOnlyIdentifiersOfTheClientTable) {
  CodexWithBackup c;
  for (const std::string bad : {"codex.", "CODEX", "Codex", "codex ", " codex", "codex/", "..", "", "nope"}) {
    Response r = restore(bad, "before");
    EXPECT_EQ(r.status, 400) << "[" << bad << "]";
    EXPECT_EQ(r.body, "未知客户端\n") << "[" << bad << "]";
    Response list = call("GET", "/api/backups", "", bad);
    EXPECT_EQ(list.status, 200);
    EXPECT_EQ(list.body, "null\n") << "[" << bad << "]";
  }
  EXPECT_EQ(readText(c.config), "written = 1\n");

  Response list = call("GET", "/api/backups", "", "codex");
  auto j = parseJSON(list.body);
  ASSERT_TRUE(j.ok()) << list.body;
  ASSERT_EQ(j->size(), 1u);
  EXPECT_EQ((*j)[0]["id"], c.id);
  Response ok = restore("codex", "before");
  EXPECT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(readText(c.config), "before = 1\n");
}

TEST(RestoreRoutes, RecordNamingAnotherFileIsRefused) {
  CodexWithBackup c;
  const std::string outsider = c.env.scratch().file("home/notes.txt", "mine");
  const std::string metaPath = join(backupsRoot("codex"), c.id, "meta.json");
  auto meta = parseJSON(readText(metaPath));
  ASSERT_TRUE(meta.ok());
  (*meta)["files"][0]["path"] = outsider;
  ASSERT_TRUE(platform::writeFileAtomic(metaPath, meta->dump()).ok());

  Response r = restore("codex", "before");
  EXPECT_EQ(r.status, 500);
  EXPECT_NE(r.body.find("不是这个客户端的配置文件"), std::string::npos) << r.body;
  EXPECT_EQ(readText(outsider), "mine");
  EXPECT_EQ(readText(c.config), "written = 1\n");
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

// Two writes of Codex, each with its after copy, the second the applied one.
TEST(RestoreRoutes, AnyBackupByItsIdentifier) {
  CodexWithBackup c;  // backup 1: before = 1 → written = 1
  ASSERT_TRUE(saveAfterSnapshot("codex", c.id, {{c.config, "written = 1\n"}}).ok());
  auto second = createBackup("codex", c.paths, "https://other.example", "m2");
  ASSERT_TRUE(second.ok());
  ASSERT_TRUE(saveAfterSnapshot("codex", *second, {{c.config, "written = 2\n"}}).ok());
  c.env.scratch().file("home/.codex/" + platform::baseName(c.config), "written = 2\n");
  ASSERT_TRUE(saveState({{"codex", appliedState{"t", "https://other.example", "m2", *second}}}).ok());
  auto pick = [&](const std::string& mode, const std::string& backup) {
    return call("POST", "/api/restore", Json{{"id", "codex"}, {"mode", mode}, {"backup", backup}}.dump());
  };

  for (const std::string bad : {"nope", "../codex", "20991231-000000"}) {
    Response r = pick("after", bad);
    EXPECT_EQ(r.status, 404) << bad;
    EXPECT_EQ(r.body, "找不到备份 " + bad + "\n");
  }
  EXPECT_EQ(readText(c.config), "written = 2\n");

  // The older write's output comes back, and it becomes the applied write.
  Response older = pick("after", c.id);
  ASSERT_EQ(older.status, 200) << older.body;
  EXPECT_EQ(parseJSON(older.body)->at("restored"), c.id);
  EXPECT_EQ(readText(c.config), "written = 1\n");
  EXPECT_EQ(loadState()["codex"].Backup, c.id);
  EXPECT_EQ(loadState()["codex"].Base, "https://relay.example");

  // Undo of the older write: before it, and the record forgotten as any undo does.
  Response undo = pick("before", c.id);
  ASSERT_EQ(undo.status, 200) << undo.body;
  EXPECT_EQ(readText(c.config), "before = 1\n");
  EXPECT_EQ(loadState().count("codex"), 0u);
}

}  // namespace
}  // namespace orvel
