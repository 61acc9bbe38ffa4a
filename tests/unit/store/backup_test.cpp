/*
 * Tests the backup store end to end: how copy names are built, which names count as plain, writing
 * a backup with its meta.json record, adding an after-write snapshot, listing backups, and
 * restoring in undo or after mode. Each test runs inside an IsolatedHome, so backupsRoot and the
 * applied state point into a scratch tree. createBackup must come first; saveAfterSnapshot and
 * restoreBackup then find its record by the returned id. Most restore tests check one rule: every
 * recorded entry, copy and target is checked before any file is written, so a failed restore
 * leaves the disk as it was.
 */
#include "store/backup.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "store/state.h"
#include "support/scratch.h"

namespace orvel {
namespace {

using platform::join;
using testing::IsolatedHome;
using testing::readText;

// The tests treat the id as the name of the backup's folder under the client's backups root.
std::string backupDir(const std::string& client, const std::string& id) {
  return join(backupsRoot(client), id);
}

// copyName gives "file" plus the index plus the last extension of the path's final element, and
// afterCopyName puts ".after" before that extension. For example, index 4 with "C:\h\a.tar.gz" has
// the final element "a.tar.gz" and the last extension ".gz", which gives "file4.gz" and
// "file4.after.gz". A dot in a folder name ("dir.d") does not count, and a name such as ".env"
// keeps ".env" as its extension.
TEST(BackupStore, CopyNames) {
  struct Case {
    size_t index;
    std::string path;
    std::string before, after;
  } cases[] = {
      {0, "/h/.codex/config.toml", "file0.toml", "file0.after.toml"},
      {2, "/h/.codex/noext", "file2", "file2.after"},
      {3, "/h/.qwen/.env", "file3.env", "file3.after.env"},
      {1, "/h/dir.d/plain", "file1", "file1.after"},
      {1, "C:\\h\\dir.d\\plain", "file1", "file1.after"},  // "\" ends an element everywhere
      {4, "C:\\h\\a.tar.gz", "file4.gz", "file4.after.gz"},
  };
  // The index comes from the case, not from its place in the array, so two cases can both use
  // index 1.
  for (const auto& c : cases) {
    EXPECT_EQ(copyName(c.index, c.path), c.before) << c.path;
    EXPECT_EQ(afterCopyName(c.index, c.path), c.after) << c.path;
  }
}

// isPlainName accepts one path element that can name no other folder and no device. Inner dots
// such as "a..b" are fine. Separators, the drive form "c:x", "." and "..", and a trailing dot or
// space are all refused.
TEST(BackupStore, PlainNames) {
  for (const char* ok : {"codex", "claude-code", "a..b", "20261216-101512"}) EXPECT_TRUE(isPlainName(ok)) << ok;
  // Windows would open "codex" for the last two.
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "c:x", "../codex", "codex.", "codex "})
    EXPECT_FALSE(isPlainName(bad)) << bad;
  // Names Windows opens as devices, whatever the folder: an empty read, or one that
  // never ends.
  for (const char* device : {"NUL", "nul", "nul.toml", "Nul.After.json", "AUX", "aux.", "CON", "prn.txt", "COM1",
                             "com9.json", "LPT0", "lpt1.yaml", "NUL .toml", "CONIN$", "conout$.x", "COM\xC2\xB9",
                             "lpt\xC2\xB3.toml", "COM\xE2\x81\xB9"})
    EXPECT_FALSE(isPlainName(device)) << device;
  // Only the exact device stems are refused, matched without regard to case and with any
  // extension. A longer word, COM10, LPT with no digit, and a letter after COM all pass.
  for (const char* fine : {"NULL", "nul-1", "COM10", "LPT", "console.json", "auxiliary", "file0.toml", "COMa"})
    EXPECT_TRUE(isPlainName(fine)) << fine;
}

