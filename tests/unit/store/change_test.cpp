// Restores that keep what the user did: a copy of the files first, all files or none,
// the applied record following the files, and copies in the data folder that are not
// trusted blindly.
#include "store/change.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/plain_file.h"
#include "platform/platform.h"
#include "store/backup.h"
#include "store/digest.h"
#include "store/state.h"
#include "support/scratch.h"

namespace orvel {
namespace {

using platform::join;
using testing::IsolatedHome;
using testing::readText;

// A write of two files as the apply engine leaves it: the before copies, the after
// copies, the files and the record.
struct Written {
  std::string a, b, id;
};
Written writeTwo(IsolatedHome& env, const std::string& client, const std::string& model = "m1",
                 const std::string& newA = "A1", const std::string& newB = "B1") {
  const auto& s = env.scratch();
  Written w{join(env.home(), "a.json"), join(env.home(), "b.json"), ""};
  if (!platform::fileExists(w.a)) s.file("home/a.json", "A0");
  if (!platform::fileExists(w.b)) s.file("home/b.json", "B0");
  auto id = createBackup(client, {w.a, w.b}, "https://relay.example", model);
  EXPECT_TRUE(id.ok()) << id.errorText();
  w.id = *id;
  EXPECT_TRUE(platform::writeFileAtomic(w.a, newA).ok());
  EXPECT_TRUE(platform::writeFileAtomic(w.b, newB).ok());
  EXPECT_TRUE(saveAfterSnapshot(client, w.id, {{w.a, newA}, {w.b, newB}}).ok());
  EXPECT_TRUE(updateState([&](StateMap& st) { st[client] = appliedState{"t", "https://relay.example", model, w.id}; }));
  return w;
}

TEST(Restore, OverAHandEditKeepsACopyThatUndoesTheRestore) {
  for (bool after : {true, false}) {
    SCOPED_TRACE(after ? "restore" : "undo");
    IsolatedHome env;
    Written w = writeTwo(env, "codex");
    const appliedState before = loadState()["codex"];
    env.scratch().file("home/a.json", "A-mine");

    auto copy = restoreBackup("codex", w.id, after, {w.a, w.b});
    ASSERT_TRUE(copy.ok()) << copy.errorText();
    ASSERT_FALSE(copy->empty()) << "the user's edit is kept in a copy";
    EXPECT_EQ(readText(w.a), after ? "A1" : "A0");
    std::optional<backupMeta> kept;
    for (auto& m : listBackups("codex"))
      if (m.ID == *copy) kept = m;
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->RestoreOf, w.id);
    EXPECT_EQ(readText(join(backupsRoot("codex"), *copy, kept->Files[0].Name)), "A-mine");
    // Undo still means "before our last write", not "before the restore".
    EXPECT_EQ(latestBackup("codex")->ID, w.id);

    // The copy undoes the restore: the user's edit and the record of that moment.
    auto back = restoreBackup("codex", *copy, false, {w.a, w.b});
    ASSERT_TRUE(back.ok()) << back.errorText();
    EXPECT_EQ(readText(w.a), "A-mine");
    EXPECT_EQ(readText(w.b), "B1");
    ASSERT_EQ(loadState().count("codex"), 1u);
    EXPECT_EQ(loadState()["codex"].Backup, before.Backup);
  }
}

// Nothing to change: no copy, no new backup, the same answer again.
TEST(Restore, ARestoreThatChangesNothingTakesNoCopy) {
  IsolatedHome env;
  Written w = writeTwo(env, "codex");
  auto first = restoreBackup("codex", w.id, false, {w.a, w.b});
  ASSERT_TRUE(first.ok()) << first.errorText();
  EXPECT_FALSE(first->empty());
  const std::size_t backups = listBackups("codex").size();
  auto second = restoreBackup("codex", w.id, false, {w.a, w.b});
  ASSERT_TRUE(second.ok()) << second.errorText();
  EXPECT_TRUE(second->empty());
  EXPECT_EQ(listBackups("codex").size(), backups);
}

// After an undo, restoring the write brings back its record; restoring an older write
// makes that write's model the row's.
TEST(Restore, TheRecordFollowsTheFiles) {
  IsolatedHome env;
  Written older = writeTwo(env, "codex", "m-old", "A1", "B1");
  Written newer = writeTwo(env, "codex", "m-new", "A2", "B2");
  ASSERT_TRUE(restoreBackup("codex", newer.id, false, {newer.a, newer.b}).ok());
  EXPECT_EQ(loadState().count("codex"), 0u);
  ASSERT_TRUE(restoreBackup("codex", newer.id, true, {newer.a, newer.b}).ok());
  ASSERT_EQ(loadState().count("codex"), 1u) << "undo then restore keeps the record";
  EXPECT_EQ(loadState()["codex"].Backup, newer.id);
  EXPECT_EQ(loadState()["codex"].Model, "m-new");

  ASSERT_TRUE(restoreBackup("codex", older.id, true, {older.a, older.b}).ok());
  EXPECT_EQ(readText(older.a), "A1");
  EXPECT_EQ(loadState()["codex"].Backup, older.id);
  EXPECT_EQ(loadState()["codex"].Model, "m-old");
}

// One file cannot be replaced (its name is longer than the file system takes): the one
// already replaced goes back, and the record stays as it was.
TEST(Restore, LandsWholeOrNotAtAll) {
  IsolatedHome env;
  const auto& s = env.scratch();
  const std::string a = s.file("home/a.json", "A0");
  const std::string longName = join(env.home(), std::string(300, 'z'));
  auto id = createBackup("codex", {a, longName}, "b", "m");
  ASSERT_TRUE(id.ok()) << id.errorText();
  ASSERT_TRUE(saveAfterSnapshot("codex", *id, {{a, "A1"}, {longName, "Z1"}}).ok());
  const StateMap state = {{"codex", appliedState{"t", "b", "m0", "earlier"}}};
  ASSERT_TRUE(saveState(state).ok());

  auto r = restoreBackup("codex", *id, true, {a, longName});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.errorText().find("没有恢复任何文件"), std::string::npos) << r.errorText();
  EXPECT_NE(r.errorText().find("已换回"), std::string::npos) << r.errorText();
  EXPECT_EQ(readText(a), "A0") << "the file replaced first went back";
  EXPECT_EQ(loadState()["codex"].Backup, "earlier");
  EXPECT_EQ(listBackups("codex").size(), 1u) << "a restore that did not happen leaves no copy behind";
  EXPECT_FALSE(platform::fileExists(join(dataDir(), "pending.json")));
}

