#include "store/drift.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "formats/jsonc.h"
#include "formats/merge.h"
#include "platform/platform.h"
#include "platform/file_stat.h"
#include "store/apply.h"
#include "store/backup.h"
#include "store/state.h"
#include "store/update.h"
#include "support/scratch.h"

namespace orvel {
namespace {

using platform::join;
using testing::IsolatedHome;
using testing::readText;

// Rewrites `path` with `text` until the file is newer than `than` (file times have a
// coarse grain on some systems), at most a couple of seconds.
void writeNewer(const std::string& path, const std::string& text, const std::string& than) {
  for (int i = 0; i < 400; ++i) {
    ASSERT_TRUE(platform::writeFileAtomic(path, text).ok());
    if (platform::fileStat(path)->modified > platform::fileStat(than)->modified) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  FAIL() << "the file never became newer than its copy";
}

// A writer that edits the current file as ours do: it sets its own two lines and
// keeps every other line of the user's.
Result<FileMap> lineWriter(const std::string& path, const Params& p) {
  auto current = platform::readFile(path);
  std::string text = current ? *current : "";
  std::string models;
  for (const auto& m : p.Models) models += (models.empty() ? "" : ",") + m;
  std::string out;
  bool name = false, list = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? text.size() : nl + 1;
    if (line.rfind("name = ", 0) == 0) line = "name = Orvel", name = true;
    if (line.rfind("models = ", 0) == 0) line = "models = " + models, list = true;
    out += line + "\n";
  }
  if (!name) out += "name = Orvel\n";
  if (!list) out += "models = " + models + "\n";
  return FileMap{{path, out}};
}

struct LineClient {
  std::string path;
  std::function<bool(const std::string&)> managed = [](const std::string&) { return true; };
  Client client() {
    Client c;
    c.ID = "lineclient";
    c.Name = "Line Client";
    c.Kind = "CLI";
    c.Paths = [this](const std::string&) { return std::vector<std::string>{path}; };
    c.Detect = [](const std::string&) { return std::vector<std::string>{}; };
    c.Managed = [this](const std::string& home) { return managed(home); };
    c.Build = [this](const std::string&, const Params& p) { return lineWriter(path, p); };
    return c;
  }
};

Params params(std::vector<std::string> models) {
  Params p;
  p.Base = "https://relay.example";
  p.Key = "sk-test";
  p.Model = models.front();
  p.Models = std::move(models);
  return p;
}

TEST(ChangedSinceWrite, EachFileAgainstItsAfterCopy) {
  const std::string written = "name = Orvel\nmodels = a,b\n";
  const struct {
    const char* what;
    std::function<void(const std::string& file, const std::string& copy)> after;
    sinceWrite want;
  } cases[] = {
      {"untouched", [](const std::string&, const std::string&) {}, sinceWrite::unchanged},
      {"edited, other size",
       [](const std::string& f, const std::string&) { ASSERT_TRUE(platform::writeFileAtomic(f, "name = Mine\n").ok()); },
       sinceWrite::edited},
      {"edited, same size",
       [&](const std::string& f, const std::string& c) { writeNewer(f, "name = Orvel\nmodels = a,c\n", c); },
       sinceWrite::edited},
      {"deleted", [](const std::string& f, const std::string&) { ASSERT_TRUE(platform::removeFile(f).ok()); },
       sinceWrite::deleted},
      {"rewritten by the client with the same bytes",
       [&](const std::string& f, const std::string& c) { writeNewer(f, written, c); }, sinceWrite::unchanged},
      {"after copy missing", [](const std::string&, const std::string& c) { ASSERT_TRUE(platform::removeFile(c).ok()); },
       sinceWrite::unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IsolatedHome env;
    LineClient t{join(env.home(), "c.conf")};
    auto id = applyClient(t.client(), params({"a", "b"}));
    ASSERT_TRUE(id.ok()) << id.errorText();
    ASSERT_EQ(readText(t.path), written);
    const std::string copy = join(backupsRoot("lineclient"), *id, "file0.after.conf");
    c.after(t.path, copy);
    auto meta = latestWrittenBackup("lineclient");
    ASSERT_TRUE(meta.has_value());
    auto files = changedSinceWrite(*meta);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].Path, t.path);
    EXPECT_EQ(sinceWriteName(files[0].State), std::string(sinceWriteName(c.want)));
  }
}

TEST(ModelDrift, CountsWhatTheStationAddedAndRetired) {
  const struct {
    std::vector<std::string> written, offered;
    int added, retired;
  } cases[] = {
      {{"a", "b"}, {"a", "b"}, 0, 0},
      {{"a", "b"}, {"b", "a"}, 0, 0},
      {{"a", "b"}, {"a", "b", "c", "d"}, 2, 0},
      {{"a", "b", "c"}, {"a"}, 0, 2},
      {{"a", "b", "c"}, {"a", "d"}, 1, 2},
      {{"a", "a", "b"}, {"b", "c", "c"}, 1, 1},
      {{}, {"a"}, 1, 0},
      {{"a"}, {}, 0, 1},
  };
  for (const auto& c : cases) {
    const modelDrift d = driftOf(c.written, c.offered);
    EXPECT_EQ(d.Added, c.added) << ::testing::PrintToString(c.written) << " → " << ::testing::PrintToString(c.offered);
    EXPECT_EQ(d.Retired, c.retired) << ::testing::PrintToString(c.written) << " → " << ::testing::PrintToString(c.offered);
  }
}

TEST(KeepUserEdits, LeavesOutOnlyTheChangesThatMeetTheUsersEdits) {
  const struct {
    const char* what;
    const char* written;  // what our last write put there
    const char* current;  // the file now
    const char* planned;  // the new write, made from `current`
    const char* want;
    int kept;
  } cases[] = {
      {"no edit since", "n = O\nm = a\n", "n = O\nm = a\n", "n = O\nm = b\n", "n = O\nm = b\n", 0},
      {"our line edited", "n = O\nm = a\n", "n = Mine\nm = a\n", "n = O\nm = b\n", "n = Mine\nm = b\n", 1},
      {"user line added, ours updated", "n = O\nm = a\n", "n = O\nm = a\nx = 1\n", "n = O\nm = b\nx = 1\n",
       "n = O\nm = b\nx = 1\n", 0},
      {"our line removed, the update puts it back", "n = O\nm = a\nz = 1\n", "n = O\nz = 1\n",
       "n = O\nm = a\nz = 1\n", "n = O\nz = 1\n", 1},
      {"a line of ours added inside the user's new block", "a\nb\n", "a\nU1\nU2\nb\n", "a\nU1\nO\nU2\nb\n",
       "a\nU1\nU2\nb\n", 1},
      {"two edits, one met", "n = O\nk = 1\nm = a\n", "n = Mine\nk = 1\nm = a\n", "n = O\nk = 1\nm = b\n",
       "n = Mine\nk = 1\nm = b\n", 1},
      {"last line without a line feed", "n = O\nm = a", "n = O\nm = mine", "n = O\nm = b", "n = O\nm = mine", 1},
  };
  for (const auto& c : cases) {
    const keptEdits got = keepUserEdits(c.written, c.current, c.planned);
    EXPECT_EQ(got.text, c.want) << c.what;
    EXPECT_EQ(got.kept, c.kept) << c.what;
  }
}

TEST(PlanUpdate, KeepsTheUsersEditOfOurEntryUnlessOverwritten) {
  IsolatedHome env;
  LineClient t{join(env.home(), "c.conf")};
  ASSERT_TRUE(platform::writeFileAtomic(t.path, "# mine\n").ok());
  ASSERT_TRUE(applyClient(t.client(), params({"a", "b"})).ok());
  ASSERT_EQ(readText(t.path), "# mine\nname = Orvel\nmodels = a,b\n");
  ASSERT_TRUE(platform::writeFileAtomic(t.path, "# mine\nname = Mine\nmodels = a,b\nextra = 1\n").ok());

  auto plan = planUpdate(t.client(), params({"a", "c"}), {});
  ASSERT_TRUE(plan.ok()) << plan.errorText();
  EXPECT_EQ(plan->Files.at(t.path), "# mine\nname = Mine\nmodels = a,c\nextra = 1\n");
  ASSERT_EQ(plan->Edited.count(t.path), 1u);
  EXPECT_EQ(plan->Edited.at(t.path).Kept, 1);
  EXPECT_TRUE(plan->Edited.at(t.path).Keep);
  EXPECT_EQ(plan->Edited.at(t.path).Overwriting, "# mine\nname = Orvel\nmodels = a,c\nextra = 1\n");
  EXPECT_EQ(plan->Since.at(t.path), sinceWrite::edited);
  EXPECT_EQ(keepRefusal(*plan, {}), "");

  auto whole = planUpdate(t.client(), params({"a", "c"}), {t.path});
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole->Files.at(t.path), "# mine\nname = Orvel\nmodels = a,c\nextra = 1\n");
  EXPECT_FALSE(whole->Edited.at(t.path).Keep);