// A path missing when the backup is made is recorded with existed false and gets no copy, so undo
// deletes whatever appeared there later.
TEST(BackupStore, MissingFilesThenUndoRemovesWhatTheWriteCreated) {
  IsolatedHome env;
  const std::string a = join(env.home(), "tool", "config.json");
  const std::string b = join(env.home(), "tool", "deeper", ".env");
  auto id = createBackup("codex", {a, b}, "https://relay.example", "m1");
  ASSERT_TRUE(id.ok()) << id.errorText();

  // Only meta.json: nothing existed to copy.
  auto entries = platform::listDir(backupDir("codex", *id));
  ASSERT_TRUE(entries.ok());
  // The listing holds exactly one entry, so no copy was written for either path.
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].name, "meta.json");
  std::string metaText = readText(join(backupDir("codex", *id), "meta.json"));
  // meta.json ends without a trailing newline.
  EXPECT_NE(metaText.back(), '\n');
  auto meta = parseJSON(metaText);
  ASSERT_TRUE(meta.ok());
  EXPECT_EQ((*meta)["id"], *id);
  EXPECT_EQ((*meta)["client"], "codex");
  EXPECT_EQ((*meta)["base"], "https://relay.example");
  EXPECT_EQ((*meta)["model"], "m1");
  ASSERT_EQ((*meta)["files"].size(), 2u);
  // A name is still recorded for a file that was never copied, built from its index and extension:
  // "config.json" at index 0 gives "file0.json".
  EXPECT_EQ((*meta)["files"][0], (Json{{"path", a}, {"existed", false}, {"name", "file0.json"}}));
  EXPECT_EQ((*meta)["files"][1], (Json{{"path", b}, {"existed", false}, {"name", "file1.env"}}));

  // The write creates both; something else creates nothing; undo removes both.
  ASSERT_TRUE(platform::makeDirs(platform::dirName(b)).ok());
  ASSERT_TRUE(platform::writeFileAtomic(a, "{}\n").ok());
  ASSERT_TRUE(platform::writeFileAtomic(b, "K=V\n").ok());
  // false selects undo mode, which puts back the before copies and removes files recorded with
  // existed false.
  ASSERT_TRUE(restoreBackup("codex", *id, false, {a, b}).ok());
  EXPECT_FALSE(platform::fileExists(a));
  EXPECT_FALSE(platform::fileExists(b));
  // Undo again: the files are already gone, which is no error.
  EXPECT_TRUE(restoreBackup("codex", *id, false, {a, b}).ok());
}

// An empty file list is stored as JSON null, not as an empty array.
TEST(BackupStore, NoFilesWritesNull) {
  IsolatedHome env;
  auto id = createBackup("pi", {}, "b", "m");
  ASSERT_TRUE(id.ok());
  auto meta = parseJSON(readText(join(backupDir("pi", *id), "meta.json")));
  ASSERT_TRUE(meta.ok());
  EXPECT_TRUE((*meta)["files"].is_null());
}

