#include "store/state.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "locations/locations.h"
#include "platform/platform.h"
#include "support/scratch.h"

namespace orvel {
namespace {

using platform::join;
using testing::IsolatedHome;

TEST(DataDir, VariableOrDefault) {
  IsolatedHome env;
  EXPECT_EQ(dataDir(), env.data());
  EXPECT_EQ(statePath(), join(env.data(), "state.json"));
  EXPECT_EQ(backupsRoot("codex"), join(env.data(), "backups", "codex"));
  env.env().set("ORVEL_ONBOARD_DATA", "");
  // The local data folder's variable (LOCALAPPDATA; XDG_DATA_HOME off Windows) is
  // ignored under a home override.
  const char* localVar = platform::separator() == '\\' ? "LOCALAPPDATA" : "XDG_DATA_HOME";
  env.env().set(localVar, env.scratch().at("elsewhere"));
  EXPECT_EQ(dataDir(), join(env.home(), testing::kLocalAppData, "orvel-onboard"));
  env.env().set("ORVEL_ONBOARD_HOME", std::nullopt);
  EXPECT_EQ(dataDir(), join(env.scratch().at("elsewhere"), "orvel-onboard"));
}

TEST(AppliedState, RoundTripAndFileShape) {
  IsolatedHome env;
  StateMap state = {{"qwen", {"2026-12-16T10:15:12+08:00", "https://a.example", "m<1>", "20261216-101512"}},
                    {"codex", {"2026-12-16T10:15:13+08:00", "https://b.example", "m&2", "20261216-101513"}}};
  ASSERT_TRUE(saveState(state).ok());
  auto text = platform::readFile(statePath());
  ASSERT_TRUE(text.ok());
  EXPECT_NE(text->back(), '\n');
  EXPECT_LT(text->find("\"codex\""), text->find("\"qwen\"")) << "identifiers in ascending order";
  EXPECT_NE(text->find("m\\u003c1\\u003e"), std::string::npos);
  EXPECT_NE(text->find("m\\u00262"), std::string::npos);
  StateMap back = loadState();
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back["qwen"].Model, "m<1>");
  EXPECT_EQ(back["codex"].Backup, "20261216-101513");
  EXPECT_EQ(back["codex"].AppliedAt, "2026-12-16T10:15:13+08:00");
  EXPECT_EQ(back["codex"].Base, "https://b.example");
}

TEST(AppliedState, UnusableFilesReadAsEmpty) {
  IsolatedHome env;
  EXPECT_TRUE(loadState().empty()) << "no file";
  for (const char* text : {"[1,2]", "not json", "{\"codex\":{\"base\":5}}",
                           "{\"a\":{\"base\":\"x\"},\"b\":[]}", ""}) {
    env.scratch().file("data/state.json", text);
    EXPECT_TRUE(loadState().empty()) << text;
  }
  env.scratch().file("data/state.json", "{\"codex\":{\"BASE\":\"x\",\"extra\":1}}");
  EXPECT_EQ(loadState()["codex"].Base, "x") << "keys match without case; unknown keys ignored";
}

TEST(AppliedState, ConcurrentUpdatesKeepEveryRecord) {
  IsolatedHome env;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 5; ++i) {
        std::string id = "c" + std::to_string(t) + "-" + std::to_string(i);
        (void)updateState([&](StateMap& s) { s[id] = appliedState{"t", "b", "m", id}; });
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(loadState().size(), 40u);
}

}  // namespace
}  // namespace orvel