  // Written as planned, then undone: the file is back to the user's bytes.
  auto id = applyPlanned(t.client(), params({"a", "c"}), plan->Files);
  ASSERT_TRUE(id.ok()) << id.errorText();
  EXPECT_EQ(readText(t.path), "# mine\nname = Mine\nmodels = a,c\nextra = 1\n");
  EXPECT_EQ(latestBackup("lineclient")->Models, (std::vector<std::string>{"a", "c"}));
  ASSERT_TRUE(restoreBackup("lineclient", *id, false, {t.path}).ok());
  EXPECT_EQ(readText(t.path), "# mine\nname = Mine\nmodels = a,b\nextra = 1\n");
}

TEST(PlanUpdate, AnEditTheChecksRefuseIsNotKeptAndSaysWhy) {
  IsolatedHome env;
  LineClient t{join(env.home(), "c.conf")};
  // The client is only ours with our name in place (read as the write check reads it).
  t.managed = [&](const std::string&) { return orvel::readText(t.path).find("name = Orvel\n") != std::string::npos; };
  ASSERT_TRUE(applyClient(t.client(), params({"a"})).ok());
  ASSERT_TRUE(platform::writeFileAtomic(t.path, "name = Mine\nmodels = a\n").ok());

  auto plan = planUpdate(t.client(), params({"a", "b"}), {});
  ASSERT_TRUE(plan.ok()) << plan.errorText();
  EXPECT_NE(plan->KeepError, "");
  EXPECT_FALSE(plan->Edited.at(t.path).Keep);
  EXPECT_EQ(plan->Files.at(t.path), "name = Orvel\nmodels = a,b\n") << "shown as it would be written";
  const std::string refused = keepRefusal(*plan, {});
  EXPECT_NE(refused.find(t.path), std::string::npos) << refused;
  EXPECT_NE(refused.find("保留我的改动"), std::string::npos) << refused;

  auto chosen = planUpdate(t.client(), params({"a", "b"}), {t.path});
  ASSERT_TRUE(chosen.ok());
  EXPECT_EQ(chosen->KeepError, "");
  EXPECT_EQ(keepRefusal(*chosen, {t.path}), "");
  EXPECT_EQ(chosen->Files.at(t.path), "name = Orvel\nmodels = a,b\n");
}

TEST(PlanUpdate, WithoutARecordOrItsCopiesItIsAPlainWrite) {
  IsolatedHome env;
  LineClient t{join(env.home(), "c.conf")};
  ASSERT_TRUE(platform::writeFileAtomic(t.path, "name = Mine\n").ok());
  auto fresh = planUpdate(t.client(), params({"a"}), {});
  ASSERT_TRUE(fresh.ok());
  EXPECT_EQ(fresh->Files.at(t.path), "name = Orvel\nmodels = a\n");
  EXPECT_TRUE(fresh->Edited.empty());

  auto id = applyClient(t.client(), params({"a"}));
  ASSERT_TRUE(id.ok());
  ASSERT_TRUE(platform::writeFileAtomic(t.path, "name = Mine\nmodels = a\n").ok());
  ASSERT_TRUE(platform::removeFile(join(backupsRoot("lineclient"), *id, "file0.after.conf")).ok());
  auto blind = planUpdate(t.client(), params({"a", "b"}), {});
  ASSERT_TRUE(blind.ok()) << "a lost copy is no error";
  EXPECT_EQ(blind->Since.at(t.path), sinceWrite::unknown);
  EXPECT_TRUE(blind->Edited.empty());
}

}  // namespace
}  // namespace orvel