TEST(BackupStore, CopiesKeepBytesAndSnapshotMatchesPathsAsText) {
  IsolatedHome env;
  const auto& s = env.scratch();
  // The length 21 makes the constructor keep the bytes after the embedded NUL, so the copy must
  // match CR, NUL and 0xff byte for byte.
  const std::string bytes("line1\r\n\0binary\xff tail", 21);
  std::string a = s.file("home/a.toml", bytes);
  std::string b = join(env.home(), "b.json");  // missing before the write
  std::string c = s.file("home/c.yaml", "c: 1\n");
  auto id = createBackup("kimi", {a, b, c}, "base", "m");
  ASSERT_TRUE(id.ok()) << id.errorText();
  const std::string dir = backupDir("kimi", *id);
  EXPECT_EQ(readText(join(dir, "file0.toml")), bytes);
  EXPECT_FALSE(platform::fileExists(join(dir, "file1.json")));
  EXPECT_EQ(readText(join(dir, "file2.yaml")), "c: 1\n");
  // HasAfter is false until a snapshot is saved.
  EXPECT_FALSE(listBackups("kimi").front().HasAfter());

  // The map holds a and b plus a stranger; c is not written and gets no after copy.
  FileMap written = {{a, "A2"}, {b, "B2"}, {join(env.home(), "stranger.txt"), "S"}};
  ASSERT_TRUE(saveAfterSnapshot("kimi", *id, written).ok());
  auto meta = listBackups("kimi").front();
  ASSERT_EQ(meta.Files.size(), 3u);
  EXPECT_EQ(meta.Files[0].After, "file0.after.toml");
  EXPECT_EQ(meta.Files[1].After, "file1.after.json");
  EXPECT_EQ(meta.Files[2].After, "");
  EXPECT_TRUE(meta.HasAfter());
  // An after copy is written even for b, which did not exist when the backup was made.
  EXPECT_EQ(readText(join(dir, "file1.after.json")), "B2");
  auto raw = parseJSON(readText(join(dir, "meta.json")));
  ASSERT_TRUE(raw.ok());
  // An empty After is left out of the JSON rather than written as an empty string.
  EXPECT_FALSE((*raw)["files"][2].contains("after")) << "an empty after is left out";
}

// After mode (true) writes only the entries that have an after copy and keeps the applied state.
// Undo then puts back every before copy and removes the client from the state.
TEST(BackupStore, AfterModeWritesOnlyFilesWithAnAfterCopyAndKeepsState) {
  IsolatedHome env;
  const auto& s = env.scratch();
  std::string a = s.file("home/a.json", "A0");
  std::string b = s.file("home/b.json", "B0");
  auto id = createBackup("qwen", {a, b}, "base", "m");
  ASSERT_TRUE(id.ok());
  ASSERT_TRUE(saveAfterSnapshot("qwen", *id, {{a, "A1"}}).ok());
  // Records qwen as applied with this backup id, so the test can see what each mode does to the
  // state.
  ASSERT_TRUE(saveState({{"qwen", appliedState{"t", "base", "m", *id}}}).ok());

  // Both files are edited, so each restore shows which files it wrote.
  s.file("home/a.json", "A-edited");
  s.file("home/b.json", "B-edited");
  ASSERT_TRUE(restoreBackup("qwen", *id, true, {a, b}).ok());
  EXPECT_EQ(readText(a), "A1");
  EXPECT_EQ(readText(b), "B-edited") << "no after copy: left as it is on disk";
  EXPECT_EQ(loadState().count("qwen"), 1u);

  ASSERT_TRUE(restoreBackup("qwen", *id, false, {a, b}).ok());
  EXPECT_EQ(readText(a), "A0");
  EXPECT_EQ(readText(b), "B0");
  EXPECT_EQ(loadState().count("qwen"), 0u) << "undo forgets the write";
}

// After mode on a backup that never had a snapshot fails with a fixed message.
TEST(BackupStore, AfterModeWithoutSnapshotIsRefused) {
  IsolatedHome env;
  const std::string x = join(env.home(), "x.toml");
  auto id = createBackup("grok", {x}, "b", "m");
  ASSERT_TRUE(id.ok());
  auto st = restoreBackup("grok", *id, true, {x});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.errorText(), "这份备份里没有写入后的快照（工具没写过这个客户端）");
}