// A copy whose bytes are not those its record names is never put back.
TEST(Restore, RefusesACopyThatDiffersFromItsRecord) {
  IsolatedHome env;
  Written w = writeTwo(env, "codex");
  env.scratch().file("home/a.json", "A-mine");
  const std::string dir = join(backupsRoot("codex"), w.id);
  ASSERT_TRUE(platform::writeFileAtomic(join(dir, "file1.after.json"), "B-planted").ok());
  auto r = restoreBackup("codex", w.id, true, {w.a, w.b});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.errorText().find("与备份记录不符"), std::string::npos) << r.errorText();
  EXPECT_EQ(readText(w.a), "A-mine");
  EXPECT_EQ(readText(w.b), "B1");
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex(std::string(1000, 'a')),
            "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
}

// A copy that is far larger than any configuration file is refused without reading it.
TEST(Restore, RefusesACopyLargerThanAnyConfigurationFile) {
  IsolatedHome env;
  Written w = writeTwo(env, "codex");
  env.scratch().file("home/a.json", "A-mine");
  const std::string copy = join(backupsRoot("codex"), w.id, "file0.after.json");
  ASSERT_TRUE(platform::writeFileAtomic(copy, std::string(kMaxCopyBytes + 1, 'x')).ok());
  auto r = restoreBackup("codex", w.id, true, {w.a, w.b});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.errorText().find("文件大得不像配置文件"), std::string::npos) << r.errorText();
  EXPECT_EQ(readText(w.a), "A-mine");
}