// Every copy is read before the first file changes: one that is missing stops the
// restore with every file as it was.
TEST(BackupStore, MissingCopyRefusesTheRestoreWhole) {
  IsolatedHome env;
  const auto& s = env.scratch();
  std::string a = s.file("home/a.json", "A0");
  std::string b = s.file("home/b.json", "B0");
  std::string c = s.file("home/c.json", "C0");
  auto id = createBackup("zcode", {a, b, c}, "base", "m");
  ASSERT_TRUE(id.ok());
  ASSERT_TRUE(saveAfterSnapshot("zcode", *id, {{a, "A1"}, {b, "B1"}, {c, "C1"}}).ok());
  ASSERT_TRUE(saveState({{"zcode", appliedState{"t", "base", "m", *id}}}).ok());
  // Only the middle after copy is removed. Because a is edited first, a restore that went file by
  // file would show A1 in a before it failed.
  ASSERT_TRUE(platform::removeFile(join(backupDir("zcode", *id), "file1.after.json")).ok());
  s.file("home/a.json", "A-edited");

  auto st = restoreBackup("zcode", *id, true, {a, b, c});
  ASSERT_FALSE(st.ok());
  // The error must begin with the prefix naming the missing copy and also contain the phrase
  // saying that no file was restored.
  EXPECT_EQ(st.errorText().rfind("备份文件缺失 file1.after.json：", 0), 0u) << st.errorText();
  EXPECT_NE(st.errorText().find("没有恢复任何文件"), std::string::npos) << st.errorText();
  EXPECT_EQ(readText(a), "A-edited") << "not even the file before the missing copy is restored";
  EXPECT_EQ(readText(c), "C0");

  // Undo with a missing before copy: the applied state is left alone.
  ASSERT_TRUE(platform::removeFile(join(backupDir("zcode", *id), "file0.json")).ok());
  st = restoreBackup("zcode", *id, false, {a, b, c});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.errorText().rfind("备份文件缺失 file0.json：", 0), 0u) << st.errorText();
  EXPECT_EQ(loadState().count("zcode"), 1u);
}

// A record edited on disk must not steer a restore to other files: each edit is
// refused before any file is touched.
TEST(BackupStore, EditedRecordIsRefusedWhole) {
  // Each case changes the files array of a valid meta.json, writes it back, and restores in the
  // mode set by after.
  struct Case {
    const char* name;
    bool after;
    std::function<void(Json& files, const std::string& outsider)> edit;
  };
  const Case cases[] = {
      {"a path outside the client's, restored over", false,
       [](Json& files, const std::string& outsider) { files[1]["path"] = outsider; }},
      {"a path outside the client's, removed by undo", false,
       [](Json& files, const std::string& outsider) {
         files[1]["path"] = outsider;
         files[1]["existed"] = false;
       }},
      {"the same path spelled otherwise", false,
       [](Json& files, const std::string&) {
         // Adds a separator and "." to b's path. That names the same place under a different text,
         // and it must be refused too.
         files[1]["path"] = files[1]["path"].get<std::string>() + std::string(1, platform::separator()) + ".";
       }},
      {"a copy name that leaves the backup", false,
       [](Json& files, const std::string&) { files[1]["name"] = "../../../outside.json"; }},
      {"an after copy name that leaves the backup", true,
       [](Json& files, const std::string&) { files[1]["after"] = "..\\x.json"; }},
      // On Windows these would restore an empty file, or hang on the device.
      {"a copy named as a device", false, [](Json& files, const std::string&) { files[1]["name"] = "NUL"; }},
      {"a copy named as a device with an extension", false,
       [](Json& files, const std::string&) { files[1]["name"] = "nul.toml"; }},
      {"an after copy named as a port", true, [](Json& files, const std::string&) { files[1]["after"] = "COM1"; }},
      {"an after copy named AUX", true, [](Json& files, const std::string&) { files[1]["after"] = "aux.json"; }},
  };
  // Each case gets a fresh home, so the edits of one case do not carry into the next.
  for (const Case& c : cases) {
    IsolatedHome env;
    const auto& s = env.scratch();
    std::string a = s.file("home/a.json", "A0");
    std::string b = s.file("home/b.json", "B0");
    std::string outsider = s.file("elsewhere/keep.json", "not the client's");
    // Where "../../../outside.json" from the backup's folder lands.
    const std::string landing = join(env.data(), "outside.json");
    ASSERT_TRUE(platform::makeDirs(env.data()).ok());
    // The landing file holds other content. If b read the escaped copy name, it would end up with
    // this text instead of B0.
    ASSERT_TRUE(platform::writeFileAtomic(landing, "other secret").ok());
    auto id = createBackup("codex", {a, b}, "base", "m");
    ASSERT_TRUE(id.ok());
    ASSERT_TRUE(saveAfterSnapshot("codex", *id, {{a, "A1"}, {b, "B1"}}).ok());
    ASSERT_TRUE(saveState({{"codex", appliedState{"t", "base", "m", *id}}}).ok());
    s.file("home/a.json", "A-edited");
    const std::string metaPath = join(backupDir("codex", *id), "meta.json");
    auto meta = parseJSON(readText(metaPath));
    ASSERT_TRUE(meta.ok());
    c.edit((*meta)["files"], outsider);
    // dump writes the edited record back over the one the store wrote.
    ASSERT_TRUE(platform::writeFileAtomic(metaPath, meta->dump()).ok());

    auto st = restoreBackup("codex", *id, c.after, {a, b});
    ASSERT_FALSE(st.ok()) << c.name;
    EXPECT_NE(st.errorText().find("没有恢复任何文件"), std::string::npos) << c.name << ": " << st.errorText();
    // a is the entry before the edited one. A restore that wrote files in order would already have
    // changed it.
    EXPECT_EQ(readText(a), "A-edited") << c.name << ": nothing before the bad entry is restored";
    EXPECT_EQ(readText(outsider), "not the client's") << c.name;
    EXPECT_EQ(readText(b), "B0") << c.name << ": no copy from outside the backup";
    // A refused restore keeps the codex state entry in both modes.
    EXPECT_EQ(loadState().count("codex"), 1u) << c.name;
  }
}

TEST(BackupStore, ReadOnlyFileRefusesTheRestoreBeforeAnyWrite) {
  IsolatedHome env;
  const auto& s = env.scratch();
  std::string a = s.file("home/a.json", "A0");
  std::string b = s.file("home/b.json", "B0");
  auto id = createBackup("codex", {a, b}, "base", "m");
  ASSERT_TRUE(id.ok());
  s.file("home/a.json", "A-edited");
  s.file("home/b.json", "B-edited");
  // Making b read-only must stop the restore before a is written. The error text is the fixed
  // prefix followed by b's path.
  ASSERT_TRUE(platform::setMode(b, 0444).ok());
  auto st = restoreBackup("codex", *id, false, {a, b});
  (void)platform::setMode(b, 0644);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.errorText(), "文件是只读的：" + b);
  EXPECT_EQ(readText(a), "A-edited");
  EXPECT_EQ(readText(b), "B-edited");
}

// For an id with no backup, the error begins with a prefix followed by the id.
TEST(BackupStore, UnknownBackupNamesTheIdentifier) {
  IsolatedHome env;
  auto st = restoreBackup("codex", "20200101-000000", false, {});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.errorText().rfind("找不到备份 20200101-000000：", 0), 0u) << st.errorText();
}

// Writes a backup record by hand, as another run (or a damaged disk) left it.
void putMeta(const std::string& client, const std::string& dir, const std::string& text) {
  // The folder is named by dir, which may differ from the id written inside the record.
  std::string d = join(backupsRoot(client), dir);
  ASSERT_TRUE(platform::makeDirs(d).ok());
  ASSERT_TRUE(platform::writeFileAtomic(join(d, "meta.json"), text).ok());
}

// Builds the smallest record the listing accepts: id, client pi, createdAt, and null files.
std::string metaText(const std::string& id, const std::string& createdAt) {
  return "{\"id\":\"" + id + "\",\"client\":\"pi\",\"createdAt\":\"" + createdAt + "\",\"files\":null}";
}