#ifndef _WIN32
// Copies and folders of the data folder replaced by what no copy should be: a link to
// another file, a pipe, a device, a backup folder that is a link. Each is refused with
// a message, nothing waits, and no file of the client changes.
TEST(Restore, RefusesLinksPipesAndDevicesInTheDataFolder) {
  struct Case {
    const char* name;
    const char* says;
    void (*plant)(const std::string& dir, const std::string& outsider);
  };
  const Case cases[] = {
      {"a copy that links to another file", "不是普通文件",
       [](const std::string& dir, const std::string& outsider) {
         ::unlink(join(dir, "file0.after.json").c_str());
         ASSERT_EQ(::symlink(outsider.c_str(), join(dir, "file0.after.json").c_str()), 0);
       }},
      {"a copy that is a pipe", "不是普通文件",
       [](const std::string& dir, const std::string&) {
         ::unlink(join(dir, "file0.after.json").c_str());
         ASSERT_EQ(::mkfifo(join(dir, "file0.after.json").c_str(), 0600), 0);
       }},
      {"a copy that links to a device", "不是普通文件",
       [](const std::string& dir, const std::string&) {
         ::unlink(join(dir, "file0.after.json").c_str());
         ASSERT_EQ(::symlink("/dev/zero", join(dir, "file0.after.json").c_str()), 0);
       }},
      {"a backup folder that is a link", "是一个链接",
       [](const std::string& dir, const std::string&) {
         const std::string moved = dir + "-real";
         ASSERT_EQ(::rename(dir.c_str(), moved.c_str()), 0);
         ASSERT_EQ(::symlink(moved.c_str(), dir.c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IsolatedHome env;
    Written w = writeTwo(env, "codex");
    const std::string outsider = env.scratch().file("elsewhere/secret.txt", "not a copy");
    env.scratch().file("home/a.json", "A-mine");
    c.plant(join(backupsRoot("codex"), w.id), outsider);
    auto r = restoreBackup("codex", w.id, true, {w.a, w.b});
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.errorText().find(c.says), std::string::npos) << r.errorText();
    EXPECT_NE(r.errorText().find("没有"), std::string::npos) << r.errorText();
    EXPECT_EQ(readText(w.a), "A-mine");
    EXPECT_EQ(readText(w.b), "B1");
  }
}

// state.json that is a link is replaced by a file of ours; the file it led to is untouched.
TEST(Restore, StateThatIsALinkIsReplacedNotWrittenThrough) {
  IsolatedHome env;
  const std::string outsider = env.scratch().file("elsewhere/victim.json", "{\"keep\": true}");
  ASSERT_TRUE(platform::makeDirs(dataDir()).ok());
  ASSERT_EQ(::symlink(outsider.c_str(), statePath().c_str()), 0);
  ASSERT_TRUE(updateState([](StateMap& st) { st["codex"] = appliedState{"t", "b", "m", "x"}; }).ok());
  EXPECT_EQ(readText(outsider), "{\"keep\": true}");
  EXPECT_FALSE(platform::isLink(statePath()));
  EXPECT_EQ(loadState().count("codex"), 1u);
}

// A restore or an undo over a hand edit, cut off after each of its steps in turn (the
// process ends there as a kill would end it): once the next program has looked, both
// files are of one state the client had (the hand edit, or what the restore puts back)
// and the record is that state's. The round after the last step lands whole.
TEST(Restore, CutOffAfterAnyStepLeavesEveryClientInAStateItHad) {
  struct Case {
    const char* name;
    bool after;
    std::string a, b;  // what it puts back
    bool recorded;     // whether the client then has the write's record
  };
  const Case cases[] = {{"restore", true, "A1", "B1", true}, {"undo", false, "A0", "B0", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IsolatedHome env;
    Written w = writeTwo(env, "codex");
    const appliedState record = loadState()["codex"];
    int mixed = 0;  // rounds cut off with one file replaced and the other not
    for (int step = 1;; ++step) {
      SCOPED_TRACE("cut off after step " + std::to_string(step));
      ASSERT_LT(step, 100) << "the restore never ended on its own";
      // Every round starts from the hand edit and the write's record.
      ASSERT_TRUE(platform::writeFileAtomic(w.a, "A-mine").ok());
      ASSERT_TRUE(platform::writeFileAtomic(w.b, "B-mine").ok());
      ASSERT_TRUE(updateState([&](StateMap& st) { st["codex"] = record; }).ok());
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::setenv("ORVEL_ONBOARD_TEST_EXIT_AT_STEP", std::to_string(step).c_str(), 1);
        ::_exit(restoreBackup("codex", w.id, c.after, {w.a, w.b}).ok() ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      const int code = WEXITSTATUS(status);
      ASSERT_TRUE(code == 0 || code == platform::kExitAtStepStatus) << code;
      if ((readText(w.a) == "A-mine") != (readText(w.b) == "B-mine")) ++mixed;

      recoverChanges();
      const std::string nowA = readText(w.a), nowB = readText(w.b);
      const bool edited = nowA == "A-mine" && nowB == "B-mine";
      const bool restored = nowA == c.a && nowB == c.b;
      EXPECT_TRUE(edited || restored) << "a pair the client never had: " << nowA << " " << nowB;
      StateMap state = loadState();
      EXPECT_EQ(state.count("codex") == 1, edited || c.recorded);
      if (state.count("codex")) EXPECT_EQ(state["codex"].Backup, w.id);
      EXPECT_FALSE(platform::fileExists(join(dataDir(), "pending.json")));
      if (code == 0) {
        EXPECT_TRUE(restored);
        break;
      }
    }
    EXPECT_GE(mixed, 1) << "no cut fell between the two files";
  }
}
#endif

}  // namespace
}  // namespace orvel