// Backups are listed newest first by createdAt compared as text. When createdAt is equal, the
// number after the id decides, largest first, and an id with no number comes after: -10 before -2
// before none. The record with the later instant in another offset sorts last because its text is
// smaller.
TEST(BackupStore, ListingOrderAndUnlistedBackups) {
  IsolatedHome env;
  for (const auto& [id, at] : std::vector<std::pair<std::string, std::string>>{
           {"20261216-101512", "2026-12-16T10:15:12+08:00"},
           {"20261216-101512-10", "2026-12-16T10:15:12+08:00"},
           {"20261216-101512-2", "2026-12-16T10:15:12+08:00"},
           // A later instant whose text sorts first: the text decides.
           {"20261216-031600", "2026-12-16T03:16:00+00:00"}})
    putMeta("pi", id, metaText(id, at));
  // A record whose id was edited is listed by its folder, the name a restore opens.
  putMeta("pi", "20261217-000000", metaText("20261216-101512", "2026-12-17T00:00:00+08:00"));
  // A record that is not JSON, a record with a field of the wrong type, a folder with no
  // meta.json, and a plain file in the root are all left out of the listing.
  putMeta("pi", "broken", "{not json");
  putMeta("pi", "wrong-type", "{\"id\":5}");
  ASSERT_TRUE(platform::makeDirs(join(backupsRoot("pi"), "no-meta")).ok());
  ASSERT_TRUE(platform::writeFileAtomic(join(backupsRoot("pi"), "stray.txt"), "x").ok());

  std::vector<std::string> ids;
  for (const auto& m : listBackups("pi")) ids.push_back(m.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"20261217-000000", "20261216-101512-10", "20261216-101512-2",
                                           "20261216-101512", "20261216-031600"}));
  // latestBackup returns the first listed entry. None of these records has any after copy, and
  // latestWrittenBackup finds nothing.
  EXPECT_EQ(latestBackup("pi")->ID, "20261217-000000");
  EXPECT_FALSE(latestWrittenBackup("pi").has_value());
}

// Four backups in a row may fall in the same second. Their ids must still differ, and the list
// must give them newest first, as the Model values show.
TEST(BackupStore, BackupsInQuickSuccessionAreDistinctAndNewestFirst) {
  IsolatedHome env;
  std::string f = env.scratch().file("home/x.json", "0");
  std::vector<std::string> made;
  for (int i = 0; i < 4; ++i) {
    auto id = createBackup("codex", {f}, "b", std::to_string(i));
    ASSERT_TRUE(id.ok()) << id.errorText();
    made.push_back(*id);
  }
  auto list = listBackups("codex");
  ASSERT_EQ(list.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(list[i].ID, made[3 - i]);
    EXPECT_EQ(list[i].Model, std::to_string(3 - i));
  }
}

// A client name or id that is not a plain name must find nothing and restore nothing, even where,
// used as a path, it would reach the real codex backups.
TEST(BackupStore, IdentifiersThatAreNotPlainNamesFindNothing) {
  IsolatedHome env;
  const std::string x = join(env.home(), "x.json");
  auto id = createBackup("codex", {x}, "b", "m");
  ASSERT_TRUE(id.ok());
  ASSERT_EQ(listBackups("codex").size(), 1u);
  // Each of these would reach the codex backups if it were used as a path.
  for (const std::string& bad : {std::string(".."), std::string("x/../codex"), std::string("x\\..\\codex"),
                                 std::string("c:codex"), std::string("."), std::string(""),
                                 std::string("codex."), std::string("codex "), std::string("AUX"),
                                 std::string("nul.toml")}) {
    EXPECT_TRUE(listBackups(bad).empty()) << bad;
    EXPECT_FALSE(latestBackup(bad).has_value()) << bad;
    EXPECT_FALSE(restoreBackup(bad, *id, false, {x}).ok()) << bad;
  }
  // An id with a path in front of a real id is refused, not followed.
  EXPECT_FALSE(restoreBackup("codex", "../codex/" + *id, false, {x}).ok());
  for (const char* device : {"AUX", "COM1", "nul"}) {
    auto st = restoreBackup("codex", device, false, {x});
    ASSERT_FALSE(st.ok()) << device;
    // A device name given as the id is refused with the invalid-id message.
    EXPECT_NE(st.errorText().find("备份标识无效"), std::string::npos) << st.errorText();
  }
}

TEST(BackupStore, UnreadableExistingFileStopsTheBackup) {
  IsolatedHome env;
  const auto& s = env.scratch();
  std::string ok = s.file("home/ok.json", "{}");
  // A folder at a path that should be a file exists but cannot be copied. The error names that
  // path, and the backups root is not even created.
  std::string blocked = s.dir("home/blocked.json");  // there, but not readable as a file
  auto id = createBackup("opencode", {ok, blocked}, "b", "m");
  ASSERT_FALSE(id.ok());
  EXPECT_NE(id.errorText().find(blocked), std::string::npos) << id.errorText();
  EXPECT_FALSE(platform::fileExists(backupsRoot("opencode"))) << "nothing of the backup is written";
}

#ifndef _WIN32
// The before and after copies of the credentials file are owner-only, while the copy of the other
// file has mode 0644.
TEST(BackupStore, CredentialCopiesAreOwnerOnly) {
  IsolatedHome env;
  std::string cred = env.scratch().file("home/.dsh/.credentials.yaml", "token: s3cret\n");
  std::string other = env.scratch().file("home/.dsh/other.yml", "a: 1\n");
  auto id = createBackup("dsh", {cred, other}, "b", "m");
  ASSERT_TRUE(id.ok());
  ASSERT_TRUE(saveAfterSnapshot("dsh", *id, {{cred, "token: new\n"}}).ok());
  EXPECT_EQ(platform::fileMode(join(backupDir("dsh", *id), "file0.yaml")), 0600u);
  EXPECT_EQ(platform::fileMode(join(backupDir("dsh", *id), "file0.after.yaml")), 0600u);
  EXPECT_EQ(platform::fileMode(join(backupDir("dsh", *id), "file1.yml")), 0644u);
}

// A copy takes the mode of its file, and a restore keeps that mode, both over an existing file and
// where the file had been removed.
TEST(BackupStore, CopiesAndRestoresKeepTheFilesBits) {
  IsolatedHome env;
  const auto& s = env.scratch();
  std::string auth = s.file("home/.codex/auth.json", "{\"OPENAI_API_KEY\":\"old\"}");
  std::string group = s.file("home/.codex/shared.toml", "x = 1\n");
  ASSERT_TRUE(platform::setMode(auth, 0600).ok());
  ASSERT_TRUE(platform::setMode(group, 0640).ok());
  auto id = createBackup("codex", {auth, group}, "b", "m");
  ASSERT_TRUE(id.ok());
  ASSERT_TRUE(saveAfterSnapshot("codex", *id, {{auth, "{\"OPENAI_API_KEY\":\"sk-new\"}"}}).ok());
  const std::string dir = backupDir("codex", *id);
  EXPECT_EQ(platform::fileMode(join(dir, "file0.json")), 0600u) << "a copy is no wider than its file";
  EXPECT_EQ(platform::fileMode(join(dir, "file0.after.json")), 0600u);
  EXPECT_EQ(platform::fileMode(join(dir, "file1.toml")), 0640u);

  ASSERT_TRUE(restoreBackup("codex", *id, false, {auth, group}).ok());
  EXPECT_EQ(platform::fileMode(auth), 0600u) << "undo over the file";
  EXPECT_EQ(platform::fileMode(group), 0640u);
  ASSERT_TRUE(platform::removeFile(auth).ok());
  // With auth removed, after mode recreates it from its after copy, and it still ends up with mode
  // 0600.
  ASSERT_TRUE(restoreBackup("codex", *id, true, {auth, group}).ok());
  EXPECT_EQ(platform::fileMode(auth), 0600u) << "restored where the file had gone";
}
#endif

}  // namespace
}  // namespace orvel
